#pragma once

// Capturing other threads of this process on Linux, shared by the stack listings and the
// dump writer. Internal to dara_platform.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include <sys/ucontext.h>

namespace dara::platform::capture
{
long rawThreadId();

// The capture reads x86-64's registers: on other processors it is left off.
#if defined(__x86_64__)

// The interrupted registers exactly as the kernel handed them to the signal handler.
struct Registers
{
    greg_t general[NGREG] {};
    unsigned char fxsave[512] {}; // the FXSAVE image: x87, SSE control and xmm0-15
    bool hasFloatingPoint = false;

    std::uint64_t instructionPointer() const;
    std::uint64_t stackPointer() const;
};

// A copy of a captured thread's stack, from just below its stack pointer (the red zone
// belongs to the interrupted function) up to the top of the stack's mapping, cut at
// `capacity`. Valid until the next capture.
struct StackMemory
{
    std::uint64_t start = 0;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
};

// Calls `visit` with every thread id of this process except the caller's. False when the
// threads cannot be enumerated.
bool forEachOtherThreadId (const std::function<void (long)>& visit);

// Holds every other capture off while a series of captures runs: the captured registers and
// stack copies share one slot.
std::unique_lock<std::recursive_mutex> holdCapture();

// Stops `threadId` briefly with a signal and copies its registers and its stack. Works for
// the calling thread too. False when the thread did not answer (ended, blocks the signal,
// or no signal is free).
bool captureThread (long threadId, Registers& registers, StackMemory& memory);

// Reads the readable mappings of the process, so that a following stack copy knows where
// each stack ends without reading the maps inside the signal handler, and the stack walk
// knows which addresses hold code. Call before a series of captures.
void refreshReadableRanges();

// The return addresses in a captured stack, innermost first, starting with the interrupted
// instruction; at most `capacity`. Needs the ranges of the same series of captures.
int findReturnAddresses (const Registers&, const StackMemory&, std::uint64_t* addresses, int capacity);

// The signal captures interrupt threads with: 0 while no handler of ours is installed.
int currentCaptureSignal();
bool isCaptureHandlerInstalled();

// Gives the capture signal back: discards its pending deliveries, restores the action found
// before us unless the signal was taken over since. False when a handler still ran after
// the wait.
bool releaseCaptureSignal();

// Copies `size` bytes of this process's memory at `address`; false when any of it is not
// readable (a mapping may be gone by now), instead of faulting.
bool readOwnMemory (std::uint64_t address, void* destination, std::size_t size);

#endif
} // namespace dara::platform::capture
