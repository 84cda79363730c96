#include "render_Interrupt.h"

#include <csignal>
#include <initializer_list>

namespace dara::plugins::zodaziz::render
{

namespace
{
    // Set from a signal handler: only lock-free atomics may be touched there.
    static_assert (std::atomic<bool>::is_always_lock_free);
    static_assert (std::atomic<int>::is_always_lock_free);
    std::atomic<bool> interrupted { false };
    std::atomic<int> interruptingSignal { SIGINT };

    extern "C" void noteInterrupt (int signalNumber)
    {
        interruptingSignal.store (signalNumber);
        interrupted.store (true);
    }
}

const std::atomic<bool>& catchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset (&action.sa_mask);
    // SIGPIPE too: a closed pipe on the other end stops the render cleanly, as a closed
    // terminal does, rather than killing it with a temporary file left behind.
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE })
        sigaction (signalNumber, &action, nullptr);
    return interrupted;
}

int interruptedExitCode()
{
    return 128 + interruptingSignal.load();
}

} // namespace dara::plugins::zodaziz::render
