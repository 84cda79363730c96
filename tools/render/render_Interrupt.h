#pragma once

#include <atomic>

namespace dara::plugins::zodaziz::render
{

/** From the call on, Ctrl-C (and on POSIX SIGTERM and SIGHUP, a closed terminal) no longer ends the program at once: the
    returned flag turns true and stays so, and the program finishes its files or throws them
    away in order. One implementation per platform. */
const std::atomic<bool>& catchInterrupts();

/** The exit code for a run that was interrupted: 128 plus the signal's number, as shells
    report a program ended by that signal. */
int interruptedExitCode();

} // namespace dara::plugins::zodaziz::render
