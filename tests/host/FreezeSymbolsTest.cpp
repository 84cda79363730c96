// A freeze report written on a machine where the build tree does not exist: the module is
// loaded from a copy of its bundle (or from where the installer put it), and its symbols can
// only come from the PDB that travels in the bundle. The report's stack lines must still name
// functions: the one the host's message thread is blocked in, and the module's own.
//
// Runs as a program of its own, started by a script that copies the bundle and hides the
// build tree's PDB first (Windows only: the PDB is what Windows' symbol handler reads).

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostSupport.h"

#include <dara_Platform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using dara::test::has;
    using dara::test::LogLine;
    using dara::test::readSessionLog;

    // The frame the report must find on the message thread. Kept out of line, so the frame
    // is its own. The first report loads the symbols of every module of the process and
    // writes a minidump; under Wine on a busy machine the dump alone took over two minutes.
    //
    // The message thread sits in one wait for the whole freeze, as a thread stuck on a lock
    // does, while a helper reads the log. Woken every 50 ms to read the log itself, it was at
    // times caught on a busy machine on its way back from the system (under Wine, inside
    // ntdll's call gate), where no stack walk gets through.
    [[gnu::noinline]] bool blockMessageThreadUntilFreezeReported (std::size_t skip)
    {
        juce::WaitableEvent released;
        std::atomic<bool> reported { false };
        std::thread logReader ([&]
        {
            for (int waited = 0; waited < 480 * 20 && ! reported; ++waited)
            {
                if (has (readSessionLog (skip), "!!! Freeze-Daten geschrieben"))
                    reported = true;
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
            released.signal();
        });
        released.wait (-1);
        logReader.join();
        return reported;
    }

    // The lines of one thread's listing in the report.
    std::vector<std::string> stackOf (const std::vector<LogLine>& lines, unsigned long threadId)
    {
        const auto header = "--- Stack Thread " + std::to_string (threadId) + " ---";
        std::vector<std::string> stack;
        auto line = std::find_if (lines.begin(), lines.end(), [&] (const LogLine& l) { return l.text == header; });

        if (line != lines.end())
            for (++line; line != lines.end() && line->text.rfind ("    ", 0) == 0; ++line)
                stack.push_back (line->text);
        return stack;
    }

    std::string joined (const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        return text;
    }
} // namespace

TEST (FreezeReportFromBundle, StackLinesNameTheBlockedFunctionAndTheModulesOwn)
{
    ASSERT_TRUE (dara::test::aFreezeCanBeReported());
    const auto earlierLines = readSessionLog().size();

    auto plugin = dara::test::host().create();
    ASSERT_NE (plugin, nullptr) << "could not load " << dara::test::modulePath();
    {
        dara::test::EditorOnScreen shown (*plugin);
        ASSERT_NE (shown.editor, nullptr);
        ASSERT_TRUE (blockMessageThreadUntilFreezeReported (earlierLines))
            << "no report in " << dara::test::sessionLog().u8string();
    }
    plugin.reset();

    const auto lines = readSessionLog (earlierLines);
    const auto messageThread = stackOf (lines, dara::platform::currentThreadId());
    std::printf ("The message thread in the report:\n%s", joined (messageThread).c_str());
    EXPECT_TRUE (std::any_of (messageThread.begin(), messageThread.end(), [] (const std::string& line)
                              { return line.find ("blockMessageThreadUntilFreezeReported") != std::string::npos; }))
        << joined (messageThread);

    // Frame lines are "    <module, 24 wide> <symbol> +0x<offset>", or the address alone when
    // no symbol was found.
    const auto moduleName = juce::File (dara::test::modulePath()).getFileName().toStdString();
    const std::regex named ("^    " + std::regex_replace (moduleName, std::regex ("\\."), "\\.") + " +[^0 ].* \\+0x[0-9a-f]+$");
    std::vector<std::string> moduleLines, namedModuleLines;
    for (const auto& line : lines)
        if (line.text.rfind ("    " + moduleName + " ", 0) == 0)
        {
            moduleLines.push_back (line.text);
            if (std::regex_match (line.text, named))
                namedModuleLines.push_back (line.text);
        }

    std::printf ("Frames in the module:\n%s", joined (moduleLines).c_str());
    ASSERT_FALSE (moduleLines.empty()) << "no thread of the report ran in " << moduleName;
    EXPECT_TRUE (std::any_of (namedModuleLines.begin(), namedModuleLines.end(), [] (const std::string& line)
                              { return line.find ("juce::") != std::string::npos; }))
        << "no frame of the module names a function:\n" << joined (moduleLines);
}
