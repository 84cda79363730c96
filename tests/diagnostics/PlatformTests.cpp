#include "DiagnosticsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dara::test
{
TEST (PlatformTest, ApplicationDataVariableFollowsTheEnvironmentLookupContract)
{
    ScratchFolder scratch;
    const auto folder = scratch.path.string();
    useApplicationDataFolder (folder);

    char roomy[1024] {};
    ASSERT_EQ (platform::readApplicationDataVariable (roomy, sizeof roomy), folder.size());
    EXPECT_STREQ (roomy, folder.c_str());

    // Exactly one byte short of the terminator: the required size comes back, nothing is copied.
    char tight[1024];
    std::memset (tight, 'x', sizeof tight);
    EXPECT_EQ (platform::readApplicationDataVariable (tight, folder.size()), folder.size() + 1);
    EXPECT_EQ (tight[0], 'x');

    EXPECT_TRUE (std::filesystem::is_directory (platform::userApplicationDataFolder()));
}

TEST (PlatformTest, ManualResetEventStaysSetUntilReset)
{
    auto* event = platform::createManualResetEvent();
    ASSERT_NE (event, nullptr);

    EXPECT_EQ (platform::waitForEvent (event, 0), platform::WaitResult::timedOut);

    platform::setEvent (event);
    EXPECT_EQ (platform::waitForEvent (event, 1000), platform::WaitResult::signalled);
    EXPECT_EQ (platform::waitForEvent (event, 1000), platform::WaitResult::signalled);

    platform::resetEvent (event);
    EXPECT_EQ (platform::waitForEvent (event, 10), platform::WaitResult::timedOut);
}

TEST (PlatformTest, TickCountIsMonotonicMilliseconds)
{
    const auto before = platform::tickCountMs();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto after = platform::tickCountMs();

    EXPECT_GE (after - before, 40u); // coarse Windows ticks may round down by one step
}
} // namespace dara::test
