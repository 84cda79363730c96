#pragma once

// The on-disk records of the minidump format, as far as our Linux dump writer uses them.
// Windows writes the same format with its own writer; debuggers on every platform read it.
// All numbers are little-endian and the records are packed to 4 bytes, exactly as laid out
// in the file: the static_asserts below pin every size and the offsets readers rely on.

#include <cstddef>
#include <cstdint>

namespace dara::platform::minidump
{
constexpr std::uint32_t signature = 0x504d444d; // "MDMP" read as a little-endian word
constexpr std::uint32_t formatVersion = 0xa793;  // the low word; the high word is the writer's own

// Stream types: the documented ones, and those of the Linux extension range that debuggers
// use to learn a Linux process's memory map and identity.
enum StreamType : std::uint32_t
{
    threadListStream = 3,
    moduleListStream = 4,
    memoryListStream = 5,
    systemInfoStream = 7,
    linuxProcStatusStream = 0x47670004, // text of /proc/<pid>/status
    linuxMapsStream = 0x47670009        // text of /proc/<pid>/maps
};

constexpr std::uint16_t processorArchitectureAmd64 = 9;
constexpr std::uint16_t processorArchitectureArm64 = 12;
constexpr std::uint32_t platformIdLinux = 0x8201;

// Which parts of a thread context are valid: the x64 tag plus control (rip, rsp, rbp,
// eflags, cs, ss), integer and floating-point registers.
constexpr std::uint32_t contextAmd64 = 0x00100000;
constexpr std::uint32_t contextControl = contextAmd64 | 0x1;
constexpr std::uint32_t contextInteger = contextAmd64 | 0x2;
constexpr std::uint32_t contextSegments = contextAmd64 | 0x4;
constexpr std::uint32_t contextFloatingPoint = contextAmd64 | 0x8;

// The same for the ARM64 context: control (sp, pc, fp, lr, cpsr), integer and
// floating-point registers.
constexpr std::uint32_t contextArm64 = 0x00400000;
constexpr std::uint32_t contextArm64Control = contextArm64 | 0x1;
constexpr std::uint32_t contextArm64Integer = contextArm64 | 0x2;
constexpr std::uint32_t contextArm64FloatingPoint = contextArm64 | 0x4;

// A code-view record naming an ELF module by its GNU build id, so that a debugger can tell
// whether the file it finds on disk is the one that was loaded.
constexpr std::uint32_t codeViewElfBuildId = 0x4270454c; // "LEpB"

#pragma pack(push, 4)

struct LocationDescriptor
{
    std::uint32_t dataSize = 0;
    std::uint32_t rva = 0; // offset from the start of the file
};

struct Header
{
    std::uint32_t signature = minidump::signature;
    std::uint32_t version = formatVersion;
    std::uint32_t numberOfStreams = 0;
    std::uint32_t streamDirectoryRva = 0;
    std::uint32_t checkSum = 0;
    std::uint32_t timeDateStamp = 0; // seconds since 1970, UTC
    std::uint64_t flags = 0;
};

struct Directory
{
    std::uint32_t streamType = 0;
    LocationDescriptor location;
};

struct MemoryDescriptor
{
    std::uint64_t startOfMemoryRange = 0;
    LocationDescriptor memory;
};

struct Thread
{
    std::uint32_t threadId = 0;
    std::uint32_t suspendCount = 0;
    std::uint32_t priorityClass = 0;
    std::uint32_t priority = 0;
    std::uint64_t teb = 0; // on Linux: the thread pointer (fs base), when known
    MemoryDescriptor stack;
    LocationDescriptor threadContext;
};

struct FixedFileInfo
{
    std::uint32_t words[13] {}; // version resource of a Windows module; zero on Linux
};

struct Module
{
    std::uint64_t baseOfImage = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t checkSum = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint32_t moduleNameRva = 0; // a length-prefixed UTF-16 string
    FixedFileInfo versionInfo;
    LocationDescriptor cvRecord;
    LocationDescriptor miscRecord;
    std::uint64_t reserved0 = 0;
    std::uint64_t reserved1 = 0;
};

struct SystemInfo
{
    std::uint16_t processorArchitecture = 0;
    std::uint16_t processorLevel = 0;    // cpu family
    std::uint16_t processorRevision = 0; // model << 8 | stepping
    std::uint8_t numberOfProcessors = 0;
    std::uint8_t productType = 0;
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = 0;
    std::uint32_t csdVersionRva = 0; // a string describing the system further
    std::uint16_t suiteMask = 0;
    std::uint16_t reserved2 = 0;
    std::uint32_t vendorId[3] {};    // cpuid leaf 0: ebx, edx, ecx
    std::uint32_t versionInformation = 0; // cpuid leaf 1: eax
    std::uint32_t featureInformation = 0; // cpuid leaf 1: edx
    std::uint32_t amdExtendedCpuFeatures = 0;
};

struct Uint128
{
    std::uint64_t low = 0;
    std::int64_t high = 0;
};

// The x64 thread context. The floating-point area is the 512-byte FXSAVE image, the layout
// the Linux kernel also hands a signal handler.
struct ContextAmd64
{
    std::uint64_t homes[6] {};
    std::uint32_t contextFlags = 0;
    std::uint32_t mxCsr = 0;
    std::uint16_t segCs = 0, segDs = 0, segEs = 0, segFs = 0, segGs = 0, segSs = 0;
    std::uint32_t eFlags = 0;
    std::uint64_t dr0 = 0, dr1 = 0, dr2 = 0, dr3 = 0, dr6 = 0, dr7 = 0;
    std::uint64_t rax = 0, rcx = 0, rdx = 0, rbx = 0, rsp = 0, rbp = 0, rsi = 0, rdi = 0;
    std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    std::uint64_t rip = 0;
    std::uint8_t fxsave[512] {};
    Uint128 vectorRegister[26] {};
    std::uint64_t vectorControl = 0;
    std::uint64_t debugControl = 0;
    std::uint64_t lastBranchToRip = 0, lastBranchFromRip = 0;
    std::uint64_t lastExceptionToRip = 0, lastExceptionFromRip = 0;
};

// The ARM64 thread context. The hardware breakpoint and watchpoint registers stay zero: a
// user-space capture cannot see them.
struct ContextArm64
{
    std::uint32_t contextFlags = 0;
    std::uint32_t cpsr = 0;
    std::uint64_t x[29] {}; // x0-x28
    std::uint64_t fp = 0, lr = 0, sp = 0, pc = 0;
    Uint128 v[32] {};
    std::uint32_t fpcr = 0, fpsr = 0;
    std::uint32_t bcr[8] {};
    std::uint64_t bvr[8] {};
    std::uint32_t wcr[2] {};
    std::uint64_t wvr[2] {};
};

#pragma pack(pop)

static_assert (sizeof (LocationDescriptor) == 8);
static_assert (sizeof (Header) == 32);
static_assert (sizeof (Directory) == 12);
static_assert (sizeof (MemoryDescriptor) == 16);
static_assert (sizeof (Thread) == 48);
static_assert (sizeof (Module) == 108);
static_assert (sizeof (SystemInfo) == 56);
static_assert (sizeof (ContextAmd64) == 1232);
static_assert (offsetof (ContextAmd64, contextFlags) == 0x30);
static_assert (offsetof (ContextAmd64, rax) == 0x78);
static_assert (offsetof (ContextAmd64, rip) == 0xf8);
static_assert (offsetof (ContextAmd64, fxsave) == 0x100);
static_assert (sizeof (ContextArm64) == 0x390);
static_assert (offsetof (ContextArm64, x) == 0x8);
static_assert (offsetof (ContextArm64, sp) == 0x100);
static_assert (offsetof (ContextArm64, pc) == 0x108);
static_assert (offsetof (ContextArm64, v) == 0x110);
static_assert (offsetof (ContextArm64, fpcr) == 0x310);
static_assert (offsetof (ContextArm64, bvr) == 0x338);
} // namespace dara::platform::minidump
