// The Linux stack listings: frames found through the modules' unwind tables, exactly the ones
// a thread is in, and the return-address scan only behind code that has no table.

#include "DiagnosticsTestSupport.h"
#include "ParkedCallChain.h"
#include "dara_ThreadCapture_linux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace dara::test
{
#if defined (__has_feature)
 #if __has_feature (thread_sanitizer) || __has_feature (address_sanitizer)
  #define DARA_SANITIZED_BY_CLANG 1
 #endif
#endif
#ifndef DARA_SANITIZED_BY_CLANG
 #define DARA_SANITIZED_BY_CLANG 0
#endif
#if defined (__SANITIZE_THREAD__) || defined (__SANITIZE_ADDRESS__) || DARA_SANITIZED_BY_CLANG
 #define DARA_SANITIZED 1
#else
 #define DARA_SANITIZED 0
#endif

namespace
{
    struct ListedFrame
    {
        std::string function; // without parameters; empty when unnamed
        std::string module;
        bool scanned = false;
    };

    std::vector<ListedFrame> listingOf (unsigned long threadId)
    {
        struct Search
        {
            unsigned long wanted;
            std::vector<ListedFrame> frames;
        } search { threadId, {} };

        platform::forEachOtherThread ([] (void* user, const platform::CapturedThread& thread)
        {
            auto& s = *static_cast<Search*> (user);
            if (thread.threadId != s.wanted)
                return;

            platform::walkStack (thread, Diagnostics::maxFramesPerThread, [] (void* frames, const platform::StackFrame& frame)
            {
                static_cast<std::vector<ListedFrame>*> (frames)->push_back (
                    { functionNameOf (frame.symbolName != nullptr ? frame.symbolName : ""), frame.moduleName, frame.scanned });
            }, &s.frames);
        }, &search);

        return search.frames;
    }

    std::string programFileName()
    {
        char path[4096] {};
        if (readlink ("/proc/self/exe", path, sizeof path - 1) <= 0)
            return {};
        const char* slash = std::strrchr (path, '/');
        return slash != nullptr ? slash + 1 : path;
    }

    std::vector<std::string> functionsOf (std::vector<ListedFrame>::const_iterator begin, std::vector<ListedFrame>::const_iterator end)
    {
        std::vector<std::string> functions;
        std::transform (begin, end, std::back_inserter (functions), [] (const ListedFrame& f) { return f.function; });
        return functions;
    }

    std::vector<std::string> modulesOf (std::vector<ListedFrame>::const_iterator begin, std::vector<ListedFrame>::const_iterator end)
    {
        std::vector<std::string> modules;
        std::transform (begin, end, std::back_inserter (modules), [] (const ListedFrame& f) { return f.module; });
        return modules;
    }

    // What a scan of the thread's copied stack takes for return addresses, named by the
    // dynamic symbols (the test program exports its functions).
    std::vector<std::string> scannedSymbolsOf (unsigned long threadId)
    {
        namespace capture = platform::capture;
        std::uint64_t addresses[256] {};
        int count = 0;
        {
            const auto hold = capture::holdCapture();
            capture::refreshReadableRanges();
            capture::Registers registers;
            capture::StackMemory memory;
            if (capture::captureThread (static_cast<long> (threadId), registers, memory))
                count = capture::scanForReturnAddresses (memory, registers.stackPointer(), addresses, 256);
        }

        std::vector<std::string> symbols;
        for (int i = 0; i < count; ++i)
        {
            Dl_info info {};
            const bool named = dladdr (reinterpret_cast<void*> (addresses[i] - 1), &info) != 0 && info.dli_sname != nullptr;
            symbols.push_back (named ? info.dli_sname : "");
        }
        return symbols;
    }

    bool anyContains (const std::vector<std::string>& texts, const char* part)
    {
        return std::any_of (texts.begin(), texts.end(), [part] (const std::string& t) { return t.find (part) != std::string::npos; });
    }

    /** The sanitizers' instrumentation runs code after every call (so a tail call is no
        longer one, and frames change shape) and puts their interceptors' frames on the stack:
        the chains these tests hold the listing to exist in the builds users run. */
    constexpr bool sanitizerBuild = DARA_SANITIZED != 0;
    constexpr const char* sanitizerChangesTheChain = "the chain's shape is the optimised build's; a sanitizer build changes it";

    class StackUnwindTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            platform::initialiseSymbols();
            ASSERT_TRUE (platform::canUnwindStacks()) << "libdw is not installed (tools/setup installs it)";
        }
    };
} // namespace

TEST_F (StackUnwindTest, ParkedThreadIsListedAlongExactlyItsCallChain)
{
    if (sanitizerBuild)
        GTEST_SKIP() << sanitizerChangesTheChain;
    ParkedChainThread parked;
    ASSERT_NE (parked.threadId(), 0u);

    // The trap is set: a scan of this stack finds return addresses of calls long returned.
    ASSERT_TRUE (anyContains (scannedSymbolsOf (parked.threadId()), "parkedChainLeaveStaleReturns"));

    const auto frames = listingOf (parked.threadId());
    const auto program = programFileName();
    const auto isOurs = [&] (const ListedFrame& f) { return f.module == program; };
    const auto firstOurs = std::find_if (frames.begin(), frames.end(), isOurs);
    const auto chainEnd = firstOurs + std::min<std::ptrdiff_t> (frames.end() - firstOurs, parkedChainFunctions().size());
    ASSERT_NE (firstOurs, frames.end());

    // The sleep in the C library (unless the capture came between two sleeps), then the
    // chain, then the C library's start of the thread: no tail-calling hop, no stale frame,
    // nothing left out.
    EXPECT_EQ (functionsOf (firstOurs, chainEnd), parkedChainFunctions());
    EXPECT_EQ (modulesOf (frames.begin(), firstOurs), std::vector<std::string> (firstOurs - frames.begin(), "libc.so.6"));
    EXPECT_EQ (modulesOf (chainEnd, frames.end()), std::vector<std::string> (frames.end() - chainEnd, "libc.so.6"));
    EXPECT_NE (chainEnd, frames.end()) << "the thread's start in the C library comes last";
    EXPECT_FALSE (std::any_of (frames.begin(), frames.end(), [] (const ListedFrame& f) { return f.scanned; }));
}

TEST_F (StackUnwindTest, CallersOfCodeWithoutUnwindTableAreFoundByTheScanAndMarkedSo)
{
    if (sanitizerBuild)
        GTEST_SKIP() << sanitizerChangesTheChain;
    ParkedChainThread parked (parkedBehindCodeWithoutUnwindTableEntry);
    ASSERT_NE (parked.threadId(), 0u);

    const auto frames = listingOf (parked.threadId());
    const auto functions = functionsOf (frames.begin(), frames.end());
    const auto withoutTable = std::find (functions.begin(), functions.end(), "parkedWithoutUnwindTable");
    ASSERT_NE (withoutTable, functions.end());
    ASSERT_NE (withoutTable, functions.begin());
    ASSERT_NE (withoutTable + 1, functions.end());
    const auto at = withoutTable - functions.begin();

    // Up to the code without a table every frame is exact: its own frame was found through
    // the table of the function it called.
    EXPECT_EQ (*(withoutTable - 1), "parkedChainInner");
    EXPECT_TRUE (std::none_of (frames.begin(), frames.begin() + at + 1, [] (const ListedFrame& f) { return f.scanned; }));

    // Beyond it the scan takes over, and says so.
    EXPECT_EQ (*(withoutTable + 1), "parkedBehindCodeWithoutUnwindTable");
    EXPECT_TRUE (std::all_of (frames.begin() + at + 1, frames.end(), [] (const ListedFrame& f) { return f.scanned; }));
    EXPECT_NE (std::find (withoutTable + 1, functions.end(), "parkedBehindCodeWithoutUnwindTableEntry"), functions.end());
}
} // namespace dara::test
