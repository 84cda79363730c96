#pragma once

// Capturing other threads of this process on Linux, shared by the stack listings, the
// unwinder and the dump writer. Internal to dara_platform.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include <sys/ucontext.h>

// The processors whose interrupted registers the capture reads: elsewhere it is left off.
#if defined(__x86_64__) || defined(__aarch64__)
 #define DARA_CAPTURES_THREADS 1
#else
 #define DARA_CAPTURES_THREADS 0
#endif

namespace dara::platform::capture
{
long rawThreadId();

#if DARA_CAPTURES_THREADS

// The interrupted registers exactly as the kernel handed them to the signal handler.
// toDwarf writes them by their DWARF numbers, from 0 on (`dwarfRegisterCount` values), for
// the unwinder, which is given the program counter apart from them.
#if defined(__x86_64__)
struct Registers
{
    greg_t general[NGREG] {};
    unsigned char fxsave[512] {}; // the FXSAVE image: x87, SSE control and xmm0-15
    bool hasFloatingPoint = false;

    // Below the stack pointer lie 128 bytes the interrupted function may still use.
    static constexpr std::uint64_t redZoneBytes = 128;

    // DWARF numbers rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, r8-r15 and the return address.
    static constexpr int dwarfRegisterCount = 17;
    static constexpr unsigned dwarfStackPointer = 7;

    std::uint64_t instructionPointer() const;
    std::uint64_t stackPointer() const;
    void toDwarf (std::uint64_t* values) const;
};
#else
struct Registers
{
    std::uint64_t x[31] {}; // x0-x28, the frame pointer x29 and the link register x30
    std::uint64_t sp = 0, pc = 0, pstate = 0;
    std::uint32_t fpsr = 0, fpcr = 0;
    std::uint64_t v[32][2] {}; // v0-v31, low half first
    bool hasFloatingPoint = false;

    // The ABI gives a function nothing below its stack pointer.
    static constexpr std::uint64_t redZoneBytes = 0;

    // DWARF numbers x0-x30, then sp.
    static constexpr int dwarfRegisterCount = 32;
    static constexpr unsigned dwarfStackPointer = 31;

    std::uint64_t instructionPointer() const;
    std::uint64_t stackPointer() const;
    void toDwarf (std::uint64_t* values) const;
};
#endif

// Copies the interrupted registers out of a signal handler's context. Signal-safe.
void recordRegisters (const void* userContext, Registers&);

// A copy of a captured thread's stack, from just below its stack pointer (the red zone
// belongs to the interrupted function) up to the top of the stack's mapping, cut at
// `capacity`. Valid until the next capture.
struct StackMemory
{
    std::uint64_t start = 0;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;

    bool holds (std::uint64_t address, std::size_t length) const
    {
        return address >= start && address - start <= size && size - (address - start) >= length;
    }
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

// True when `address` lies in an executable mapping, by the ranges last read.
bool isExecutableAddress (std::uint64_t address);

// True when the instruction just before `returnAddress` is a call, as a return address
// must be preceded by one.
bool followsACall (std::uint64_t returnAddress);

// The values in a captured stack from `stackPointer` upwards that look like return
// addresses (they point into executable code just behind a call), innermost first; at most
// `capacity`. Needs the ranges of the same series of captures.
int scanForReturnAddresses (const StackMemory&, std::uint64_t stackPointer, std::uint64_t* addresses, int capacity);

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
