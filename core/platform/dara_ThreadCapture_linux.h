#pragma once

// Capturing other threads of this process on Linux, shared by the stack listings and the
// dump writer. Internal to dara_platform.

#include <cstddef>
#include <cstdint>
#include <functional>

#include <sys/ucontext.h>

namespace dara::platform::capture
{
constexpr int maxCapturedFrames = 64;

// The interrupted registers exactly as the kernel handed them to the signal handler.
struct Registers
{
    greg_t general[NGREG] {};
    unsigned char fxsave[512] {}; // the FXSAVE image: x87, SSE control and xmm0-15
    bool hasFloatingPoint = false;

    std::uint64_t instructionPointer() const;
    std::uint64_t stackPointer() const;
};

struct CapturedStack
{
    Registers registers;
    void* frames[maxCapturedFrames] {};
    int frameCount = 0;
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

long rawThreadId();

// Calls `visit` with every thread id of this process except the caller's. False when the
// threads cannot be enumerated.
bool forEachOtherThreadId (const std::function<void (long)>& visit);

// Stops `threadId` briefly with a signal and records its registers and return addresses;
// with `memory`, also copies its stack. Works for the calling thread too. False when the
// thread did not answer (ended, blocks the signal, or no signal is free).
bool captureThread (long threadId, CapturedStack& result, StackMemory* memory);

// Reads the readable mappings of the process, so that a following stack copy knows where
// each stack ends without reading the maps inside the signal handler. Call before a series
// of captures with `memory`.
void refreshReadableRanges();

// Copies `size` bytes of this process's memory at `address`; false when any of it is not
// readable (a mapping may be gone by now), instead of faulting.
bool readOwnMemory (std::uint64_t address, void* destination, std::size_t size);
} // namespace dara::platform::capture
