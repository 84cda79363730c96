// Linux (and other glibc systems) side of the platform seam.

#include "dara_Platform.h"
#include "dara_ThreadCapture_linux.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace dara::platform
{
namespace
{
    // $XDG_CONFIG_HOME when it holds an absolute path (the XDG rules say relative values
    // are to be ignored), else $HOME/.config; empty when neither is usable.
    std::string configFolderFromEnvironment()
    {
        if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
            return xdg;

        if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] == '/')
            return std::string (home) + "/.config";

        return {};
    }
} // namespace

std::string systemApplicationDataFolder() { return configFolderFromEnvironment(); }

std::size_t readApplicationDataVariable (char* buffer, std::size_t capacity)
{
    const auto value = configFolderFromEnvironment();

    if (value.empty())
        return 0;

    if (value.size() >= capacity)
        return value.size() + 1;

    std::memcpy (buffer, value.c_str(), value.size() + 1);
    return value.size();
}

char pathSeparator() { return '/'; }

bool createFolder (const char* path) { return mkdir (path, 0755) == 0; }

std::FILE* openFile (const char* path, const char* mode) { return std::fopen (path, mode); }

unsigned long currentProcessId() { return static_cast<unsigned long> (getpid()); }

unsigned long currentThreadId() { return static_cast<unsigned long> (capture::rawThreadId()); }

LocalTime localTimeNow()
{
    timespec now {};
    clock_gettime (CLOCK_REALTIME, &now);

    tm parts {};
    localtime_r (&now.tv_sec, &parts);

    return { parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int> (now.tv_nsec / 1000000) };
}

std::uint64_t tickCountMs()
{
    // CLOCK_MONOTONIC is served from the vDSO: no system call on the audio thread.
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t> (now.tv_sec) * 1000u
         + static_cast<std::uint64_t> (now.tv_nsec) / 1000000u;
}

//==============================================================================
// The event is an eventfd: a kernel object like the Win32 event, so waiting on it needs
// no lock of our own. A non-zero counter is the "set" state; reading drains it.
struct Event
{
    int fd = -1;
};

Event* createManualResetEvent()
{
    const int fd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd < 0 ? nullptr : new Event { fd };
}

// A null event behaves like an invalid Win32 handle: setting does nothing, waiting fails.
void setEvent (Event* event)
{
    if (event == nullptr)
        return;

    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write (event->fd, &one, sizeof one);
}

void resetEvent (Event* event)
{
    if (event == nullptr)
        return;

    std::uint64_t count = 0;
    [[maybe_unused]] auto drained = read (event->fd, &count, sizeof count);
}

WaitResult waitForEvent (Event* event, unsigned int timeoutMs)
{
    if (event == nullptr)
        return WaitResult::failed;

    const auto deadline = tickCountMs() + timeoutMs;

    for (;;)
    {
        const auto now = tickCountMs();
        const int remaining = now >= deadline ? 0 : static_cast<int> (deadline - now);

        pollfd watched { event->fd, POLLIN, 0 };
        const int ready = poll (&watched, 1, remaining);

        if (ready > 0)
            return (watched.revents & POLLIN) != 0 ? WaitResult::signalled : WaitResult::failed;

        if (ready == 0)
            return WaitResult::timedOut;

        if (errno != EINTR)
            return WaitResult::failed;
    }
}

//==============================================================================
// Capturing other threads' stacks.
//
// A thread cannot be suspended from outside without ptrace, so the capturing thread sends
// it a real-time signal instead; the handler, running on the target thread, records the
// interrupted registers, a backtrace and, for dumps, a copy of its stack into a single
// shared slot and returns. The target is thus interrupted only for the capture, like a
// suspend-read-resume on Windows. The unwinder in glibc 2.35 and later finds unwind tables
// without taking the loader lock, so the handler does not deadlock on a thread that is
// inside the dynamic loader.
namespace capture
{
namespace
{
    constexpr unsigned int captureTimeoutMs = 250;

    // Below the stack pointer lie 128 bytes the interrupted function may still use.
    constexpr std::uint64_t redZoneBytes = 128;

    // A host's threads rarely use more than a few hundred KiB of stack; deeper stacks keep
    // their innermost part, which is the part that shows where the thread hangs.
    constexpr std::size_t stackCopyCapacity = 1 << 20;

    // Enough for the mappings of a large host; beyond it stacks lying higher are not copied.
    constexpr int maxReadableRanges = 16384;

    // The slot's state is one atomic word, so that a late handler can never take a request
    // meant for another thread: a request is the id of the thread it is meant for.
    enum SlotState : long
    {
        idle = 0,
        capturing = -1,
        done = -2
    };

    struct CaptureSlot
    {
        std::atomic<long> state { idle }; // idle, a requested thread's id, capturing or done
        bool copyStack = false;           // set by the requester before the request
        CapturedStack stack;
        StackMemory memory;
        unsigned char stackBytes[stackCopyCapacity];
    };

    // Sorted as the kernel lists them; filled by the capturing thread, read by handlers.
    struct ReadableRanges
    {
        std::uint64_t start[maxReadableRanges];
        std::uint64_t end[maxReadableRanges];
        int count = 0;
    };

    CaptureSlot captureSlot;
    ReadableRanges readableRanges;
    int captureSignal = 0;     // 0 until a handler is installed
    bool captureBroken = false; // a handler never finished; the slot cannot be reused

    void recordRegisters (const void* userContext, Registers& registers)
    {
        const auto& machine = static_cast<const ucontext_t*> (userContext)->uc_mcontext;
        std::memcpy (registers.general, machine.gregs, sizeof registers.general);

        registers.hasFloatingPoint = machine.fpregs != nullptr;
        if (registers.hasFloatingPoint)
            std::memcpy (registers.fxsave, machine.fpregs, sizeof registers.fxsave);
    }

    // Drops the handler's own frames and the signal trampoline: the listing starts at the
    // interrupted instruction when the unwinder reports it, else after handler+trampoline.
    int firstInterruptedFrame (void* const* frames, int count, std::uint64_t instructionPointer)
    {
        for (int i = 0; i < count; ++i)
            if (reinterpret_cast<std::uint64_t> (frames[i]) == instructionPointer)
                return i;

        return count > 2 ? 2 : count;
    }

    void recordBacktrace (CapturedStack& stack)
    {
        void* raw[maxCapturedFrames + 8];
        const int count = backtrace (raw, maxCapturedFrames + 8);
        const int first = firstInterruptedFrame (raw, count, stack.registers.instructionPointer());

        stack.frameCount = 0;
        for (int i = first; i < count && stack.frameCount < maxCapturedFrames; ++i)
            stack.frames[stack.frameCount++] = raw[i];
    }

    // The readable mapping that holds `address`, as an index; -1 when none does.
    int rangeHolding (std::uint64_t address)
    {
        int low = 0, high = readableRanges.count - 1;

        while (low <= high)
        {
            const int middle = (low + high) / 2;
            if (address < readableRanges.start[middle])
                high = middle - 1;
            else if (address >= readableRanges.end[middle])
                low = middle + 1;
            else
                return middle;
        }

        return -1;
    }

    // Runs in the handler: no allocation, no lock, and a read that fails instead of faulting.
    void copyInterruptedStack (std::uint64_t stackPointer)
    {
        auto& memory = captureSlot.memory;
        memory = StackMemory { 0, captureSlot.stackBytes, 0 };

        const int range = rangeHolding (stackPointer);
        if (range < 0)
            return;

        const auto lowest = stackPointer - std::min (redZoneBytes, stackPointer - readableRanges.start[range]);
        const auto size = std::min<std::uint64_t> (readableRanges.end[range] - lowest, stackCopyCapacity);

        iovec local { captureSlot.stackBytes, size };
        iovec remote { reinterpret_cast<void*> (lowest), size };
        const auto copied = process_vm_readv (getpid(), &local, 1, &remote, 1, 0);

        memory.start = lowest;
        memory.size = copied > 0 ? static_cast<std::size_t> (copied) : 0;
    }

    void onCaptureSignal (int, siginfo_t*, void* userContext)
    {
        const int savedErrno = errno;
        long expected = rawThreadId();

        if (captureSlot.state.compare_exchange_strong (expected, capturing))
        {
            auto& stack = captureSlot.stack;
            recordRegisters (userContext, stack.registers);
            recordBacktrace (stack);

            if (captureSlot.copyStack)
                copyInterruptedStack (stack.registers.stackPointer());

            captureSlot.state.store (done);
        }

        errno = savedErrno;
    }

    // Takes a real-time signal nobody else handles, so that a host's own handlers stay
    // untouched. Returns false when every candidate is taken.
    bool installCaptureHandler()
    {
        if (captureSignal != 0)
            return true;

        // The first backtrace loads the unwinder library, which allocates: do it here, on
        // the capturing thread, and never for the first time inside the handler.
        void* warmUp[1];
        backtrace (warmUp, 1);

        for (int candidate = SIGRTMAX - 2; candidate > SIGRTMIN + 2; --candidate)
        {
            struct sigaction existing {};
            if (sigaction (candidate, nullptr, &existing) != 0 || existing.sa_handler != SIG_DFL)
                continue;

            struct sigaction handler {};
            handler.sa_sigaction = onCaptureSignal;
            handler.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset (&handler.sa_mask);

            if (sigaction (candidate, &handler, nullptr) == 0)
            {
                captureSignal = candidate;
                return true;
            }
        }

        return false;
    }

    bool waitForSlotState (long wanted, unsigned int timeoutMs)
    {
        const auto deadline = tickCountMs() + timeoutMs;

        while (captureSlot.state.load() != wanted)
        {
            if (tickCountMs() >= deadline)
                return false;

            const timespec pause { 0, 1000000 };
            nanosleep (&pause, nullptr);
        }

        return true;
    }

    // A thread that blocks the signal, or has ended, never answers: the request is taken
    // back. If the handler started but never finished, the slot is lost for good.
    bool abandonRequest (long threadId)
    {
        long expected = threadId;
        if (captureSlot.state.compare_exchange_strong (expected, idle))
            return false;

        if (waitForSlotState (done, captureTimeoutMs))
            return true;

        captureBroken = true;
        return false;
    }

    // A thread that blocks the capture signal would only cost a timeout: read its blocked
    // mask first. Unknown means "try".
    bool blocksCaptureSignal (long threadId)
    {
        const std::string statusPath = "/proc/self/task/" + std::to_string (threadId) + "/status";
        std::FILE* status = std::fopen (statusPath.c_str(), "r");
        if (status == nullptr)
            return false;

        unsigned long long blocked = 0;
        bool known = false;
        char line[256];

        while (! known && std::fgets (line, sizeof line, status) != nullptr)
            known = std::sscanf (line, "SigBlk: %llx", &blocked) == 1;

        std::fclose (status);
        return known && ((blocked >> (captureSignal - 1)) & 1u) != 0;
    }
} // namespace

std::uint64_t Registers::instructionPointer() const { return static_cast<std::uint64_t> (general[REG_RIP]); }
std::uint64_t Registers::stackPointer() const { return static_cast<std::uint64_t> (general[REG_RSP]); }

long rawThreadId() { return syscall (SYS_gettid); }

bool forEachOtherThreadId (const std::function<void (long)>& visit)
{
    DIR* tasks = opendir ("/proc/self/task");
    if (tasks == nullptr)
        return false;

    const long self = rawThreadId();

    while (const dirent* entry = readdir (tasks))
    {
        char* end = nullptr;
        const long threadId = std::strtol (entry->d_name, &end, 10);

        if (end != entry->d_name && *end == '\0' && threadId != self)
            visit (threadId);
    }

    closedir (tasks);
    return true;
}

bool captureThread (long threadId, CapturedStack& result, StackMemory* memory)
{
    if (captureBroken || ! installCaptureHandler() || blocksCaptureSignal (threadId))
        return false;

    captureSlot.copyStack = memory != nullptr;
    captureSlot.state.store (threadId);

    // A signal to the calling thread itself is handled before tgkill returns.
    const bool answered =
        syscall (SYS_tgkill, static_cast<long> (getpid()), threadId, captureSignal) == 0
            ? (waitForSlotState (done, captureTimeoutMs) || abandonRequest (threadId))
            : abandonRequest (threadId);

    if (answered)
    {
        result = captureSlot.stack;
        if (memory != nullptr)
            *memory = captureSlot.memory;
        captureSlot.state.store (idle);
    }

    return answered;
}

void refreshReadableRanges()
{
    readableRanges.count = 0;

    std::FILE* maps = std::fopen ("/proc/self/maps", "r");
    if (maps == nullptr)
        return;

    char line[4096 + 256];
    while (readableRanges.count < maxReadableRanges && std::fgets (line, sizeof line, maps) != nullptr)
    {
        unsigned long long start = 0, end = 0;
        char permissions[5] {};

        if (std::sscanf (line, "%llx-%llx %4s", &start, &end, permissions) == 3 && permissions[0] == 'r')
        {
            readableRanges.start[readableRanges.count] = start;
            readableRanges.end[readableRanges.count] = end;
            ++readableRanges.count;
        }
    }

    std::fclose (maps);
}

bool readOwnMemory (std::uint64_t address, void* destination, std::size_t size)
{
    iovec local { destination, size };
    iovec remote { reinterpret_cast<void*> (address), size };
    return process_vm_readv (getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t> (size);
}
} // namespace capture

namespace
{
    const char* fileNameOf (const char* path)
    {
        const char* slash = std::strrchr (path, '/');
        return slash != nullptr ? slash + 1 : path;
    }
} // namespace

void initialiseSymbols()
{
    // Symbols come from the dynamic symbol tables on demand; nothing to load up front.
}

bool forEachOtherThread (ThreadVisitor visit, void* user)
{
    return capture::forEachOtherThreadId ([&] (long threadId)
    {
        capture::CapturedStack stack;
        if (! capture::captureThread (threadId, stack, nullptr))
            return;

        CapturedThread thread;
        thread.threadId = static_cast<unsigned long> (threadId);
        thread.registers = &stack;
        visit (user, thread);
    });
}

void walkStack (const CapturedThread& thread, int maxFrames, FrameVisitor visit, void* user)
{
    const auto& stack = *static_cast<const capture::CapturedStack*> (thread.registers);

    for (int i = 0; i < stack.frameCount && i < maxFrames; ++i)
    {
        StackFrame frame;
        frame.programCounter = reinterpret_cast<std::uint64_t> (stack.frames[i]);

        Dl_info info {};
        char* demangled = nullptr;

        if (dladdr (stack.frames[i], &info) != 0)
        {
            if (info.dli_fname != nullptr)
                frame.moduleName = fileNameOf (info.dli_fname);

            if (info.dli_sname != nullptr)
            {
                int status = 0;
                demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
                frame.symbolName = demangled != nullptr ? demangled : info.dli_sname;
                frame.displacement = frame.programCounter - reinterpret_cast<std::uint64_t> (info.dli_saddr);
            }
        }

        visit (user, frame);
        std::free (demangled);
    }
}
} // namespace dara::platform
