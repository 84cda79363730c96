#include "render_Interrupt.h"

#include <windows.h>

namespace dara::plugins::zodaziz::render
{

namespace
{
    std::atomic<bool> interrupted { false };

    // Runs on a thread of its own that Windows starts for the event.
    BOOL WINAPI noteInterrupt (DWORD event)
    {
        if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
            return FALSE;
        interrupted.store (true);
        return TRUE;
    }
}

const std::atomic<bool>& catchInterrupts()
{
    SetConsoleCtrlHandler (noteInterrupt, TRUE);
    return interrupted;
}

int interruptedExitCode()
{
    return 128 + 2; // as for SIGINT, the only interruption caught here
}

} // namespace dara::plugins::zodaziz::render
