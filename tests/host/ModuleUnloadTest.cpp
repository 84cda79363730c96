// A host unloads the module right after the freeze watchdog has written a report: by the
// time the unload returns, no thread and no signal handler of the module may be left, or
// the host would run into the module's unmapped code later.
//
// Runs as a program of its own (the unload ends the module for the rest of the process).

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostSupport.h"

#include <dara_Platform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if JUCE_LINUX
 #include <csignal>
#endif

namespace
{
    using dara::test::has;
    using dara::test::LogLine;
    using dara::test::lastIndexOf;
    using dara::test::readSessionLog;
    using dara::test::sessionLog;

   #if JUCE_LINUX
    struct AddressRange
    {
        std::uintptr_t start = 0, end = 0;
    };

    // Where the module's file is mapped.
    std::vector<AddressRange> moduleMappings()
    {
        const auto name = juce::File (dara::test::moduleArgument()).getFileName().toStdString();
        std::vector<AddressRange> ranges;
        std::ifstream maps ("/proc/self/maps");

        for (std::string line; std::getline (maps, line);)
            if (line.size() > name.size() && line.compare (line.size() - name.size(), name.size(), name) == 0)
            {
                AddressRange range;
                std::sscanf (line.c_str(), "%zx-%zx", &range.start, &range.end);
                ranges.push_back (range);
            }

        return ranges;
    }

    // The signals whose handler lies in one of `ranges`.
    std::vector<int> signalsHandledIn (const std::vector<AddressRange>& ranges)
    {
        std::vector<int> handled;
        for (int signal = 1; signal <= SIGRTMAX; ++signal)
        {
            struct sigaction action {};
            sigaction (signal, nullptr, &action);
            const auto handler = reinterpret_cast<std::uintptr_t> (action.sa_handler);

            if (std::any_of (ranges.begin(), ranges.end(), [&] (const AddressRange& r) { return handler >= r.start && handler < r.end; }))
                handled.push_back (signal);
        }
        return handled;
    }
   #endif

    // The message thread stops answering, as in a real freeze, until the watchdog has
    // written its report.
    bool freezeUntilReported (std::size_t skip)
    {
        for (int waited = 0; waited < 90 * 20; ++waited)
        {
            if (has (readSessionLog (skip), "!!! Freeze-Daten geschrieben"))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return false;
    }
} // namespace

TEST (ModuleUnload, RightAfterAFreezeReportLeavesNoWatchdogAndNoHandlerOfTheModule)
{
    ASSERT_TRUE (dara::test::aFreezeCanBeReported());
    const auto earlierLines = readSessionLog().size();

    {
        auto plugin = dara::test::host().create();
        ASSERT_NE (plugin, nullptr) << "could not load " << dara::test::modulePath();

        dara::test::EditorOnScreen shown (*plugin);
        ASSERT_NE (shown.editor, nullptr);
        ASSERT_TRUE (freezeUntilReported (earlierLines)) << "no report in " << sessionLog().u8string();
    }

    const auto beforeUnload = readSessionLog (earlierLines);
    ASSERT_TRUE (has (beforeUnload, "watchdog started"));
   #if JUCE_LINUX
    // Frames inside the module are named, although it exports nothing but its entry points.
    const auto moduleName = juce::File (dara::test::moduleArgument()).getFileName().toStdString();
    EXPECT_TRUE (std::any_of (beforeUnload.begin(), beforeUnload.end(), [&] (const LogLine& line)
                              {
                                  return line.text.rfind ("    " + moduleName, 0) == 0
                                      && (line.text.find (" juce::") != std::string::npos || line.text.find (" dara::") != std::string::npos);
                              }))
        << "no frame of " << moduleName << " carries a name";
   #endif
    const auto watchdog = beforeUnload[lastIndexOf (beforeUnload, "watchdog started")].threadId;
   #if JUCE_LINUX
    const auto mappings = moduleMappings();
    ASSERT_FALSE (mappings.empty());
   #endif

    // JUCE's hosting unloads a module (the format's module exit, then closing the library)
    // with the objects that are deleted at shutdown.
    juce::DeletedAtShutdown::deleteAll();

    const auto lines = readSessionLog (earlierLines);
    EXPECT_TRUE (has (lines, "module exit")) << "the module exit never reached the framework";
    EXPECT_TRUE (has (lines, "watchdog stopped"));
    EXPECT_FALSE (has (lines, "watchdog did not stop"));
    EXPECT_TRUE (dara::platform::hasThreadEnded (watchdog));
   #if JUCE_LINUX
    EXPECT_TRUE (signalsHandledIn (mappings).empty()) << "a signal still leads into the module";
    std::printf ("module %s after the unload\n", moduleMappings().empty() ? "unmapped" : "still mapped (the loader keeps it)");
   #endif
}
