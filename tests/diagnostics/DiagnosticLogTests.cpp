/*
 * Tests the shared Diagnostics log through the support helpers. Covered are one log per process,
 * named after the first attached processor and the process id, and its line format with the
 * 511-character cut. It also covers the restart past 8 MiB, where the log lands for missing,
 * non-ANSI and over-long application-data folders, and the pruning of old logs. Each test points
 * the application-data folder at a fresh scratch folder. The folder is read when the first
 * processor attaches, not when the object is built.
 */
#include "DiagnosticsTestSupport.h"

#include <dara_Identity.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace dara::test
{
namespace
{
    // For example, name "Zodaziz" in process 4321 gives
    // <scratch>/<applicationDataFolder>/diag/Zodaziz-4321.log.
    std::string expectedLogPath (const ScratchFolder& scratch, const std::string& name)
    {
        return (scratch.path / dara::identity::applicationDataFolder / "diag" / (name + "-" + std::to_string (platform::currentProcessId()) + ".log")).string();
    }

    long countLines (const std::vector<LogLine>& lines, const std::string& text)
    {
        return std::count_if (lines.begin(), lines.end(), [&] (const LogLine& l) { return l.text == text; });
    }

    std::vector<std::string> textsOf (const std::vector<LogLine>& lines)
    {
        std::vector<std::string> texts;
        for (const auto& line : lines)
            texts.push_back (line.text);
        return texts;
    }

    class DiagnosticLogTest : public ::testing::Test
    {
    protected:
        // The Diagnostics member is built before SetUp runs. That still works because its folder
        // is read only when the first processor attaches.
        void SetUp() override { useApplicationDataFolder (scratch.path.string()); }

        ScratchFolder scratch;
        Diagnostics& diagnostics = makeDiagnostics();
    };
} // namespace

TEST_F (DiagnosticLogTest, ProcessorsOfOneProcessShareOneLogAndOneSession)
{
    // This line is logged before any processor attaches and is absent from the expected list, so
    // nothing logged then reaches the file.
    diagnostics.log ("before any processor");
    diagnostics.attachProcessor ("Zodaziz");
    diagnostics.log ("processor CTOR %s v%s", "Zodaziz", "1.0.0");
    diagnostics.attachProcessor ("Second");
    diagnostics.log ("processor CTOR %s v%s", "Second", "1.0.0");
    EXPECT_EQ (diagnostics.getProcessorCount(), 2);

    // editorOpened and editorClosed return the open-editor count after the change: 1, then 2, then
    // back to 1 and 0.
    EXPECT_EQ (diagnostics.editorOpened(), 1);
    diagnostics.log ("editor OPEN  (now %d)", 1);
    EXPECT_EQ (diagnostics.editorOpened(), 2);
    EXPECT_EQ (diagnostics.editorClosed(), 1);
    EXPECT_EQ (diagnostics.editorClosed(), 0);

    diagnostics.log ("processor DTOR %s", "Second");
    diagnostics.detachProcessor();
    diagnostics.log ("processor DTOR %s", "Zodaziz");
    diagnostics.detachProcessor();
    EXPECT_EQ (diagnostics.getProcessorCount(), 0);

    // A later processor of the same process writes on in the same file, unmarked.
    diagnostics.attachProcessor ("Later");
    diagnostics.log ("processor CTOR %s v%s", "Later", "1.0.0");
    diagnostics.detachProcessor();

    ASSERT_EQ (diagnostics.getLogPath(), expectedLogPath (scratch, "Zodaziz"));
    EXPECT_EQ (diagnostics.getDiagDir(), (scratch.path / dara::identity::applicationDataFolder / "diag").string());

    const std::vector<std::string> expected {
        "=== session start ===",
        "processor CTOR Zodaziz v1.0.0",
        "processor CTOR Second v1.0.0",
        "editor OPEN  (now 1)",
        "processor DTOR Second",
        "processor DTOR Zodaziz",
        "watchdog started",
        "watchdog stopped",
        "processor CTOR Later v1.0.0",
        "watchdog started",
        "watchdog stopped",
    };

    // The watchdog's lines come from its own thread, so only their relative order is fixed.
    const auto lines = readLog (diagnostics.getLogPath());
    const auto texts = textsOf (lines);
    // The test expects two watchdog starts and two stops, as many as the spans in which processors
    // were attached, but only one session marker.
    EXPECT_EQ (countLines (lines, "=== session start ==="), 1);
    EXPECT_EQ (countLines (lines, "watchdog started"), 2);
    EXPECT_EQ (countLines (lines, "watchdog stopped"), 2);
    EXPECT_EQ (texts.front(), "=== session start ===");
    // The last detach stops the watchdog, so its stop line is the file's final line.
    EXPECT_EQ (texts.back(), "watchdog stopped");

    // Strips every line beginning "watchdog " from both lists, so the remaining, single-threaded
    // lines can be compared in exact order.
    auto withoutWatchdog = [] (std::vector<std::string> lines)
    {
        lines.erase (std::remove_if (lines.begin(), lines.end(), [] (const std::string& t)
                                     { return t.rfind ("watchdog ", 0) == 0; }), lines.end());
        return lines;
    };
    EXPECT_EQ (withoutWatchdog (texts), withoutWatchdog (expected));
}

TEST_F (DiagnosticLogTest, LinesCarryTimeAndThreadAndAreCutAt511Characters)
{
    diagnostics.attachProcessor ("Zodaziz");

    // 600 characters go in; the check below expects exactly the first 511.
    const std::string longText (600, 'a');
    diagnostics.log ("%s", longText.c_str());
    diagnostics.log ("prepareToPlay sr=%.0f block=%d", 44100.0, 512);

    unsigned long otherThread = 0;
    std::thread ([&] { otherThread = platform::currentThreadId(); diagnostics.log ("from elsewhere"); }).join();
    diagnostics.detachProcessor();

    const auto lines = readLog (diagnostics.getLogPath());
    // Each line starts "hh:mm:ss.mmm [t", then a thread id filling at least five characters, with
    // leading spaces for short ids, then "] " and the text.
    const std::regex format (R"(\d\d:\d\d:\d\d\.\d\d\d \[t[ \d]{4}\d+\] .*)");

    for (const auto& line : lines)
        EXPECT_TRUE (std::regex_match (line.raw, format)) << line.raw;

    auto lineWith = [&] (const std::string& prefix)
    {
        // The prefix must be present in the log; find_if's end iterator would otherwise be
        // dereferenced.
        return *std::find_if (lines.begin(), lines.end(), [&] (const LogLine& l) { return l.text.rfind (prefix, 0) == 0; });
    };

    EXPECT_EQ (lineWith ("aaa").text, std::string (511, 'a'));
    EXPECT_EQ (lineWith ("aaa").threadId, platform::currentThreadId());
    EXPECT_EQ (lineWith ("prepareToPlay").text, "prepareToPlay sr=44100 block=512");
    // A line logged from another thread carries that thread's id, not the caller's.
    EXPECT_EQ (lineWith ("from elsewhere").threadId, otherThread);
}

TEST_F (DiagnosticLogTest, FileRestartsEmptyAfterPassing8MiBAndLosesTheCrossingLine)
{
    diagnostics.attachProcessor ("Zodaziz");
    const auto path = diagnostics.getLogPath();
    // 8 MiB is 8,388,608 bytes. With about 520 bytes a line, the restart comes after roughly
    // 16,000 lines, well inside the 40,000 cap.
    constexpr std::uintmax_t limit = 8 * 1024 * 1024;
    const std::string padding (480, 'p');

    std::uintmax_t sizeBefore = 0;
    int crossing = -1;

    for (int i = 0; i < 40000 && crossing < 0; ++i)
    {
        sizeBefore = std::filesystem::file_size (path);
        diagnostics.log ("line %06d %s", i, padding.c_str());
        // A shrinking file marks the line whose write crossed the limit. That line is dropped, and
        // the file is left empty.
        if (std::filesystem::file_size (path) < sizeBefore)
            crossing = i;
    }

    ASSERT_GE (crossing, 0) << "the log never restarted";
    // The size before the crossing line is still within the limit, so no earlier line triggered
    // the restart.
    EXPECT_LE (sizeBefore, limit);
    EXPECT_EQ (std::filesystem::file_size (path), 0u);

    diagnostics.log ("line %06d %s", crossing + 1, padding.c_str());
    diagnostics.detachProcessor();

    const auto lines = readLog (path);
    ASSERT_FALSE (lines.empty());
    char firstKept[32];
    std::snprintf (firstKept, sizeof firstKept, "line %06d", crossing + 1);
    // Eleven characters cover "line " and the six-digit number, so the next line starts the
    // restarted file.
    EXPECT_EQ (lines.front().text.substr (0, 11), firstKept);
    // The restarted file carries no session marker.
    EXPECT_EQ (countLines (lines, "=== session start ==="), 0);
}

TEST (DiagnosticLogFolderTest, LogIsWrittenWhereverTheApplicationDataFolderLies)
{
    ScratchFolder scratch;

    struct Case
    {
        const char* what;
        std::filesystem::path folder;
    };

    // A fresh account may have no configuration folder yet; a profile folder may be named
    // in a script that the system's ANSI code page cannot spell.
    const Case cases[] {
        { "folder and parents missing", scratch.path / "missing" / ".config" },
        { "name outside the ANSI code page", scratch.path / std::filesystem::u8path ("\xce\xa8\xcf\x85\xcf\x87\xce\xae-\xd0\x97\xd0\xbe\xd1\x8f-\xe6\x97\xa5\xe6\x9c\xac") },
    };

    for (const auto& c : cases)
    {
        // The path goes in as UTF-8, so the non-ANSI name survives on every platform.
        useApplicationDataFolder (c.folder.u8string());
        auto& diagnostics = makeDiagnostics();
        diagnostics.attachProcessor ("Zodaziz");
        diagnostics.log ("written");
        diagnostics.detachProcessor();

        const auto expected = c.folder / dara::identity::applicationDataFolder / "diag" / ("Zodaziz-" + std::to_string (platform::currentProcessId()) + ".log");
        EXPECT_EQ (diagnostics.getLogPath(), expected.u8string()) << c.what;
        EXPECT_EQ (diagnostics.getDiagDir(), expected.parent_path().u8string()) << c.what;
        EXPECT_EQ (countLines (readLog (expected), "written"), 1) << c.what;
    }
}

#ifndef _WIN32
// A new account, a container or a CI user: XDG_CONFIG_HOME names a folder that is not there
// yet, nor its parent. The module's own lookup creates it for the session log, which holds
// the freeze reports, and for the dumps beside it.
TEST (DiagnosticLogFolderTest, FreshAccountGetsItsConfigFolderForTheLogAndTheDumps)
{
    ScratchFolder scratch;
    const auto config = scratch.path / "fresh-account" / ".config";
    useApplicationDataFolder (config.u8string());
    // The precondition is that neither the config folder nor its parent exists yet.
    ASSERT_FALSE (std::filesystem::exists (config.parent_path()));

    auto& diagnostics = makeDiagnosticsAsTheModuleDoes();
    diagnostics.attachProcessor ("ZodazizFresh");
    diagnostics.writeMinidump();
    diagnostics.detachProcessor();

    const auto diag = config / dara::identity::applicationDataFolder / "diag";
    EXPECT_EQ (diagnostics.getDiagDir(), diag.u8string());
    EXPECT_EQ (countLines (readLog (diagnostics.getLogPath()), "=== session start ==="), 1);

    int dumps = 0;
    for (const auto& entry : std::filesystem::directory_iterator (diag))
        dumps += entry.path().extension() == ".dmp" ? 1 : 0;
    // A dump is expected only where the platform can capture threads; elsewhere writeMinidump
    // leaves none.
    EXPECT_EQ (dumps, platform::canCaptureThreads() ? 1 : 0); // no dump where threads are not captured
}
#endif

// The plug-in's own log asks the system the same wide-character way the presets do, never
// the narrow environment variable, which cannot carry a profile path outside the ANSI code
// page (Windows); on Linux the system's answer is the XDG folder.
TEST (DiagnosticLogFolderTest, ProcessWideLogFolderComesFromTheSystemsLookup)
{
    ScratchFolder scratch;
    // The test folder is set, yet the module-style object must take the folder
    // platform::systemApplicationDataFolder reports instead.
    useApplicationDataFolder ((scratch.path / std::filesystem::u8path ("\xce\xa8\xcf\x85\xcf\x87\xce\xae")).u8string());

    auto& diagnostics = makeDiagnosticsAsTheModuleDoes();
    diagnostics.attachProcessor ("ZodazizLookup");
    diagnostics.detachProcessor();

    const auto system = platform::systemApplicationDataFolder();
    ASSERT_FALSE (system.empty());
    const auto expected = std::filesystem::u8path (system) / dara::identity::applicationDataFolder / "diag";
    EXPECT_EQ (diagnostics.getDiagDir(), expected.u8string());
    EXPECT_TRUE (std::filesystem::exists (std::filesystem::u8path (diagnostics.getLogPath())));
    std::error_code ignored;
    // The log lies under the system's folder, outside the scratch folder, so it is removed here by
    // hand.
    std::filesystem::remove (std::filesystem::u8path (diagnostics.getLogPath()), ignored);
}

TEST (DiagnosticLogFolderTest, NewSessionKeepsOnlyTheNewest20LogsAndLeavesOtherFilesAlone)
{
    ScratchFolder scratch;
    useApplicationDataFolder (scratch.path.u8string());
    const auto diag = scratch.path / dara::identity::applicationDataFolder / "diag";
    std::filesystem::create_directories (diag);

    // Older sessions of this and other products, each an hour older than the one before.
    const auto now = std::filesystem::file_time_type::clock::now();
    // Twenty-four old logs, aged 1 to 24 hours: even ages are "Zodaziz-", odd ages "Other-".
    for (int age = 1; age <= 24; ++age)
    {
        const auto path = diag / ((age % 2 == 0 ? "Zodaziz-" : "Other-") + std::to_string (1000 + age) + ".log");
        std::ofstream (path) << "old session\n";
        std::filesystem::last_write_time (path, now - std::chrono::hours (age));
    }
    std::ofstream (diag / "notes.txt") << "not a log\n";
    std::filesystem::last_write_time (diag / "notes.txt", now - std::chrono::hours (100));

    auto& diagnostics = makeDiagnostics();
    diagnostics.attachProcessor ("Zodaziz");
    diagnostics.detachProcessor();

    std::set<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator (diag))
        if (entry.path().extension() == ".log")
            logs.insert (entry.path().filename().string());

    std::set<std::string> expected { "Zodaziz-" + std::to_string (platform::currentProcessId()) + ".log" };
    // The new log plus ages 1 to 19 make 20. The pruning ranks logs of every product together by
    // age, and drops ages 20 to 24. notes.txt is older than all of them but survives, because only
    // .log files are pruned.
    for (int age = 1; age <= 19; ++age)
        expected.insert ((age % 2 == 0 ? "Zodaziz-" : "Other-") + std::to_string (1000 + age) + ".log");

    EXPECT_EQ (logs, expected);
    EXPECT_TRUE (std::filesystem::exists (diag / "notes.txt"));
}

// The value must leave room for the folders below it within the classic 260-byte limit.
class AppDataLengthTest : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P (AppDataLengthTest, LongestUsableValueIs259Characters)
{
    ScratchFolder scratch;
    const std::size_t length = GetParam();
    auto value = scratch.path.string();
    // The scratch path must leave room for the separator and at least one 'n', so value ends
    // exactly `length` characters long.
    ASSERT_LT (value.size() + 2, length);
    value += platform::pathSeparator();
    value += std::string (length - value.size(), 'n');
    useApplicationDataFolder (value);

    auto& diagnostics = makeDiagnostics();
    diagnostics.attachProcessor ("Zodaziz");
    diagnostics.detachProcessor();

    // At 259 characters the log goes below the value. At 260 there is no diag folder and no log
    // under it, yet attach and detach still bring the processor count back to 0.
    const bool usable = length <= 259;
    EXPECT_EQ (diagnostics.getDiagDir().empty(), ! usable);
    EXPECT_EQ (diagnostics.getLogPath().rfind (value, 0) == 0, usable) << diagnostics.getLogPath();
    EXPECT_EQ (diagnostics.getProcessorCount(), 0);
}

INSTANTIATE_TEST_SUITE_P (Lengths, AppDataLengthTest, ::testing::Values (std::size_t { 259 }, std::size_t { 260 }));
} // namespace dara::test
