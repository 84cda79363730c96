/*
 * Tests the freeze watchdog of Diagnostics, from its pure rules up to a real freeze of this
 * thread. The rule tests call isFreezeReportDue, heartbeatAge and formatFrameLine directly with
 * worked numbers. The dump tests point the application-data folder at a scratch folder, attach a
 * processor and check the dump names, the log lines and the pruning of old dumps. FreezeReportTest
 * parks a worker in a 60-deep recursion, opens an editor and beats once, then lets this thread
 * stop beating. The report tests then read the log and the dump for the order of the lines, the
 * stacks listed and the threads dumped.
 */
#include "DiagnosticsTestSupport.h"
#include "support/dara_AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

// Outside any namespace and not static, so that stack listings can name it on every platform.
__attribute__ ((noinline)) int diagTestDeepRecursion (int depth, const std::atomic<bool>& release,
                                                      std::atomic<unsigned long>& threadId)
{
    // The volatile local, and the addition after the recursive call, keep each level a real frame,
    // so the call cannot become a loop or a tail call and the listing sees every level.
    volatile int keepsThisFrame = depth;

    // A depth of 60 gives 61 frames of this function, more than the per-thread frame limit the
    // tests expect the walk to stop at.
    if (depth > 0)
        return diagTestDeepRecursion (depth - 1, release, threadId) + keepsThisFrame;

    // The id is published only at the bottom of the recursion, so a waiter that sees it non-zero
    // knows the whole chain is on the stack.
    threadId = dara::platform::currentThreadId();
    while (! release)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    return keepsThisFrame;
}

namespace dara::test
{
namespace
{
    // One row of the freeze-rule table: the clock, the last UI beat (0 for never), the editor
    // count, the tick of the last report (0 for none) and the expected verdict.
    struct FreezeCase
    {
        const char* what;
        std::uint64_t now, lastUiBeat;
        int editors;
        std::uint64_t lastReport;
        bool due;
    };

    // Large enough that now minus a zero lastReport is far over the 30 s spacing, e.g. 160000 for
    // the first rows, so only the row's own condition decides them.
    constexpr std::uint64_t t0 = 100000;

    // The rows trace each rule: due needs an open editor, a beat that exists and is more than 5000
    // ms old (5000 is not due, 5001 is), and more than 30000 ms since the last report (t0+40000
    // minus t0+10000 is exactly 30000 and not due). The last row has lastReport 0 and now 30000,
    // so a first report also needs more than 30 s of uptime even though the beat is 10000 ms old.
    const FreezeCase freezeCases[] {
        { "no editor open",                     t0 + 60000, t0, 0,  0, false },
        { "editor count below zero",            t0 + 60000, t0, -1, 0, false },
        { "editor never beat",                  t0 + 60000, 0,  1,  0, false },
        { "beat exactly at the threshold",      t0 + 5000,  t0, 1,  0, false },
        { "beat just older than the threshold", t0 + 5001,  t0, 1,  0, true },
        { "beat stamped after the clock read",  t0,         t0 + 3, 1, 0, false },
        { "report exactly 30 s back",           t0 + 40000, t0, 2, t0 + 10000, false },
        { "report just over 30 s back",         t0 + 40001, t0, 2, t0 + 10000, true },
        { "first report needs 30 s of uptime",  30000,      20000, 1, 0, false },
    };
} // namespace

TEST (FreezeWatchdogTest, ReportIsDueOnlyForAStaleBeatOfAnOpenEditorAndWellSpaced)
{
    // The row's name is streamed into the failure message, so a failing row names itself.
    for (const auto& c : freezeCases)
        EXPECT_EQ (Diagnostics::isFreezeReportDue (c.now, c.lastUiBeat, c.editors, c.lastReport), c.due) << c.what;
}

TEST (FreezeWatchdogTest, HeartbeatAgeTreatsNeverAsSinceStartAndFutureAsZero)
{
    // A beat of 0 means never, and the age is counted from tick 0, giving the whole 70000.
    EXPECT_EQ (Diagnostics::heartbeatAge (70000, 0), 70000u);
    EXPECT_EQ (Diagnostics::heartbeatAge (70000, 69000), 1000u);
    // A beat stamped 4 ms after the clock read clamps to 0 instead of wrapping round as an
    // unsigned difference would.
    EXPECT_EQ (Diagnostics::heartbeatAge (70000, 70004), 0u);
}

// The audio thread stamps its heartbeat at the start of every block.
TEST (FreezeWatchdogTest, AudioHeartbeatNeverAllocates)
{
    auto& diagnostics = makeDiagnostics();

    // A thousand blocks are counted, so even an allocation made only on the first call would fail
    // the test.
    AllocationCounter counter;
    for (int block = 0; block < 1000; ++block)
        diagnostics.noteAudioBlock();

    EXPECT_EQ (counter.count(), 0u);
}

TEST (FreezeWatchdogTest, FrameLinesNameModuleAndSymbolOrAddress)
{
    // A frame with module, symbol and displacement, and one below with nothing but a program
    // counter.
    platform::StackFrame named;
    named.programCounter = 0x7ff612345678;
    named.moduleName = "Zodaziz.vst3";
    named.symbolName = "dara::Knob::paint";
    named.displacement = 0x2a;

    platform::StackFrame anonymous;
    anonymous.programCounter = 0x1234abcd;

    const std::string longName (600, 's');
    platform::StackFrame overlong = named;
    overlong.symbolName = longName.c_str();

    // The buffer is smaller than the 600-character symbol, so the last call checks the output is
    // cut to fit.
    char line[512];
    Diagnostics::formatFrameLine (line, sizeof line, named);
    // The module name is padded so the symbol starts at the same column whatever the module, and
    // the displacement is written as +0x in hex.
    EXPECT_STREQ (line, "    Zodaziz.vst3             dara::Knob::paint +0x2a");

    Diagnostics::formatFrameLine (line, sizeof line, anonymous);
    // Without a module the column holds "?", and without a symbol the program counter is written
    // in hex.
    EXPECT_STREQ (line, "    ?                        0x1234abcd");

    platform::StackFrame scanned = named, scannedAnonymous = anonymous;
    scanned.scanned = scannedAnonymous.scanned = true;
    Diagnostics::formatFrameLine (line, sizeof line, scanned);
    // Frames found by scanning keep the same layout and gain a " (scanned)" suffix.
    EXPECT_STREQ (line, "    Zodaziz.vst3             dara::Knob::paint +0x2a  (scanned)");
    Diagnostics::formatFrameLine (line, sizeof line, scannedAnonymous);
    EXPECT_STREQ (line, "    ?                        0x1234abcd  (scanned)");

    Diagnostics::formatFrameLine (line, sizeof line, overlong);
    // 511 characters in a 512-byte buffer: the line is cut to leave room for the terminator.
    EXPECT_EQ (std::string (line).size(), 511u);
}

TEST (FreezeWatchdogTest, DumpsGetDistinctNamesAndNeedADiagFolder)
{
    if (! platform::canCaptureThreads())
        GTEST_SKIP() << "this processor's threads are not captured";
    ScratchFolder scratch;
    // A fresh scratch folder makes the diag folder hold only this test's dumps.
    useApplicationDataFolder (scratch.path.string());
    auto& diagnostics = makeDiagnostics();
    diagnostics.attachProcessor ("Zodaziz");

    diagnostics.writeMinidump();
    // The dump name carries a tick, so the second dump waits for a later tick and the set of names
    // holds two entries only if they differ.
    std::this_thread::sleep_for (std::chrono::milliseconds (50)); // a later tick for the next name
    diagnostics.writeMinidump();
    diagnostics.detachProcessor();

    std::set<std::string> dumps;
    for (const auto& entry : std::filesystem::directory_iterator (diagnostics.getDiagDir()))
        if (entry.path().extension() == ".dmp")
            dumps.insert (entry.path().filename().string());

    // Every dump name starts with freeze-, the processor's name and this process's id.
    const auto prefix = "freeze-Zodaziz-" + std::to_string (platform::currentProcessId()) + "-";
    ASSERT_EQ (dumps.size(), 2u);
    for (const auto& name : dumps)
        EXPECT_EQ (name.rfind (prefix, 0), 0u) << name;

    const auto lines = readLog (diagnostics.getLogPath());
    // Each written dump logs one line starting with "Minidump: ".
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const LogLine& l) { return l.text.rfind ("Minidump: ", 0) == 0; }), 2);

    // Without a usable application-data folder the dump must not fall back to the root.
    useApplicationDataFolder ((scratch.path / std::string (300, 'x')).string());
    // A 300-character folder name is expected to make the diag folder unusable, and the assert
    // below checks that getDiagDir is then empty.
    auto& withoutFolder = makeDiagnostics();
    withoutFolder.attachProcessor ("Zodaziz");
    withoutFolder.writeMinidump();
    withoutFolder.detachProcessor();
    ASSERT_TRUE (withoutFolder.getDiagDir().empty());

    // No file with the dump prefix may appear at the root of the scratch folder's drive.
    for (const auto& entry : std::filesystem::directory_iterator (scratch.path.root_path()))
        EXPECT_NE (entry.path().filename().string().rfind (prefix, 0), 0u) << entry.path();
}

TEST (FreezeWatchdogTest, OnlyTheNewestFiveDumpsStay)
{
    if (! platform::canCaptureThreads())
        GTEST_SKIP() << "this processor's threads are not captured";
    ScratchFolder scratch;
    // The folder is passed as UTF-8, matching the u8path used to read getDiagDir back.
    useApplicationDataFolder (scratch.path.u8string());
    auto& diagnostics = makeDiagnostics();
    diagnostics.attachProcessor ("Zodaziz");
    const auto diag = std::filesystem::u8path (diagnostics.getDiagDir());

    // Dumps of earlier freezes, each a minute older than the one before, and a dump that is
    // not one of ours.
    const auto now = std::filesystem::file_time_type::clock::now();
    // Six old dumps with ages of one to six minutes; their name carries process id 1, so they
    // match the processor prefix but not this process's id.
    for (int age = 1; age <= 6; ++age)
    {
        const auto path = diag / ("freeze-Zodaziz-1-" + std::to_string (age) + ".dmp");
        std::ofstream (path) << "old dump";
        // The times are set explicitly, so the newest-five rule is tested on modification times
        // that do not depend on write speed.
        std::filesystem::last_write_time (path, now - std::chrono::minutes (age));
    }
    // A dump whose name lacks the freeze prefix, which the pruning must leave alone.
    std::ofstream (diag / "host.dmp") << "someone else's";

    // After the new dump, ours number seven: the new one and ages 1 to 4 stay as the newest five,
    // ages 5 and 6 go, and host.dmp brings the folder to six.
    diagnostics.writeMinidump();
    diagnostics.detachProcessor();

    std::set<std::string> dumps;
    for (const auto& entry : std::filesystem::directory_iterator (diag))
        if (entry.path().extension() == ".dmp")
            dumps.insert (entry.path().filename().string());

    // Counts the dumps carrying this process's id, which can only be the one just written.
    const auto written = std::count_if (dumps.begin(), dumps.end(), [] (const std::string& name)
                                        { return name.rfind ("freeze-Zodaziz-" + std::to_string (platform::currentProcessId()) + "-", 0) == 0; });
    EXPECT_EQ (written, 1);
    EXPECT_EQ (dumps.size(), 6u);
    for (int age = 1; age <= 4; ++age)
        EXPECT_EQ (dumps.count ("freeze-Zodaziz-1-" + std::to_string (age) + ".dmp"), 1u) << age;
    EXPECT_EQ (dumps.count ("host.dmp"), 1u);
}

namespace
{
    // A thread parked at the bottom of a deep recursion, released at the end.
    struct RecursingWorker : WaitingThread
    {
        // The parked function gets the release flag and the id slot from WaitingThread and
        // recurses 60 deep before parking.
        RecursingWorker() : WaitingThread ([] (const auto& release, auto& threadId) { diagTestDeepRecursion (60, release, threadId); }) {}
    };

    // Passed as the void* user data of the capture callback: the thread id to look for goes in,
    // the walked symbols come out.
    struct WalkResult
    {
        unsigned long threadId = 0;
        std::vector<std::string> symbols;
    };
} // namespace

// The walk runs after the thread has been let go, from what the capture took.
TEST (FreezeWatchdogTest, StackOfAnotherThreadIsListedWithItsFunctionsAndCutAtTheLimit)
{
    if (! platform::canCaptureThreads())
        GTEST_SKIP() << "this processor's threads are not captured";
    RecursingWorker worker;
    // A non-zero id means the worker has reached the bottom of its recursion, since
    // diagTestDeepRecursion sets it only there.
    ASSERT_NE (worker.threadId, 0u);
    // Symbols are initialised before the walk so frames can carry names.
    platform::initialiseSymbols();

    WalkResult result;
    result.threadId = worker.threadId;
    // The callbacks are captureless lambdas, so they convert to plain function pointers; their
    // state travels through the void* arguments instead. Threads other than the worker are
    // skipped.
    ASSERT_TRUE (platform::forEachOtherThread ([] (void* user, const platform::CapturedThread& thread)
    {
        auto& wanted = *static_cast<WalkResult*> (user);
        if (thread.threadId != wanted.threadId)
            return;

        platform::walkStack (thread, Diagnostics::maxFramesPerThread, [] (void* found, const platform::StackFrame& frame)
        {
            // A frame without a symbol adds an empty string, so the frame count stays right.
            static_cast<std::vector<std::string>*> (found)->push_back (frame.symbolName != nullptr ? frame.symbolName : "");
        }, &wanted.symbols);
    }, &result));

    // With 61 recursion frames plus the frames below them, the walk must stop at exactly
    // maxFramesPerThread.
    EXPECT_EQ (result.symbols.size(), static_cast<std::size_t> (Diagnostics::maxFramesPerThread));
    // At least 30 of the listed frames must name the recursion, so the walk went through it rather
    // than stopping early.
    EXPECT_GE (std::count_if (result.symbols.begin(), result.symbols.end(), [] (const std::string& symbol)
                              { return symbol.find ("diagTestDeepRecursion") != std::string::npos; }), 30);
}

namespace
{
    // Searches from the end, so after a restart the id of the newest watchdog is returned; 0 means
    // none has started.
    unsigned long watchdogThreadOf (const std::vector<LogLine>& lines)
    {
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            if (line->text == "watchdog started")
                return line->threadId;
        return 0;
    }
} // namespace

// A host unloads the module while an instance it leaked is still attached.
TEST (FreezeWatchdogTest, ShutdownStopsTheWatchdogOfAttachedProcessorsAndAnAttachStartsItAgain)
{
    ScratchFolder scratch;
    useApplicationDataFolder (scratch.path.u8string());
    auto& diagnostics = makeDiagnostics();
    diagnostics.attachProcessor ("Zodaziz");
    // The watchdog logs "watchdog started" from its own thread, so that line's thread id is the
    // watchdog's.
    ASSERT_TRUE (waitUntil ([&] { return watchdogThreadOf (readLog (diagnostics.getLogPath())) != 0; }, std::chrono::seconds (10)));
    const auto first = watchdogThreadOf (readLog (diagnostics.getLogPath()));

    // Shutdown runs with the processor still attached, as when a host unloads the module while an
    // instance is leaked.
    diagnostics.shutdown (Diagnostics::moduleExitTimeoutMs);

    auto lines = readLog (diagnostics.getLogPath());
    EXPECT_EQ (lines.back().text, "watchdog stopped");
    // The stop is logged by the same watchdog thread that started.
    EXPECT_EQ (lines.back().threadId, first);
    // Shutdown stops the watchdog but does not detach the processor: the count stays at 1.
    EXPECT_EQ (diagnostics.getProcessorCount(), 1);
    // The id must belong to a thread that has actually ended, not only one that logged its stop.
    EXPECT_TRUE (waitUntil ([&] { return platform::hasThreadEnded (first); }, std::chrono::seconds (10)));

    // The new attach brings the count to 2 and starts a second watchdog; the two detaches bring it
    // to 0 and stop it.
    diagnostics.attachProcessor ("Zodaziz");
    diagnostics.detachProcessor();
    diagnostics.detachProcessor();

    lines = readLog (diagnostics.getLogPath());
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const LogLine& l) { return l.text == "watchdog started"; }), 2);
    EXPECT_EQ (lines.back().text, "watchdog stopped");
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const LogLine& l) { return l.text.find ("stays loaded") != std::string::npos; }), 0);
}

//==============================================================================
// A real freeze: an editor beats once and then this thread stops beating. The watchdog must
// report it with the stacks of all other threads and a dump, then stop with the processor.
class FreezeReportTest : public ::testing::Test
{
protected:
    // The worker is parked before the editor opens, so it is on its recursion by the time any
    // report is taken.
    void SetUp() override
    {
        useApplicationDataFolder (scratch.path.string());
        diagnostics.attachProcessor ("Zodaziz");

        // The lambda reads the fixture's release and workerId members; the worker is joined in
        // closeEditorAndProcessor.
        worker = std::thread ([this] { diagTestDeepRecursion (60, release, workerId); });
        ASSERT_TRUE (waitUntil ([this] { return workerId != 0; }, std::chrono::seconds (10)));

        // One open editor, one audio block and one UI beat make the freeze rule true once the beat
        // ages past the threshold, as this thread never beats again.
        diagnostics.editorOpened();
        diagnostics.noteAudioBlock();
        diagnostics.noteUiBeat();
        // Read just after the beat, so reportSeen minus beatTick bounds the UI age the report can
        // show.
        beatTick = platform::tickCountMs();
    }

    // Tests that close early set closed, so this second call returns at once.
    void TearDown() override { closeEditorAndProcessor(); }

    // The worker is released only after the watchdog has stopped, so that no listing is
    // taken while its stack unwinds.
    void closeEditorAndProcessor()
    {
        if (closed)
            return;

        closed = true;
        // Closing the editor before detaching, so no new report becomes due while the processor
        // goes.
        diagnostics.editorClosed();
        diagnostics.detachProcessor();

        release = true;
        if (worker.joinable())
            worker.join();
    }

    // True when any log line starts with the prefix; the log is read afresh on each call, so it
    // can be polled.
    bool logHas (const std::string& prefix)
    {
        const auto lines = readLog (diagnostics.getLogPath());
        return std::any_of (lines.begin(), lines.end(), [&] (const LogLine& l) { return l.text.rfind (prefix, 0) == 0; });
    }

    ScratchFolder scratch;
    Diagnostics& diagnostics = makeDiagnostics();
    std::thread worker;
    std::atomic<bool> release { false };
    std::atomic<unsigned long> workerId { 0 };
    std::uint64_t beatTick = 0;
    bool closed = false;
};

namespace
{
    // Returns lines.size() when no line matches, so a missing line fails the ASSERT_LT checks and
    // sorts after every line in the EXPECT_LT order checks.
    std::size_t indexOf (const std::vector<LogLine>& lines, const std::string& prefix)
    {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].text.rfind (prefix, 0) == 0)
                return i;
        return lines.size();
    }

    // Reads past the end give a zero-initialised value, so a short or damaged file yields no
    // streams or threads instead of reading outside the string.
    template <typename T>
    T readAt (const std::string& bytes, std::size_t offset)
    {
        T value {};
        if (offset + sizeof value <= bytes.size())
            std::memcpy (&value, bytes.data() + offset, sizeof value);
        return value;
    }

    // The ids of the threads in a minidump's thread list stream.
    std::set<unsigned long> threadIdsInDump (const std::string& bytes)
    {
        std::set<unsigned long> ids;

        // Only a file starting with the minidump signature is parsed; any other gives an empty
        // set.
        if (bytes.rfind ("MDMP", 0) == 0)
        {
            constexpr std::uint32_t threadListStream = 3;
            constexpr std::size_t threadEntrySize = 48;
            // The header gives the number of streams and the offset of the stream directory.
            const auto streams = readAt<std::uint32_t> (bytes, 8);
            const auto directory = readAt<std::uint32_t> (bytes, 12);

            for (std::uint32_t i = 0; i < streams; ++i)
            {
                // Each directory entry is 12 bytes: the stream type first and, at offset 8, where
                // the stream lies in the file.
                const auto entry = directory + i * 12u;
                if (readAt<std::uint32_t> (bytes, entry) != threadListStream)
                    continue;

                // The thread list starts with its count, then entries of threadEntrySize bytes
                // each whose first four bytes are the thread id.
                const auto list = readAt<std::uint32_t> (bytes, entry + 8);
                for (std::uint32_t t = 0; t < readAt<std::uint32_t> (bytes, list); ++t)
                    ids.insert (readAt<std::uint32_t> (bytes, list + 4 + t * threadEntrySize));
            }
        }

        return ids;
    }

    // The header line the report writes above each thread's frames.
    std::string stackHeader (unsigned long threadId) { return "--- Stack Thread " + std::to_string (threadId) + " ---"; }

    // The frame lines under one thread's header.
    std::vector<std::string> framesOf (const std::vector<LogLine>& lines, unsigned long threadId)
    {
        std::vector<std::string> frames;
        // Frame lines follow the header and start with four spaces; if the header is missing
        // indexOf gives lines.size(), and one past it ends the loop at once.
        for (auto i = indexOf (lines, stackHeader (threadId)) + 1; i < lines.size() && lines[i].text.rfind ("    ", 0) == 0; ++i)
            frames.push_back (lines[i].text);
        return frames;
    }
} // namespace

namespace
{
    // Where the frozen user-interface thread of the report test sits. Internal to this file,
    // so that only the program's full symbol table can name it: the dynamic one, which the
    // dynamic linker shows, never holds it.
    __attribute__ ((noinline)) bool frozenUiWaitsFor (const std::function<bool()>& condition)
    {
        // Up to 60 s for the report, during which this thread beats no more, so it is the frozen
        // UI thread in the listing.
        return waitUntil (condition, std::chrono::seconds (60));
    }
} // namespace

TEST_F (FreezeReportTest, FrozenUserInterfaceIsReportedWithAllOtherStacksAndADump)
{
    if (! platform::canCaptureThreads())
        GTEST_SKIP() << "this processor's threads are not captured";
    // No report has been made yet, so lastReport is 0, and the first report needs more than
    // reportSpacingMs since tick 0.
    ASSERT_TRUE (platform::tickCountMs() > Diagnostics::reportSpacingMs) << "the first report needs 30 s of uptime";
    ASSERT_TRUE (frozenUiWaitsFor ([this] { return logHas ("Minidump: "); }));
    // The report was written before this tick, so it bounds the UI age the report logged.
    const auto reportSeen = platform::tickCountMs();

    // Removing the last processor while the report is being written lets the report finish.
    closeEditorAndProcessor();

    const auto lines = readLog (diagnostics.getLogPath());
    const auto started = indexOf (lines, "watchdog started");
    const auto detected = indexOf (lines, "!!! FREEZE DETECTED: ");
    const auto firstStack = indexOf (lines, "--- Stack Thread ");
    const auto dump = indexOf (lines, "Minidump: ");
    const auto closing = indexOf (lines, "!!! Freeze-Daten geschrieben");

    // The closing line must exist; the checks below then need the five lines in the order written.
    ASSERT_LT (closing, lines.size());
    EXPECT_LT (started, detected);
    EXPECT_LT (detected, firstStack);
    EXPECT_LT (firstStack, dump);
    EXPECT_LT (dump, closing);
    EXPECT_EQ (lines.back().text, "watchdog stopped");

    unsigned long long uiAge = 0, audioAge = 0;
    int editors = 0;
    // All three numbers must parse, else the message shows the line.
    ASSERT_EQ (std::sscanf (lines[detected].text.c_str(),
                            "!!! FREEZE DETECTED: UI-Thread seit %llu ms ohne Herzschlag (Audio vor %llu ms, Editoren %d)",
                            &uiAge, &audioAge, &editors), 3) << lines[detected].text;
    EXPECT_GT (uiAge, Diagnostics::freezeThresholdMs);
    // The age cannot exceed the time from the beat to seeing the dump, plus 10 ms of slack for
    // clock steps.
    EXPECT_LE (uiAge, reportSeen - beatTick + 10);
    // The audio block was noted before the UI beat, so its age is at least the UI age.
    EXPECT_GE (audioAge, uiAge);
    EXPECT_EQ (editors, 1);

    // Every other thread is listed, the watchdog's own never.
    std::set<unsigned long> listed;
    // The id starts 17 characters in, right after "--- Stack Thread ".
    for (const auto& line : lines)
        if (line.text.rfind ("--- Stack Thread ", 0) == 0)
            listed.insert (std::strtoul (line.text.c_str() + 17, nullptr, 10));

    // The watchdog's thread id comes from its own "watchdog started" line.
    EXPECT_EQ (listed.count (lines[started].threadId), 0u);
    EXPECT_EQ (listed.count (platform::currentThreadId()), 1u);
    // ASSERT, since the frame checks below rely on the worker's listing.
    ASSERT_EQ (listed.count (workerId), 1u);

   #ifndef _WIN32
    // The frozen thread's stack names the function it is blocked in.
    const auto frozenFrames = framesOf (lines, platform::currentThreadId());
    EXPECT_TRUE (std::any_of (frozenFrames.begin(), frozenFrames.end(), [] (const std::string& frame)
                              { return frame.find ("frozenUiWaitsFor") != std::string::npos; }))
        << "no frame names frozenUiWaitsFor among " << frozenFrames.size() << " frames";
   #endif

    // The deep recursion is cut at 40 frames and its function is named.
    const auto workerFrames = framesOf (lines, workerId);
    // The 61-deep recursion is listed only up to the 40-frame limit.
    EXPECT_EQ (workerFrames.size(), 40u);
    EXPECT_TRUE (std::any_of (workerFrames.begin(), workerFrames.end(), [] (const std::string& frame)
                              { return frame.find ("diagTestDeepRecursion") != std::string::npos; }));

    // Strips the 10 characters of "Minidump: " to leave the path.
    const std::filesystem::path dumpPath = lines[dump].text.substr (10);
    EXPECT_EQ (dumpPath.parent_path().string(), diagnostics.getDiagDir());
    EXPECT_EQ (dumpPath.filename().string().rfind ("freeze-Zodaziz-" + std::to_string (platform::currentProcessId()) + "-", 0), 0u);
    EXPECT_EQ (dumpPath.extension().string(), ".dmp");

    // The dump must hold both the frozen thread and the worker.
    const auto dumped = threadIdsInDump (readFileBytes (dumpPath));
    EXPECT_EQ (dumped.count (workerId), 1u);
    EXPECT_EQ (dumped.count (platform::currentThreadId()), 1u);
}
} // namespace dara::test

namespace dara::test
{
namespace
{
#if defined(__linux__)
    // Every signal's handler, so that a test sees whether the watchdog left one behind.
    std::vector<std::uintptr_t> signalHandlers()
    {
        // Looks up each signal from 1 to SIGRTMAX with a null new action, which only reads the
        // current handler.
        std::vector<std::uintptr_t> handlers;
        for (int signal = 1; signal <= SIGRTMAX; ++signal)
        {
            struct sigaction action {};
            sigaction (signal, nullptr, &action);
            handlers.push_back (reinterpret_cast<std::uintptr_t> (action.sa_handler));
        }
        return handlers;
    }
#endif
} // namespace

// Where this build cannot capture threads (Linux on a processor other than x86-64 and
// aarch64), a freeze is still reported, with one line instead of the stacks and the dump.
TEST_F (FreezeReportTest, WithoutThreadCaptureTheReportSaysSoInOneLine)
{
    // Runs only where thread capture is unavailable, the opposite of the other report tests.
    if (platform::canCaptureThreads())
        GTEST_SKIP() << "this processor's threads are captured";
    ASSERT_TRUE (platform::tickCountMs() > Diagnostics::reportSpacingMs) << "the first report needs 30 s of uptime";
    // Waits for the closing line, since no "Minidump: " line is written here.
    ASSERT_TRUE (frozenUiWaitsFor ([this] { return logHas ("!!! Freeze-Daten geschrieben"); }));
    closeEditorAndProcessor();

    const auto lines = readLog (diagnostics.getLogPath());
    const auto detected = indexOf (lines, "!!! FREEZE DETECTED: ");
    const auto notCaptured = indexOf (lines, "Keine Thread-Stacks und kein Minidump: auf diesem Prozessor nicht erfasst");
    const auto closing = indexOf (lines, "!!! Freeze-Daten geschrieben");
    ASSERT_LT (closing, lines.size());
    // The not-captured line must come right after detection and right before the closing line,
    // with no stacks or dump between.
    EXPECT_EQ (notCaptured, detected + 1);
    EXPECT_EQ (closing, notCaptured + 1);
    // indexOf returns lines.size() when absent, so these check that no stack or dump line was
    // written.
    EXPECT_EQ (indexOf (lines, "--- Stack Thread "), lines.size());
    EXPECT_EQ (indexOf (lines, "Minidump: "), lines.size());
    EXPECT_EQ (lines.back().text, "watchdog stopped");
}

// The host unloads the module while the watchdog is in the middle of a report.
TEST_F (FreezeReportTest, ModuleExitRightAfterAReportLeavesNoWatchdogAndNoHandlerBehind)
{
    if (! platform::canCaptureThreads())
        GTEST_SKIP() << "this processor's threads are not captured";
    ASSERT_TRUE (platform::tickCountMs() > Diagnostics::reportSpacingMs) << "the first report needs 30 s of uptime";
#if defined(__linux__)
    // The handlers before the report starts, compared after shutdown.
    const auto handlersBefore = signalHandlers();
#endif

    // The first stack header shows a report is under way; shutdown follows at once so it meets the
    // watchdog in mid-report.
    ASSERT_TRUE (waitUntil ([this] { return logHas ("--- Stack Thread "); }, std::chrono::seconds (60)));
    diagnostics.shutdown (Diagnostics::moduleExitTimeoutMs);

    const auto lines = readLog (diagnostics.getLogPath());
    EXPECT_EQ (lines.back().text, "watchdog stopped");
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const LogLine& l) { return l.text.find ("stays loaded") != std::string::npos; }), 0);
    // watchdogThreadOf finds the watchdog's id from its start line in the log read above.
    EXPECT_TRUE (waitUntil ([&] { return platform::hasThreadEnded (watchdogThreadOf (lines)); }, std::chrono::seconds (10)));
#if defined(__linux__)
    EXPECT_EQ (signalHandlers(), handlersBefore);
#endif
}
} // namespace dara::test
