// Linux (and other glibc systems) side of the platform seam.

#include "dara_Platform.h"
#include "dara_StackUnwind_linux.h"
#include "dara_SymbolLookup_linux.h"
#include "dara_ThreadCapture_linux.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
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

char pathSeparator() { return '/'; }

bool createFolders (const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories (path, error);
    return std::filesystem::is_directory (path, error);
}

std::FILE* openFile (const char* path, const char* mode) { return std::fopen (path, mode); }

void pinThisModule()
{
    // Loading the module once more with RTLD_NODELETE marks it never to be unloaded.
    Dl_info self {};
    if (dladdr (reinterpret_cast<void*> (&pinThisModule), &self) != 0 && self.dli_fname != nullptr)
        dlopen (self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

unsigned long currentProcessId() { return static_cast<unsigned long> (getpid()); }

unsigned long currentThreadId() { return static_cast<unsigned long> (capture::rawThreadId()); }

bool hasThreadEnded (unsigned long threadId)
{
    // An ended thread's entry may outlive its join for a moment, as a zombie or dead task.
    const std::string statPath = "/proc/self/task/" + std::to_string (threadId) + "/stat";
    std::FILE* stat = std::fopen (statPath.c_str(), "r");
    if (stat == nullptr)
        return true;

    char line[512] {};
    const bool read = std::fgets (line, sizeof line, stat) != nullptr;
    std::fclose (stat);

    const char* afterName = std::strrchr (line, ')');
    if (! read || afterName == nullptr || afterName[1] == '\0')
        return true;

    const char state = afterName[2];
    return state == 'Z' || state == 'X' || state == 'x';
}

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
// Capturing other threads' stacks, on the processors whose registers the capture knows
// (dara_Registers_linux.cpp). On others it is left off: a freeze report says so instead of
// listing stacks.
#if DARA_CAPTURES_THREADS
//
// A thread cannot be suspended from outside without ptrace, so the capturing thread sends
// it a real-time signal instead. The handler, running on the target thread, does only what
// is safe in a signal handler: it copies the interrupted registers and the raw bytes of the
// stack into a single shared slot (a plain copy and a system call or a few, no allocation,
// no lock, no unwinder) and returns. The target is thus interrupted only for the copy, like a
// suspend-read-resume on Windows; everything else (finding the frames, naming them) happens
// afterwards on the capturing thread, from the copy.
namespace capture
{
namespace
{
    constexpr unsigned int captureTimeoutMs = 250;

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
        Registers registers;
        StackMemory memory;
        unsigned char stackBytes[stackCopyCapacity];
    };

    // Sorted as the kernel lists them; filled by the capturing thread, read by handlers.
    struct ReadableRanges
    {
        std::uint64_t start[maxReadableRanges];
        std::uint64_t end[maxReadableRanges];
        bool executable[maxReadableRanges];
        int count = 0;
    };

    CaptureSlot captureSlot;
    ReadableRanges readableRanges;

    // Serialises whole captures: the slot and the ranges serve one capturing thread at a time.
    std::recursive_mutex captureLock;

    struct sigaction actionBeforeUs {};
    int captureSignal = 0;              // 0 while no handler of ours is installed
    bool captureBroken = false;         // a handler never finished; the slot cannot be reused
    std::atomic<int> handlersRunning { 0 };

    static_assert (std::atomic<long>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
                   "the signal handler may only use lock-free atomics");

    //==============================================================================
    // Copies of memory that may be gone by now fail instead of faulting. process_vm_readv on
    // the process itself does that in one call; where it is refused (system-call filters of
    // sandboxes) or missing (user-mode emulators), the bytes go through a pipe instead, whose
    // write() fails the same way on an unreadable address. Both are signal-safe; the way is
    // chosen, and the pipe made, before any handler needs them.
    enum class CopyRoute
    {
        untried,
        vmRead,
        pipe,
        none
    };

    std::atomic<CopyRoute> copyRoute { CopyRoute::untried }; // set before the pipe is used
    int copyPipe[2] { -1, -1 };

    static_assert (std::atomic<CopyRoute>::is_always_lock_free);

    std::size_t copyByVmRead (std::uint64_t address, void* destination, std::size_t size)
    {
        iovec local { destination, size };
        iovec remote { reinterpret_cast<void*> (address), size };
        const auto copied = process_vm_readv (getpid(), &local, 1, &remote, 1, 0);
        return copied > 0 ? static_cast<std::size_t> (copied) : 0;
    }

    // The pipe starts and ends every call empty: a chunk goes in and straight out again.
    std::size_t copyByPipe (std::uint64_t address, void* destination, std::size_t size)
    {
        constexpr std::size_t chunk = 65536; // a pipe's usual capacity; a smaller one takes less per write
        auto* to = static_cast<unsigned char*> (destination);
        std::size_t copied = 0;

        while (copied < size)
        {
            const auto wanted = std::min (chunk, size - copied);
            const auto in = write (copyPipe[1], reinterpret_cast<const void*> (address + copied), wanted);
            if (in <= 0)
                break;

            for (ssize_t out = 0; out < in;)
            {
                const auto got = read (copyPipe[0], to + copied + out, static_cast<std::size_t> (in - out));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return copied;
                out += got;
            }

            copied += static_cast<std::size_t> (in);
        }

        return copied;
    }

    // Called with the capture held, never in a handler.
    void chooseCopyRoute()
    {
        if (copyRoute != CopyRoute::untried)
            return;

        std::uint64_t probe = 1, copy = 0;
        if (copyByVmRead (reinterpret_cast<std::uint64_t> (&probe), &copy, sizeof copy) == sizeof copy && copy == probe)
            copyRoute = CopyRoute::vmRead;
        else if (pipe2 (copyPipe, O_CLOEXEC | O_NONBLOCK) == 0)
            copyRoute = CopyRoute::pipe;
        else
            copyRoute = CopyRoute::none;
    }

    void forgetCopyRoute()
    {
        if (copyRoute == CopyRoute::pipe)
        {
            close (copyPipe[0]);
            close (copyPipe[1]);
            copyPipe[0] = copyPipe[1] = -1;
        }

        copyRoute = CopyRoute::untried;
    }

    // How many bytes from `address` on could be copied. Signal-safe.
    std::size_t copyMemory (std::uint64_t address, void* destination, std::size_t size)
    {
        switch (copyRoute)
        {
            case CopyRoute::vmRead: return copyByVmRead (address, destination, size);
            case CopyRoute::pipe:   return copyByPipe (address, destination, size);
            default:                return 0;
        }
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

        const auto lowest = stackPointer - std::min (Registers::redZoneBytes, stackPointer - readableRanges.start[range]);
        const auto size = std::min<std::uint64_t> (readableRanges.end[range] - lowest, stackCopyCapacity);

        memory.start = lowest;
        memory.size = copyMemory (lowest, captureSlot.stackBytes, size);
    }

    void onCaptureSignal (int, siginfo_t*, void* userContext)
    {
        handlersRunning.fetch_add (1);
        const int savedErrno = errno;
        long expected = rawThreadId();

        if (captureSlot.state.compare_exchange_strong (expected, capturing))
        {
            recordRegisters (userContext, captureSlot.registers);
            copyInterruptedStack (captureSlot.registers.stackPointer());
            captureSlot.state.store (done);
        }

        errno = savedErrno;
        handlersRunning.fetch_sub (1);
    }

    bool isOurHandlerInstalled()
    {
        struct sigaction current {};
        return captureSignal != 0 && sigaction (captureSignal, nullptr, &current) == 0
            && (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == onCaptureSignal;
    }

    // Takes a real-time signal nobody else handles, so that a host's own handlers stay
    // untouched. Before every capture the signal is checked to still be ours: a host that has
    // taken it over since keeps it, and another free one is looked for. Returns false when
    // every candidate is taken.
    bool installCaptureHandler()
    {
        if (isOurHandlerInstalled())
            return true;

        captureSignal = 0;

        for (int candidate = SIGRTMAX - 2; candidate > SIGRTMIN + 2; --candidate)
        {
            struct sigaction existing {};
            if (sigaction (candidate, nullptr, &existing) != 0 || existing.sa_handler != SIG_DFL)
                continue;

            struct sigaction handler {};
            handler.sa_sigaction = onCaptureSignal;
            handler.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset (&handler.sa_mask);

            if (sigaction (candidate, &handler, &actionBeforeUs) == 0)
            {
                captureSignal = candidate;
                return true;
            }
        }

        return false;
    }

    bool waitUntil (const std::function<bool()>& condition, unsigned int timeoutMs)
    {
        const auto deadline = tickCountMs() + timeoutMs;

        while (! condition())
        {
            if (tickCountMs() >= deadline)
                return false;

            const timespec pause { 0, 1000000 };
            nanosleep (&pause, nullptr);
        }

        return true;
    }

    bool waitForSlotState (long wanted, unsigned int timeoutMs)
    {
        return waitUntil ([wanted] { return captureSlot.state.load() == wanted; }, timeoutMs);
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

std::unique_lock<std::recursive_mutex> holdCapture() { return std::unique_lock<std::recursive_mutex> (captureLock); }

bool captureThread (long threadId, Registers& registers, StackMemory& memory)
{
    const auto hold = holdCapture();

    if (captureBroken || ! installCaptureHandler() || blocksCaptureSignal (threadId))
        return false;

    chooseCopyRoute();

    captureSlot.state.store (threadId);

    // A signal to the calling thread itself is handled before tgkill returns.
    const bool answered =
        syscall (SYS_tgkill, static_cast<long> (getpid()), threadId, captureSignal) == 0
            ? (waitForSlotState (done, captureTimeoutMs) || abandonRequest (threadId))
            : abandonRequest (threadId);

    if (answered)
    {
        registers = captureSlot.registers;
        memory = captureSlot.memory;
        captureSlot.state.store (idle);
    }

    return answered;
}

int currentCaptureSignal()
{
    const auto hold = holdCapture();
    return captureSignal;
}

bool releaseCaptureSignal()
{
    const auto hold = holdCapture();

    if (captureSignal == 0)
    {
        forgetCopyRoute();
        return true;
    }

    const int signal = captureSignal;
    const bool ours = isOurHandlerInstalled();
    captureSignal = 0;

    // A signal taken over by someone else stays theirs.
    if (! ours)
        return true;

    // Ignoring a signal discards every pending delivery of it, on every thread: a request
    // that a thread never answered cannot arrive after the module has gone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    sigaction (signal, &ignore, nullptr);

    const bool handlersDone = waitUntil ([] { return handlersRunning.load() == 0; }, captureTimeoutMs);
    sigaction (signal, &actionBeforeUs, nullptr);
    if (handlersDone)
        forgetCopyRoute();
    return handlersDone;
}

bool isCaptureHandlerInstalled()
{
    const auto hold = holdCapture();
    return isOurHandlerInstalled();
}

void refreshReadableRanges()
{
    const auto hold = holdCapture();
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
            readableRanges.executable[readableRanges.count] = permissions[2] == 'x';
            ++readableRanges.count;
        }
    }

    std::fclose (maps);
}

bool isExecutableAddress (std::uint64_t address)
{
    const int range = rangeHolding (address);
    return range >= 0 && readableRanges.executable[range];
}

bool readOwnMemory (std::uint64_t address, void* destination, std::size_t size)
{
    const auto hold = holdCapture();
    chooseCopyRoute();
    return copyMemory (address, destination, size) == size;
}

int scanForReturnAddresses (const StackMemory& memory, std::uint64_t stackPointer, std::uint64_t* addresses, int capacity)
{
    int count = 0;
    if (memory.size == 0 || stackPointer < memory.start)
        return count;

    for (auto offset = (stackPointer - memory.start + 7) & ~std::uint64_t { 7 };
         offset + 8 <= memory.size && count < capacity; offset += 8)
    {
        std::uint64_t value = 0;
        std::memcpy (&value, memory.bytes + offset, sizeof value);

        if (isExecutableAddress (value) && followsACall (value))
            addresses[count++] = value;
    }

    return count;
}
} // namespace capture

struct ThreadSnapshot
{
    capture::Registers registers;
    capture::StackMemory memory;
};

namespace
{
    // A return address is named by the call just before it: the address itself may already
    // lie in the next function when the call was the last instruction of its own.
    void visitFrame (const unwind::Frame& found, FrameVisitor visit, void* user)
    {
        const auto lookupAddress = found.isReturnAddress ? found.address - 1 : found.address;
        const auto symbol = symbols::resolve (lookupAddress);

        StackFrame frame;
        frame.programCounter = found.address;
        frame.scanned = found.scanned;
        if (! symbol.moduleName.empty())
            frame.moduleName = symbol.moduleName.c_str();
        if (! symbol.name.empty())
        {
            frame.symbolName = symbol.name.c_str();
            frame.displacement = symbol.displacement + (found.address - lookupAddress);
        }

        visit (user, frame);
    }
} // namespace

// Called before the first capture, with every thread running: loading the library and the
// module list takes the dynamic linker's lock, which no thread may be stopped holding. The
// names themselves are looked up in walkStack, after the captured thread has run on.
void initialiseSymbols()
{
    symbols::load();
}

bool canUnwindStacks() { return unwind::canUnwind(); }

bool forEachOtherThread (ThreadVisitor visit, void* user)
{
    const auto hold = capture::holdCapture();
    capture::refreshReadableRanges();

    return capture::forEachOtherThreadId ([&] (long threadId)
    {
        ThreadSnapshot snapshot;
        if (! capture::captureThread (threadId, snapshot.registers, snapshot.memory))
            return;

        CapturedThread thread;
        thread.threadId = static_cast<unsigned long> (threadId);
        thread.snapshot = &snapshot;
        visit (user, thread);
    });
}

// The frames come from the copy: see dara_StackUnwind_linux.h for how they are found.
void walkStack (const CapturedThread& thread, int maxFrames, FrameVisitor visit, void* user)
{
    constexpr int capacity = 256;
    unwind::Frame frames[capacity];
    const int count = unwind::walk (static_cast<long> (thread.threadId), thread.snapshot->registers,
                                    thread.snapshot->memory, frames, std::min (maxFrames, capacity));

    for (int i = 0; i < count; ++i)
        visitFrame (frames[i], visit, user);
}

bool releaseThreadCapture() { return capture::releaseCaptureSignal(); }

bool canCaptureThreads() { return true; }

#else

long capture::rawThreadId() { return syscall (SYS_gettid); }

bool canCaptureThreads() { return false; }
bool canUnwindStacks() { return false; }
void initialiseSymbols() {}
bool forEachOtherThread (ThreadVisitor, void*) { return false; }
void walkStack (const CapturedThread&, int, FrameVisitor, void*) {}
bool releaseThreadCapture() { return true; }

#endif
} // namespace dara::platform
