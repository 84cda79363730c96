/*
 * Tests the platform layer the diagnostics use: the application-data folder with its override,
 * folder creation, thread end detection, a manual-reset event and the millisecond tick count.
 */
#include "DiagnosticsTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace dara::test
{
TEST (PlatformTest, ApplicationDataFolderFollowsTheOverrideAndFallsBackToTheSystemsAnswer)
{
    ScratchFolder scratch;
    platform::overrideUserApplicationDataFolder (scratch.path.u8string());
    EXPECT_EQ (platform::userApplicationDataFolder(), scratch.path.u8string());

    // An empty override goes back to the system's own folder.
    platform::overrideUserApplicationDataFolder ({});
    EXPECT_EQ (platform::userApplicationDataFolder(), platform::systemApplicationDataFolder());
}

TEST (PlatformTest, CreateFoldersMakesEveryMissingLevelAndFailsOnlyWhereAFileIsInTheWay)
{
    ScratchFolder scratch;
    std::ofstream (scratch.path / "a file") << "in the way";

    struct Case
    {
        const char* what;
        std::filesystem::path folder;
        bool created;
    };

    // A folder that already exists counts as created; a non-ASCII name is given as UTF-8; a path
    // below a regular file must fail.
    const Case cases[] {
        { "an existing folder",           scratch.path,                                  true },
        { "one missing level",            scratch.path / "one",                          true },
        { "three missing levels",         scratch.path / "two" / "three" / "four",       true },
        { "a name outside ASCII",         scratch.path / std::filesystem::u8path ("Zo\xc3\xab-\xd0\x97\xd0\xbe\xd1\x8f-\xe6\x97\xa5\xe6\x9c\xac"), true },
        { "below a file",                 scratch.path / "a file" / "below",             false },
    };

    for (const auto& c : cases)
    {
        // Both the result and the disk are checked, so a false success or a silent creation both
        // fail.
        EXPECT_EQ (platform::createFolders (c.folder.u8string()), c.created) << c.what;
        EXPECT_EQ (std::filesystem::is_directory (c.folder), c.created) << c.what;
    }
}

// After a join the kernel may still list the thread for a moment on its way out.
TEST (PlatformTest, ThreadCountsAsEndedOnlyOnceItHasEnded)
{
    std::atomic<bool> release { false };
    std::atomic<unsigned long> id { 0 };
    std::thread worker ([&] {
        id = platform::currentThreadId();
        while (! release)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    });

    ASSERT_TRUE (waitUntil ([&] { return id != 0; }, std::chrono::seconds (10)));
    // A running worker and the calling thread both count as not ended.
    EXPECT_FALSE (platform::hasThreadEnded (id));
    EXPECT_FALSE (platform::hasThreadEnded (platform::currentThreadId()));

    release = true;
    worker.join();
    // Polled, since the kernel may still list the joined thread for a moment.
    EXPECT_TRUE (waitUntil ([&] { return platform::hasThreadEnded (id); }, std::chrono::seconds (10)));
}

TEST (PlatformTest, ManualResetEventStaysSetUntilReset)
{
    auto* event = platform::createManualResetEvent();
    ASSERT_NE (event, nullptr);

    // A zero timeout only polls the unset event.
    EXPECT_EQ (platform::waitForEvent (event, 0), platform::WaitResult::timedOut);

    platform::setEvent (event);
    EXPECT_EQ (platform::waitForEvent (event, 1000), platform::WaitResult::signalled);
    // Waiting does not clear a manual-reset event, so a second wait is signalled too.
    EXPECT_EQ (platform::waitForEvent (event, 1000), platform::WaitResult::signalled);

    platform::resetEvent (event);
    EXPECT_EQ (platform::waitForEvent (event, 10), platform::WaitResult::timedOut);
}

TEST (PlatformTest, TickCountIsMonotonicMilliseconds)
{
    const auto before = platform::tickCountMs();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto after = platform::tickCountMs();

    // A 50 ms sleep must show at least 40 ms of ticks.
    EXPECT_GE (after - before, 40u); // coarse Windows ticks may round down by one step
}
} // namespace dara::test
