/*
 * Counts, per thread, the heap allocations, write calls and mutex locks made between a
 * HostAllocationCounter's construction and destruction. On Linux it does this by defining malloc,
 * calloc, realloc, write and pthread_mutex_lock itself and forwarding each to the C library's own.
 * The flags and totals are thread_local, so only the calls of the thread that built the counter
 * are counted. Each counted lock also keeps a short backtrace, merged with identical ones, which
 * describeLocks turns into module, offset and symbol lines read through nm. On other platforms
 * every query returns zero or empty, and isAvailable returns false.
 */
#include "HostAllocationCounter.h"

#if defined(__linux__)

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <iterator>

// The host program exports its own malloc family, write and pthread_mutex_lock, so the loaded
// module's calls land here as well. Each forwards to the C library's own.
extern "C"
{
    // The glibc names behind malloc are declared by hand, so the overrides below reach the real
    // allocator without looking anything up.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
}

namespace
{
    // A lock from a ninth distinct stack still adds to mutexLocks but is not recorded.
    constexpr int framesPerStack = 10;
    constexpr size_t maxStacks = 8;

    struct LockStack
    {
        std::array<void*, framesPerStack> frames {};
        int depth = 0;
        std::size_t count = 0;
    };

    // Only the constructor and describeLocks switch this; while it is false, every override just
    // forwards.
    thread_local bool counting = false;
    thread_local bool inside = false; // our own bookkeeping is not counted
    thread_local std::size_t allocations = 0;
    thread_local std::size_t fileWrites = 0;
    thread_local std::size_t mutexLocks = 0;
    thread_local std::array<LockStack, maxStacks> lockStacks;

    using WriteFunction = ssize_t (*) (int, const void*, size_t);
    using LockFunction = int (*) (pthread_mutex_t*);

    template <typename Function>
    Function next (const char* name)
    {
        // RTLD_NEXT skips this program's definition and finds the C library's, so write and
        // pthread_mutex_lock do not call themselves.
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    // Looked up before any test runs, and backtrace's unwinder loaded, so neither happens
    // inside a counted call.
    struct Preparation
    {
        Preparation()
        {
            realWrite = next<WriteFunction> ("write");
            realLock = next<LockFunction> ("pthread_mutex_lock");
            void* frames[2];
            backtrace (frames, 2);
        }
        WriteFunction realWrite = nullptr;
        LockFunction realLock = nullptr;
    };

    Preparation& preparation()
    {
        static Preparation p;
        return p;
    }

    // A reference at namespace scope, so the lookups run during static initialisation, before any
    // test.
    const Preparation& preparedAtStart = preparation();

    void note()
    {
        if (counting && ! inside)
            ++allocations;
    }

    void rememberLockStack()
    {
        // Set first, so that any lock or allocation made by backtrace or the copying is neither
        // counted nor recorded again.
        inside = true;
        LockStack stack;
        stack.depth = backtrace (stack.frames.data(), framesPerStack);
        // Slots fill in order, so the first empty one ends the search. Example: stacks A, B, A
        // leave A counted 2 and B counted 1.
        for (auto& known : lockStacks)
        {
            if (known.count == 0)
            {
                known = stack;
                known.count = 1;
                break;
            }
            if (known.depth == stack.depth && known.frames == stack.frames)
            {
                ++known.count;
                break;
            }
        }
        inside = false;
    }

    /** A binary's functions by address, from its full symbol table (a module exports only
        its entry points, so the dynamic symbols name nothing inside it). */
    using SymbolTable = std::map<unsigned long, std::string>;

    const SymbolTable& symbolsOf (const std::string& file)
    {
        static std::map<std::string, SymbolTable> tables;
        auto [entry, isNew] = tables.try_emplace (file);
        if (! isNew)
            return entry->second;

        // Each file goes through nm once and is cached, even when popen fails and its table stays
        // empty.
        const auto command = "nm -C --defined-only '" + file + "' 2>/dev/null";
        if (auto* pipe = popen (command.c_str(), "r"))
        {
            char line[4096];
            while (std::fgets (line, sizeof line, pipe) != nullptr)
            {
                unsigned long address = 0;
                char type = 0;
                int consumed = 0;
                // Only text and weak symbols are kept, keyed by address; %n marks where the
                // demangled name starts.
                if (std::sscanf (line, "%lx %c %n", &address, &type, &consumed) >= 2 && (type == 't' || type == 'T' || type == 'W' || type == 'w'))
                    entry->second[address] = std::string (line + consumed, std::strcspn (line + consumed, "\n"));
            }
            pclose (pipe);
        }
        return entry->second;
    }

    std::string describeFrame (void* address)
    {
        Dl_info info {};
        if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
            return "    ?";

        // The offset within the module, which is what nm's addresses are compared against.
        const auto offset = static_cast<unsigned long> (static_cast<char*> (address) - static_cast<char*> (info.dli_fbase));
        const char* file = std::strrchr (info.dli_fname, '/');
        std::string line = "    " + std::string (file != nullptr ? file + 1 : info.dli_fname);
        char number[32];
        std::snprintf (number, sizeof number, " +0x%lx", offset);
        line += number;

        const auto& symbols = symbolsOf (info.dli_fname);
        // upper_bound gives the first symbol past the offset, and the one before it is the nearest
        // at or below. For example, 0x1234 between symbols at 0x1200 and 0x1300 names the one at
        // 0x1200.
        if (auto after = symbols.upper_bound (offset); after != symbols.begin())
            line += "  " + std::prev (after)->second;
        return line;
    }
}

extern "C"
{
    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        note();
        return __libc_realloc (p, size);
    }

    ssize_t write (int fd, const void* data, size_t size)
    {
        if (counting && ! inside)
            ++fileWrites;
        // Going through preparation() means a write made before static initialisation still
        // constructs the lookups first.
        return preparation().realWrite (fd, data, size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (counting && ! inside)
        {
            ++mutexLocks;
            rememberLockStack();
        }
        return preparation().realLock (mutex);
    }
}

namespace dara::test
{
bool HostAllocationCounter::isAvailable() { return true; }

HostAllocationCounter::HostAllocationCounter()
{
    // Resets this thread's totals and stacks, so each new counter starts from zero.
    allocations = fileWrites = mutexLocks = 0;
    lockStacks = {};
    counting = true;
}

HostAllocationCounter::~HostAllocationCounter() { counting = false; }
std::size_t HostAllocationCounter::count() const { return allocations; }
std::size_t HostAllocationCounter::writes() const { return fileWrites; }
std::size_t HostAllocationCounter::locks() const { return mutexLocks; }

std::string HostAllocationCounter::describeLocks() const
{
    // Paused while describing, since nm, popen and the string building would otherwise add to the
    // totals, then restored.
    const bool wasCounting = counting;
    counting = false;
    std::string text;
    for (const auto& stack : lockStacks)
    {
        if (stack.count == 0)
            break;
        text += std::to_string (stack.count) + " locks from:\n";
        // The first frame is the bookkeeping.
        for (int i = 1; i < stack.depth; ++i)
            text += describeFrame (stack.frames[(size_t) i]) + "\n";
    }
    counting = wasCounting;
    return text;
}
} // namespace dara::test

#else

// A Windows module carries its own C run-time: its calls cannot be seen from here.
namespace dara::test
{
// The stubs report nothing, so callers check isAvailable before trusting a zero.
bool HostAllocationCounter::isAvailable() { return false; }
HostAllocationCounter::HostAllocationCounter() = default;
HostAllocationCounter::~HostAllocationCounter() = default;
std::size_t HostAllocationCounter::count() const { return 0; }
std::size_t HostAllocationCounter::writes() const { return 0; }
std::size_t HostAllocationCounter::locks() const { return 0; }
std::string HostAllocationCounter::describeLocks() const { return {}; }
} // namespace dara::test

#endif
