// The Linux process dump: a minidump that carries every thread's registers and stack and
// the loaded modules, and that a debugger opens after the fact.

#include "DiagnosticsTestSupport.h"
#include "ParkedCallChain.h"
#include "dara_MinidumpFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

// Outside any namespace and exported, so that both the dump's readers and dladdr name it.
__attribute__ ((noinline)) void diagDumpTestParkedWorker (const std::atomic<bool>& release,
                                                          std::atomic<unsigned long>& threadId)
{
    // The id is stored before the loop so the test can pick this thread's entry out of the dump's
    // thread list.
    threadId = dara::platform::currentThreadId();
    while (! release)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    asm volatile ("" ::: "memory"); // keeps the loop's frame from becoming a tail call
}

namespace dara::test
{
namespace
{
    namespace md = platform::minidump;

    // The thread context of the processor the test runs on.
#if defined(__x86_64__)
    using Context = md::ContextAmd64;
    // The architecture id, the context flag that marks the control registers valid, and the stack
    // pointer field all follow the processor the test is built for, so the checks below read the
    // right context layout.
    constexpr auto thisProcessor = md::processorArchitectureAmd64;
    constexpr auto controlRegistersValid = md::contextControl;
    std::uint64_t stackPointerOf (const Context& context) { return context.rsp; }
#else
    using Context = md::ContextArm64;
    constexpr auto thisProcessor = md::processorArchitectureArm64;
    constexpr auto controlRegistersValid = md::contextArm64Control;
    std::uint64_t stackPointerOf (const Context& context) { return context.sp; }
#endif

    // A thread parked in a named function while the dump is taken.
    struct ParkedWorker : WaitingThread
    {
        // The lambda only forwards to the exported free function, so the parked frame carries a
        // symbol that dladdr and lldb can both name.
        ParkedWorker() : WaitingThread ([] (const auto& release, auto& threadId) { diagDumpTestParkedWorker (release, threadId); }) {}
    };

    // Reads the records of a dump file, checking that each lies inside the file.
    class DumpReader
    {
    public:
        explicit DumpReader (std::string fileBytes) : bytes (std::move (fileBytes)) {}

        // An out-of-range read records a failure but still returns a zero-filled record, so the
        // test goes on and reports later mismatches too.
        template <typename Record>
        Record at (std::uint64_t rva) const
        {
            Record record {};
            if (rva + sizeof record > bytes.size())
                ADD_FAILURE() << "record at " << rva << " runs past the end of the file";
            else
                std::memcpy (&record, bytes.data() + rva, sizeof record);
            return record;
        }

        // Walks the directory entries from streamDirectoryRva, each sizeof(md::Directory) apart;
        // the first entry of the wanted type wins, and a default descriptor comes back when none
        // matches.
        md::LocationDescriptor stream (std::uint32_t type) const
        {
            const auto header = at<md::Header> (0);
            for (std::uint32_t i = 0; i < header.numberOfStreams; ++i)
            {
                const auto entry = at<md::Directory> (header.streamDirectoryRva + i * sizeof (md::Directory));
                if (entry.streamType == type)
                    return entry.location;
            }
            return {};
        }

        // A list stream is a 4-byte count followed by packed records: with 48-byte records, a
        // count of 3 needs a dataSize of 4 + 144 = 148.
        template <typename Record>
        std::vector<Record> list (std::uint32_t type) const
        {
            const auto location = stream (type);
            const auto count = at<std::uint32_t> (location.rva);
            EXPECT_EQ (location.dataSize, 4 + count * sizeof (Record)) << "stream " << type;

            std::vector<Record> records;
            for (std::uint32_t i = 0; i < count; ++i)
                records.push_back (at<Record> (location.rva + 4 + i * sizeof (Record)));
            return records;
        }

        // The prefix is the name's length in bytes of UTF-16, so a prefix of 10 gives 5 code
        // units; each unit is cut to one char, so only ASCII names compare correctly.
        std::string string (std::uint32_t rva) const
        {
            const auto length = at<std::uint32_t> (rva);
            std::string ascii;
            for (std::uint32_t i = 0; i < length / 2; ++i)
                ascii += static_cast<char> (at<char16_t> (rva + 4 + i * 2));
            return ascii;
        }

        std::string bytes;
    };

    // The path is returned even when writing fails; the failure is only recorded.
    std::string writeDumpOf (const ScratchFolder& scratch)
    {
        const auto path = (scratch.path / "process.dmp").string();
        EXPECT_TRUE (platform::writeProcessDump (path.c_str()));
        return path;
    }

    bool holds (const md::MemoryDescriptor& memory, std::uint64_t address)
    {
        // Half-open range: the first byte past the copy is not held.
        return address >= memory.startOfMemoryRange && address < memory.startOfMemoryRange + memory.memory.dataSize;
    }

    bool isReturnIntoParkedWorker (std::uint64_t value)
    {
        Dl_info info {};
        // A substring match also finds the name when it is mangled; excluding the function's own
        // start leaves only addresses inside it, where a return lands after a call.
        return dladdr (reinterpret_cast<void*> (value), &info) != 0 && info.dli_sname != nullptr
            && std::strstr (info.dli_sname, "diagDumpTestParkedWorker") != nullptr
            && value != reinterpret_cast<std::uint64_t> (info.dli_saddr);
    }
} // namespace

TEST (ProcessDumpTest, DumpIsAMinidumpWithEveryThreadsRegistersStackAndTheLoadedModules)
{
    ScratchFolder scratch;
    // The worker must be parked before the dump is written so that its thread and stack are in it.
    ParkedWorker worker;
    const DumpReader dump (readFileBytes (writeDumpOf (scratch)));

    const auto header = dump.at<md::Header> (0);
    EXPECT_EQ (std::memcmp (dump.bytes.data(), "MDMP", 4), 0);
    // Only the low 16 bits hold the format version; the upper bits are not checked.
    EXPECT_EQ (header.version & 0xffff, md::formatVersion);

    const auto system = dump.at<md::SystemInfo> (dump.stream (md::systemInfoStream).rva);
    EXPECT_EQ (system.processorArchitecture, thisProcessor);
    EXPECT_EQ (system.platformId, md::platformIdLinux);

    // Each thread's context points into its own stack copy, and each copy is in the memory list.
    const auto threads = dump.list<md::Thread> (md::threadListStream);
    const auto memory = dump.list<md::MemoryDescriptor> (md::memoryListStream);
    // At least the writing thread and the parked worker.
    ASSERT_GE (threads.size(), 2u);
    EXPECT_EQ (threads.front().threadId, platform::currentThreadId()) << "the writing thread comes first";

    const md::Thread* parked = nullptr;
    for (const auto& thread : threads)
    {
        ASSERT_EQ (thread.threadContext.dataSize, sizeof (Context));
        const auto context = dump.at<Context> (thread.threadContext.rva);
        EXPECT_EQ (context.contextFlags & controlRegistersValid, controlRegistersValid);
        EXPECT_TRUE (holds (thread.stack, stackPointerOf (context))) << "thread " << thread.threadId;
        // The thread's stack must be the very memory-list entry (same start and same file offset),
        // not a second copy.
        EXPECT_TRUE (std::any_of (memory.begin(), memory.end(), [&] (const md::MemoryDescriptor& m)
                                  { return m.startOfMemoryRange == thread.stack.startOfMemoryRange && m.memory.rva == thread.stack.memory.rva; }));
        if (thread.threadId == worker.threadId)
            parked = &thread;
    }

    // The parked thread's stack copy holds the real stack: a return address into its function.
    ASSERT_NE (parked, nullptr);
    bool returnFound = false;
    // Reads 8-byte words from the start of the copy; the bound keeps the last word whole, and the
    // loop stops at the first hit.
    for (std::uint32_t at = 0; ! returnFound && at + 8 <= parked->stack.memory.dataSize; at += 8)
        returnFound = isReturnIntoParkedWorker (dump.at<std::uint64_t> (parked->stack.memory.rva + at));
    EXPECT_TRUE (returnFound);

    // The test program itself is a module that covers the parked function.
    char self[4096] {};
    // readlink does not terminate the string; the zeroed buffer and the size minus one leave a
    // final zero.
    ASSERT_GT (readlink ("/proc/self/exe", self, sizeof self - 1), 0);
    const auto function = reinterpret_cast<std::uint64_t> (&diagDumpTestParkedWorker);
    const auto modules = dump.list<md::Module> (md::moduleListStream);
    // Modules are named by full path, so the comparison is against the executable's resolved path.
    const auto program = std::find_if (modules.begin(), modules.end(), [&] (const md::Module& m) { return dump.string (m.moduleNameRva) == self; });
    ASSERT_NE (program, modules.end());
    EXPECT_GE (function, program->baseOfImage);
    EXPECT_LT (function, program->baseOfImage + program->sizeOfImage);
    // The first four bytes of the CodeView record are its signature.
    EXPECT_EQ (dump.at<std::uint32_t> (program->cvRecord.rva), md::codeViewElfBuildId);

    // A raw search of the whole file for the status line's "Pid:" field with this process's id.
    EXPECT_NE (dump.bytes.find ("Pid:\t" + std::to_string (getpid())), std::string::npos) << "the process status stream";
}

//==============================================================================
namespace
{
    std::string lldbProgram()
    {
        // The shell's `command -v` finds the first name on the PATH; an empty string means none
        // was found.
        for (const char* candidate : { "lldb", "lldb-14", "lldb-15", "lldb-16" })
            if (std::system ((std::string ("command -v ") + candidate + " >/dev/null 2>&1").c_str()) == 0)
                return candidate;
        return {};
    }

    std::string runCommand (const std::string& command)
    {
        std::string output;
        // stderr is merged into the output; if popen fails, the output stays empty.
        if (std::FILE* pipe = popen ((command + " 2>&1").c_str(), "r"))
        {
            char chunk[4096];
            // The loop ends when fread returns 0, at end of output or on error.
            while (const auto got = std::fread (chunk, 1, sizeof chunk, pipe))
                output.append (chunk, got);
            pclose (pipe);
        }
        return output;
    }

    std::string lldbShowingThreads (const std::string& lldb, const std::string& dumpPath)
    {
        // Batch mode with no init file keeps the user's lldb settings out of the output.
        return runCommand (lldb + " --batch --no-lldbinit --core '" + dumpPath + "' -o 'thread list' -o 'bt all'");
    }

    std::vector<std::string> linesOf (const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream stream (text);
        for (std::string line; std::getline (stream, line);)
            lines.push_back (line);
        return lines;
    }

    // The functions lldb's "bt all" names for the thread with `threadId`, innermost first:
    // "module`function(parameters) + offset" becomes "function".
    std::vector<std::string> lldbBacktraceOf (const std::string& output, unsigned long threadId)
    {
        const auto lines = linesOf (output);
        // The trailing comma keeps tid 12 from matching tid 123.
        const auto tid = "tid = " + std::to_string (threadId) + ",";
        const auto listed = std::find_if (lines.begin(), lines.end(), [&] (const std::string& l) { return l.find (tid) != std::string::npos; });
        if (listed == lines.end())
            return {};

        // From a listed line such as "thread #3: tid = 1234, ..." this takes "thread #3"; a later
        // line ending in that text opens the thread's backtrace.
        const auto numberAt = listed->find ("thread #");
        const auto header = listed->substr (numberAt, listed->find (':', numberAt) - numberAt);
        const auto isHeader = [&] (const std::string& l) { return l.size() >= header.size() && l.compare (l.size() - header.size(), header.size(), header) == 0; };

        std::vector<std::string> functions;
        // The condition advances before testing, so the header line itself is skipped and the walk
        // stops at the first line without "frame #".
        for (auto line = std::find_if (listed + 1, lines.end(), isHeader);
             line != lines.end() && ++line != lines.end() && line->find ("frame #") != std::string::npos;)
        {
            const auto named = line->find ('`');
            // A frame line without a backtick gives an empty name.
            const auto name = named == std::string::npos ? std::string() : line->substr (named + 1);
            functions.push_back (functionNameOf (name.substr (0, name.find (" + "))));
        }
        return functions;
    }
} // namespace

TEST (ProcessDumpLldbTest, LldbOpensTheDumpAndShowsTheParkedThreadInItsFunction)
{
    const auto lldb = lldbProgram();
    // A missing debugger skips the test rather than failing it.
    if (lldb.empty())
        GTEST_SKIP() << "lldb is not installed (tools/setup installs it)";

    ScratchFolder scratch;
    ParkedWorker worker;
    const auto path = writeDumpOf (scratch);

    const auto output = runCommand (lldb + " --batch --no-lldbinit --core '" + path
                                    + "' -o 'thread list' -o 'bt all' -o 'image list'");
    // Printed so a failing run's log shows what lldb said.
    std::cout << output;

    EXPECT_NE (output.find ("tid = " + std::to_string (platform::currentThreadId())), std::string::npos);
    EXPECT_NE (output.find ("tid = " + std::to_string (worker.threadId)), std::string::npos);
    // lldb names frames as "module`function", so this also requires the executable to be named
    // dara_diagnostics_tests.
    EXPECT_NE (output.find ("dara_diagnostics_tests`diagDumpTestParkedWorker"), std::string::npos);
    // Any error lldb reports, for example while loading the core, fails the test.
    EXPECT_EQ (output.find ("error:"), std::string::npos);
}

// The dump's registers and stack copies are all a debugger needs to follow the frames.
TEST (ProcessDumpLldbTest, LldbUnwindsTheParkedCallChainFromTheDump)
{
    const auto lldb = lldbProgram();
    if (lldb.empty())
        GTEST_SKIP() << "lldb is not installed (tools/setup installs it)";

    ScratchFolder scratch;
    ParkedChainThread parked;
    const auto output = lldbShowingThreads (lldb, writeDumpOf (scratch));

    auto backtrace = lldbBacktraceOf (output, parked.threadId());
    const auto& chain = parkedChainFunctions();
    // If the chain's first function is absent, chainStart is end and the slice below is empty,
    // which never equals the chain.
    const auto chainStart = std::find (backtrace.begin(), backtrace.end(), chain.front());
    // The slice is cut to what remains: with 2 frames left and a 4-function chain, only 2 are
    // compared, so a truncated backtrace shows as a mismatch.
    EXPECT_EQ (std::vector<std::string> (chainStart, chainStart + std::min<std::ptrdiff_t> (backtrace.end() - chainStart, chain.size())), chain)
        << output;
}
} // namespace dara::test
