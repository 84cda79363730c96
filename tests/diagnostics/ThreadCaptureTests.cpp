// The Linux stack capture interrupts threads with a signal of its own: it must give the
// signal back when the watchdog stops, and leave it alone once someone else has taken it.

#include "DiagnosticsTestSupport.h"
#include "dara_ThreadCapture_linux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dara::test
{
namespace
{
    // A thread that waits to be captured.
    struct ParkedThread : WaitingThread
    {
        ParkedThread() : WaitingThread ([] (const auto& release, auto& threadId)
        {
            threadId = platform::currentThreadId();
            while (! release)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }) {}
    };

    bool capturesThread (unsigned long threadId)
    {
        struct Search
        {
            unsigned long wanted;
            bool found = false;
        } search { threadId };

        platform::forEachOtherThread ([] (void* user, const platform::CapturedThread& thread)
        {
            auto& s = *static_cast<Search*> (user);
            s.found = s.found || thread.threadId == s.wanted;
        }, &search);

        return search.found;
    }

    // Captures a thread, which installs the capture signal's handler.
    int captureOnceAndGetTheSignal()
    {
        ParkedThread parked;
        return capturesThread (parked.threadId) ? platform::capture::currentCaptureSignal() : 0;
    }

    void (*handlerOf (int signal)) (int)
    {
        struct sigaction action {};
        sigaction (signal, nullptr, &action);
        return action.sa_handler;
    }

    std::atomic<int> foreignHandlerCalls { 0 };
    void foreignHandler (int) { ++foreignHandlerCalls; }

    bool isPendingHere (int signal)
    {
        sigset_t pending;
        sigpending (&pending);
        return sigismember (&pending, signal) == 1;
    }

    // A thread that blocks `signal` and reports whether a delivery of it waits for it.
    struct BlockingThread
    {
        explicit BlockingThread (int s) : signal (s)
        {
            thread = std::thread ([this]
            {
                sigset_t blocked;
                sigemptyset (&blocked);
                sigaddset (&blocked, signal);
                pthread_sigmask (SIG_BLOCK, &blocked, nullptr);
                threadId = platform::currentThreadId();

                waitUntil ([this] { return step >= 1; }, std::chrono::seconds (10));
                pendingAfterSend = isPendingHere (signal);
                step = 2;
                waitUntil ([this] { return step >= 3; }, std::chrono::seconds (10));
                pendingAfterRelease = isPendingHere (signal);
                pthread_sigmask (SIG_UNBLOCK, &blocked, nullptr); // with a delivery left: the default action
                step = 4;
            });
            waitUntil ([this] { return threadId != 0; }, std::chrono::seconds (10));
        }

        ~BlockingThread() { thread.join(); }

        const int signal;
        std::atomic<unsigned long> threadId { 0 };
        std::atomic<int> step { 0 };
        std::atomic<bool> pendingAfterSend { false }, pendingAfterRelease { true };
        std::thread thread;
    };
} // namespace

TEST (ThreadCaptureTest, ReleaseRestoresTheDefaultActionAndDiscardsADeliveryNobodyTookYet)
{
    const int signal = captureOnceAndGetTheSignal();
    ASSERT_GT (signal, 0);
    EXPECT_NE (handlerOf (signal), SIG_DFL);

    // A request sent to a thread that has the signal blocked stays pending with it.
    BlockingThread blocking (signal);
    ASSERT_EQ (syscall (SYS_tgkill, static_cast<long> (getpid()), static_cast<long> (blocking.threadId), signal), 0);
    blocking.step = 1;
    ASSERT_TRUE (waitUntil ([&] { return blocking.step == 2; }, std::chrono::seconds (10)));
    ASSERT_TRUE (blocking.pendingAfterSend);

    EXPECT_TRUE (platform::releaseThreadCapture());
    EXPECT_EQ (platform::capture::currentCaptureSignal(), 0);
    EXPECT_EQ (handlerOf (signal), SIG_DFL);

    blocking.step = 3;
    ASSERT_TRUE (waitUntil ([&] { return blocking.step == 4; }, std::chrono::seconds (10)));
    EXPECT_FALSE (blocking.pendingAfterRelease);

    // The next capture takes a signal again.
    EXPECT_GT (captureOnceAndGetTheSignal(), 0);
    EXPECT_TRUE (platform::releaseThreadCapture());
}

TEST (ThreadCaptureTest, SignalTakenOverSinceIsLeftToItsNewOwnerAndCapturesMoveToAnother)
{
    const int taken = captureOnceAndGetTheSignal();
    ASSERT_GT (taken, 0);

    struct sigaction foreign {};
    foreign.sa_handler = foreignHandler;
    sigemptyset (&foreign.sa_mask);
    ASSERT_EQ (sigaction (taken, &foreign, nullptr), 0);
    foreignHandlerCalls = 0;

    ParkedThread worker;
    EXPECT_TRUE (capturesThread (worker.threadId));
    EXPECT_EQ (foreignHandlerCalls, 0);
    const int now = platform::capture::currentCaptureSignal();
    EXPECT_NE (now, taken);
    EXPECT_GT (now, 0);

    EXPECT_TRUE (platform::releaseThreadCapture());
    EXPECT_EQ (handlerOf (taken), foreignHandler);
    EXPECT_EQ (handlerOf (now), SIG_DFL);

    signal (taken, SIG_DFL);
}
} // namespace dara::test
