// How long the stack part of one freeze report takes in a process of 30 threads, with the
// frames found by the unwinder (libdw and the unwind tables) and by the return-address scan.
// A program to run by hand, not a test: wall-clock figures depend on the machine and its load.
//
//     stack_listing_benchmark [reports]

#include "dara_Diagnostics.h"
#include "dara_StackUnwind_linux.h"
#include "dara_SymbolLookup_linux.h"
#include "dara_ThreadCapture_linux.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace capture = dara::platform::capture;
namespace unwind = dara::platform::unwind;

constexpr int threadCount = 30;

std::atomic<bool> release { false };
std::atomic<int> parked { 0 };

// Threads of a host sit at different depths; each one here recurses as far as its number.
__attribute__ ((noinline)) int parkAtDepth (int depth)
{
    volatile int keepsThisFrame = depth;
    if (depth > 0)
        return parkAtDepth (depth - 1) + keepsThisFrame;

    ++parked;
    while (! release)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    return keepsThisFrame;
}

using FrameFinder = int (*) (long threadId, const capture::Registers&, const capture::StackMemory&, unwind::Frame*, int);

int byUnwinding (long threadId, const capture::Registers& r, const capture::StackMemory& m, unwind::Frame* f, int n)
{
    return unwind::walk (threadId, r, m, f, n);
}

int byScanning (long, const capture::Registers& r, const capture::StackMemory& m, unwind::Frame* f, int n)
{
    return unwind::scan (r, m, f, n);
}

// The report's lines for one thread, made as the watchdog makes them: the frames found, each
// named and formatted.
void listThread (long threadId, const capture::Registers& registers, const capture::StackMemory& memory,
                 FrameFinder findFrames, std::vector<std::string>& lines)
{
    unwind::Frame frames[dara::Diagnostics::maxFramesPerThread];
    const int count = findFrames (threadId, registers, memory, frames, dara::Diagnostics::maxFramesPerThread);

    lines.push_back ("--- Stack Thread " + std::to_string (threadId) + " ---");
    for (int i = 0; i < count; ++i)
    {
        const auto lookup = frames[i].isReturnAddress ? frames[i].address - 1 : frames[i].address;
        const auto symbol = dara::platform::symbols::resolve (lookup);

        dara::platform::StackFrame frame;
        frame.programCounter = frames[i].address;
        frame.moduleName = symbol.moduleName.empty() ? "?" : symbol.moduleName.c_str();
        frame.symbolName = symbol.name.empty() ? nullptr : symbol.name.c_str();
        frame.displacement = symbol.displacement + (frames[i].address - lookup);

        char line[512];
        dara::Diagnostics::formatFrameLine (line, sizeof line, frame);
        lines.emplace_back (line);
    }
}

// A thread as the capture left it, with its stack copy kept apart from the shared slot.
struct CapturedCopy
{
    long threadId = 0;
    capture::Registers registers;
    std::vector<unsigned char> stack;
    std::uint64_t stackStart = 0;

    capture::StackMemory memory() const { return { stackStart, stack.data(), stack.size() }; }
};

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

std::vector<CapturedCopy> captureAll (double& milliseconds)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<CapturedCopy> copies;

    const auto hold = capture::holdCapture();
    capture::refreshReadableRanges();
    capture::forEachOtherThreadId ([&] (long threadId)
    {
        CapturedCopy copy;
        capture::StackMemory memory;
        if (! capture::captureThread (threadId, copy.registers, memory))
            return;

        copy.threadId = threadId;
        copy.stack.assign (memory.bytes, memory.bytes + memory.size);
        copy.stackStart = memory.start;
        copies.push_back (std::move (copy));
    });

    milliseconds = millisecondsSince (start);
    return copies;
}

// The listing of every captured thread; the lines counted into `lines`.
double listAll (const std::vector<CapturedCopy>& copies, FrameFinder findFrames, std::size_t& lines)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> listing;
    for (const auto& copy : copies)
        listThread (copy.threadId, copy.registers, copy.memory(), findFrames, listing);

    lines = listing.size();
    return millisecondsSince (start);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    const int reports = argc > 1 ? std::max (1, std::atoi (argv[1])) : 21;

    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back ([i] { parkAtDepth (i); });
    while (parked < threadCount)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    if (! dara::platform::symbols::load() || ! unwind::canUnwind())
    {
        std::fprintf (stderr, "libdw with its unwinder is needed for the comparison\n");
        release = true;
        for (auto& t : threads)
            t.join();
        return 1;
    }

    // The capture is the same for both: the threads are stopped one after the other, each
    // for the copy of its registers and stack. The listings are made from the copies.
    std::vector<double> captures, unwinding, scanning;
    std::size_t unwoundLines = 0, scannedLines = 0;
    double firstListing = 0;

    for (int i = 0; i <= reports; ++i)
    {
        double captureTime = 0;
        const auto copies = captureAll (captureTime);
        const auto unwound = listAll (copies, byUnwinding, unwoundLines);
        const auto scanned = listAll (copies, byScanning, scannedLines);

        if (i == 0) // reads every module's symbol and unwind tables
        {
            firstListing = unwound;
            continue;
        }

        captures.push_back (captureTime);
        unwinding.push_back (unwound);
        scanning.push_back (scanned);
    }

    const auto capture = median (captures);
    std::printf ("The stacks of one freeze report, %d threads besides the reporting one, median of %d reports:\n", threadCount, reports);
    std::printf ("  capturing the threads                 %8.2f ms\n", capture);
    std::printf ("  listing them, unwinder                %8.2f ms  (%zu lines; the first report %.2f ms, tables read)\n",
                 median (unwinding), unwoundLines, firstListing);
    std::printf ("  listing them, return-address scan     %8.2f ms  (%zu lines)\n", median (scanning), scannedLines);
    std::printf ("  one report: unwinder %.2f ms, scan %.2f ms\n", capture + median (unwinding), capture + median (scanning));

    release = true;
    for (auto& t : threads)
        t.join();
    return 0;
}
