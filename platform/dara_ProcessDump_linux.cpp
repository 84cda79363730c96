// The Linux process dump: a minidump, the same format Windows writes, so that one set of
// tools opens the freeze dumps of both platforms. Linux has no writer for it, so this one
// builds the file itself from what the thread captures and /proc tell about the process:
//
//   system information     processor, kernel version, Linux as the platform
//   thread list            every thread (the writer's own included) with its registers as
//                          an x64 or ARM64 context and a copy of its stack
//   memory list            the same stack copies, which is where debuggers look up memory
//   module list            every ELF object the dynamic linker has loaded, with its GNU
//                          build id when it has one
//   Linux status and maps  the text of /proc/self/status and /proc/self/maps
//
// A module's code is not copied: the debugger reads it from the file named in the module
// list, which the build id lets it verify.

#include "dara_ThreadCapture_linux.h"

#if DARA_CAPTURES_THREADS

#include "dara_MinidumpFormat.h"
#include "dara_Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__)
 #include <cpuid.h>
#endif

namespace dara::platform
{
namespace
{
    namespace md = minidump;

    // The file as it grows: every piece is appended at an 8-byte boundary and found again
    // by its offset, so that the header and directory can be filled in last.
    class DumpImage
    {
    public:
        std::uint32_t append (const void* data, std::size_t size)
        {
            bytes.resize ((bytes.size() + 7) & ~std::size_t { 7 });
            const auto rva = static_cast<std::uint32_t> (bytes.size());
            bytes.append (static_cast<const char*> (data), size);
            return rva;
        }

        template <typename Record>
        std::uint32_t appendRecord (const Record& record) { return append (&record, sizeof record); }

        template <typename Record>
        md::LocationDescriptor appendList (const std::vector<Record>& records)
        {
            const auto count = static_cast<std::uint32_t> (records.size());
            const auto rva = appendRecord (count);
            bytes.append (reinterpret_cast<const char*> (records.data()), records.size() * sizeof (Record));
            return { static_cast<std::uint32_t> (bytes.size()) - rva, rva };
        }

        // A length-prefixed UTF-16 string without byte-order mark, terminated by a zero unit
        // that the length leaves out.
        std::uint32_t appendString (const std::string& utf8);

        template <typename Record>
        void put (std::uint32_t rva, const Record& record) { std::memcpy (&bytes[rva], &record, sizeof record); }

        std::uint32_t reserve (std::size_t size) { return append (std::string (size, '\0').data(), size); }

        const std::string& contents() const { return bytes; }
        std::size_t size() const { return bytes.size(); }

    private:
        std::string bytes;
    };

    void appendUtf16 (std::u16string& out, char32_t codePoint)
    {
        if (codePoint < 0x10000)
        {
            out.push_back (static_cast<char16_t> (codePoint));
            return;
        }

        codePoint -= 0x10000;
        out.push_back (static_cast<char16_t> (0xd800 + (codePoint >> 10)));
        out.push_back (static_cast<char16_t> (0xdc00 + (codePoint & 0x3ff)));
    }

    // File names are bytes on Linux; invalid UTF-8 becomes U+FFFD rather than being dropped.
    std::u16string utf16From (const std::string& utf8)
    {
        std::u16string out;

        for (std::size_t i = 0; i < utf8.size();)
        {
            const auto lead = static_cast<unsigned char> (utf8[i]);
            const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
            char32_t codePoint = length == 1 ? lead : length == 2 ? (lead & 0x1fu) : length == 3 ? (lead & 0x0fu) : (lead & 0x07u);
            bool valid = length > 0 && i + static_cast<std::size_t> (length) <= utf8.size();

            for (int k = 1; valid && k < length; ++k)
            {
                const auto next = static_cast<unsigned char> (utf8[i + static_cast<std::size_t> (k)]);
                valid = (next & 0xc0) == 0x80;
                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            appendUtf16 (out, valid && codePoint <= 0x10ffff ? codePoint : 0xfffd);
            i += valid ? static_cast<std::size_t> (length) : 1;
        }

        return out;
    }

    std::uint32_t DumpImage::appendString (const std::string& utf8)
    {
        const auto text = utf16From (utf8);
        const auto length = static_cast<std::uint32_t> (text.size() * sizeof (char16_t));
        const auto rva = appendRecord (length);
        bytes.append (reinterpret_cast<const char*> (text.data()), length);
        bytes.append (2, '\0');
        return rva;
    }

    //==============================================================================
#if defined(__x86_64__)
    md::ContextAmd64 contextFrom (const capture::Registers& registers)
    {
        const auto reg = [&] (int index) { return static_cast<std::uint64_t> (registers.general[index]); };

        md::ContextAmd64 context;
        context.contextFlags = md::contextControl | md::contextInteger | md::contextSegments
                             | (registers.hasFloatingPoint ? md::contextFloatingPoint : 0);
        context.rax = reg (REG_RAX), context.rcx = reg (REG_RCX), context.rdx = reg (REG_RDX);
        context.rbx = reg (REG_RBX), context.rsp = reg (REG_RSP), context.rbp = reg (REG_RBP);
        context.rsi = reg (REG_RSI), context.rdi = reg (REG_RDI);
        context.r8 = reg (REG_R8), context.r9 = reg (REG_R9), context.r10 = reg (REG_R10), context.r11 = reg (REG_R11);
        context.r12 = reg (REG_R12), context.r13 = reg (REG_R13), context.r14 = reg (REG_R14), context.r15 = reg (REG_R15);
        context.rip = reg (REG_RIP);
        context.eFlags = static_cast<std::uint32_t> (reg (REG_EFL));

        // The kernel packs cs, gs and fs into one word; user-space ss is always the same.
        const auto segments = reg (REG_CSGSFS);
        context.segCs = static_cast<std::uint16_t> (segments);
        context.segGs = static_cast<std::uint16_t> (segments >> 16);
        context.segFs = static_cast<std::uint16_t> (segments >> 32);
        context.segSs = 0x2b;

        if (registers.hasFloatingPoint)
        {
            std::memcpy (context.fxsave, registers.fxsave, sizeof context.fxsave);
            std::memcpy (&context.mxCsr, registers.fxsave + 24, sizeof context.mxCsr); // MXCSR's place in FXSAVE
        }

        return context;
    }
#else
    md::ContextArm64 contextFrom (const capture::Registers& registers)
    {
        md::ContextArm64 context;
        context.contextFlags = md::contextArm64Control | md::contextArm64Integer
                             | (registers.hasFloatingPoint ? md::contextArm64FloatingPoint : 0);
        context.cpsr = static_cast<std::uint32_t> (registers.pstate);
        std::memcpy (context.x, registers.x, sizeof context.x);
        context.fp = registers.x[29];
        context.lr = registers.x[30];
        context.sp = registers.sp;
        context.pc = registers.pc;

        if (registers.hasFloatingPoint)
        {
            for (int i = 0; i < 32; ++i)
                context.v[i] = { registers.v[i][0], static_cast<std::int64_t> (registers.v[i][1]) };
            context.fpcr = registers.fpcr;
            context.fpsr = registers.fpsr;
        }

        return context;
    }
#endif

    // Offsets in the file are 32 bits wide. Stack copies stop well before that; the threads
    // beyond keep their registers, which still show where each one stands.
    constexpr std::size_t stackBytesLimit = std::size_t { 1 } << 30;

    struct ThreadStreams
    {
        std::vector<md::Thread> threads;
        std::vector<md::MemoryDescriptor> stacks;
    };

    void appendThread (DumpImage& image, ThreadStreams& streams, long threadId)
    {
        capture::Registers registers;
        capture::StackMemory memory;
        if (! capture::captureThread (threadId, registers, memory))
            return;

        if (image.size() + memory.size > stackBytesLimit)
            memory.size = 0;

        md::Thread thread;
        thread.threadId = static_cast<std::uint32_t> (threadId);
        thread.stack.startOfMemoryRange = memory.start;
        thread.stack.memory.dataSize = static_cast<std::uint32_t> (memory.size);
        thread.stack.memory.rva = image.append (memory.bytes, memory.size);

        const auto context = contextFrom (registers);
        thread.threadContext = { sizeof context, image.appendRecord (context) };

        streams.threads.push_back (thread);
        if (memory.size > 0)
            streams.stacks.push_back (thread.stack);
    }

    // The writing thread comes first, as in dumps written on Windows.
    ThreadStreams appendThreads (DumpImage& image)
    {
        ThreadStreams streams;
        const auto hold = capture::holdCapture();
        capture::refreshReadableRanges();
        appendThread (image, streams, capture::rawThreadId());
        capture::forEachOtherThreadId ([&] (long threadId) { appendThread (image, streams, threadId); });
        return streams;
    }

    //==============================================================================
    // One loaded ELF object: where its first page (file offset 0) was loaded and where its
    // last segment ends.
    struct LoadedObject
    {
        std::string path;
        std::uint64_t base = 0, end = 0;
    };

    int addLoadedObject (dl_phdr_info* info, std::size_t, void* objects)
    {
        LoadedObject object;
        bool baseFound = false;

        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& segment = info->dlpi_phdr[i];
            if (segment.p_type != PT_LOAD)
                continue;

            if (! baseFound)
                object.base = info->dlpi_addr + segment.p_vaddr - segment.p_offset;
            baseFound = true;
            object.end = std::max<std::uint64_t> (object.end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
        }

        if (baseFound)
            static_cast<std::vector<LoadedObject>*> (objects)->push_back (object);
        return 0;
    }

    // The file mapped at `address` by the maps text; empty where no file is (the vDSO).
    std::string mappedFileAt (const std::string& maps, std::uint64_t address)
    {
        std::size_t lineStart = 0;

        while (lineStart < maps.size())
        {
            auto lineEnd = maps.find ('\n', lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = maps.size();

            const std::string line = maps.substr (lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 1;

            unsigned long long start = 0, end = 0;
            int pathAt = 0;
            if (std::sscanf (line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) >= 2
                && pathAt > 0 && address >= start && address < end)
                return line[static_cast<std::size_t> (pathAt)] == '/' ? line.substr (static_cast<std::size_t> (pathAt)) : std::string();
        }

        return {};
    }

    // The dynamic linker's own list: a file that is merely mapped (an ELF file some library
    // reads through mmap, as libdw does) is no module, even where its mapping comes first.
    // The names come from the maps, which give the file's real path even where the loader
    // found it under another name.
    std::vector<LoadedObject> loadedObjects (const std::string& maps)
    {
        std::vector<LoadedObject> objects;
        dl_iterate_phdr (addLoadedObject, &objects);

        for (auto& object : objects)
            object.path = mappedFileAt (maps, object.base);

        objects.erase (std::remove_if (objects.begin(), objects.end(), [] (const LoadedObject& o) { return o.path.empty(); }),
                       objects.end());
        return objects;
    }

    template <typename Record>
    bool readRecord (std::uint64_t address, Record& record) { return capture::readOwnMemory (address, &record, sizeof record); }

    // The loaded file's GNU build id, read from its note segments in memory; empty for a
    // file that is no ELF object (fonts, locale archives) or carries no build id.
    std::string buildIdAt (std::uint64_t base, bool& isElf)
    {
        Elf64_Ehdr header {};
        isElf = readRecord (base, header) && std::memcmp (header.e_ident, ELFMAG, SELFMAG) == 0
             && header.e_ident[EI_CLASS] == ELFCLASS64;
        if (! isElf)
            return {};

        std::vector<Elf64_Phdr> segments (header.e_phnum);
        if (! capture::readOwnMemory (base + header.e_phoff, segments.data(), segments.size() * sizeof (Elf64_Phdr)))
            return {};

        // The address the file's first byte was linked at: 0 for shared objects.
        const auto firstLoad = std::find_if (segments.begin(), segments.end(), [] (const Elf64_Phdr& s) { return s.p_type == PT_LOAD; });
        const auto loadBias = firstLoad == segments.end() ? base : base - (firstLoad->p_vaddr - firstLoad->p_offset);

        for (const auto& segment : segments)
        {
            if (segment.p_type != PT_NOTE || segment.p_memsz > 65536)
                continue;

            std::string notes (segment.p_memsz, '\0');
            if (! capture::readOwnMemory (loadBias + segment.p_vaddr, notes.data(), notes.size()))
                continue;

            for (std::size_t at = 0; at + sizeof (Elf64_Nhdr) <= notes.size();)
            {
                Elf64_Nhdr note {};
                std::memcpy (&note, notes.data() + at, sizeof note);
                const auto nameAt = at + sizeof note;
                const auto descAt = nameAt + ((note.n_namesz + 3u) & ~3u);
                if (descAt + note.n_descsz > notes.size())
                    break;

                if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && notes.compare (nameAt, 4, "GNU", 4) == 0)
                    return notes.substr (descAt, note.n_descsz);

                at = descAt + ((note.n_descsz + 3u) & ~3u);
            }
        }

        return {};
    }

    md::LocationDescriptor appendModuleList (DumpImage& image, const std::string& maps)
    {
        std::vector<md::Module> modules;

        for (const auto& file : loadedObjects (maps))
        {
            bool isElf = false;
            const auto buildId = buildIdAt (file.base, isElf);
            if (! isElf)
                continue;

            md::Module module;
            module.baseOfImage = file.base;
            module.sizeOfImage = static_cast<std::uint32_t> (file.end - file.base);
            module.moduleNameRva = image.appendString (file.path);

            if (! buildId.empty())
            {
                std::string record (sizeof md::codeViewElfBuildId, '\0');
                std::memcpy (record.data(), &md::codeViewElfBuildId, sizeof md::codeViewElfBuildId);
                record += buildId;
                module.cvRecord = { static_cast<std::uint32_t> (record.size()), image.append (record.data(), record.size()) };
            }

            modules.push_back (module);
        }

        return image.appendList (modules);
    }

    //==============================================================================
#if defined(__x86_64__)
    void describeProcessor (md::SystemInfo& info)
    {
        info.processorArchitecture = md::processorArchitectureAmd64;

        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid (0, &eax, &ebx, &ecx, &edx) != 0)
            info.vendorId[0] = ebx, info.vendorId[1] = edx, info.vendorId[2] = ecx;

        if (__get_cpuid (1, &eax, &ebx, &ecx, &edx) != 0)
        {
            const unsigned int family = ((eax >> 8) & 0xf) + (((eax >> 8) & 0xf) == 0xf ? (eax >> 20) & 0xff : 0);
            const unsigned int model = ((eax >> 4) & 0xf) | (((eax >> 16) & 0xf) << 4);
            info.processorLevel = static_cast<std::uint16_t> (family);
            info.processorRevision = static_cast<std::uint16_t> ((model << 8) | (eax & 0xf));
            info.versionInformation = eax;
            info.featureInformation = edx;
        }
    }
#else
    // The processor's identification registers are not readable from user space everywhere;
    // the architecture is what debuggers need.
    void describeProcessor (md::SystemInfo& info)
    {
        info.processorArchitecture = md::processorArchitectureArm64;
    }
#endif

    md::LocationDescriptor appendSystemInfo (DumpImage& image)
    {
        md::SystemInfo info;
        describeProcessor (info);
        info.platformId = md::platformIdLinux;
        info.numberOfProcessors = static_cast<std::uint8_t> (std::clamp (sysconf (_SC_NPROCESSORS_ONLN), 1L, 255L));

        utsname system {};
        std::string description;
        if (uname (&system) == 0)
        {
            std::sscanf (system.release, "%u.%u.%u", &info.majorVersion, &info.minorVersion, &info.buildNumber);
            description = std::string (system.release) + " " + system.version + " " + system.machine;
        }

        info.csdVersionRva = image.appendString (description);
        return { sizeof info, image.appendRecord (info) };
    }

    std::string readTextFile (const char* path)
    {
        std::string text;
        if (std::FILE* source = std::fopen (path, "r"))
        {
            char chunk[4096];
            while (const auto got = std::fread (chunk, 1, sizeof chunk, source))
                text.append (chunk, got);
            std::fclose (source);
        }
        return text;
    }

    md::LocationDescriptor appendText (DumpImage& image, const std::string& text)
    {
        return { static_cast<std::uint32_t> (text.size()), image.append (text.data(), text.size()) };
    }

    bool writeAll (int fd, const std::string& bytes)
    {
        const char* next = bytes.data();
        std::size_t left = bytes.size();

        while (left > 0)
        {
            const auto written = write (fd, next, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            next += written;
            left -= static_cast<std::size_t> (written);
        }

        return true;
    }

    std::string buildDump()
    {
        constexpr std::uint32_t streamCount = 6;

        DumpImage image;
        const auto headerRva = image.reserve (sizeof (md::Header));
        const auto directoryRva = image.reserve (streamCount * sizeof (md::Directory));

        // Threads first: the maps below then also show any stack mapped in the meantime.
        const auto threads = appendThreads (image);
        const auto maps = readTextFile ("/proc/self/maps");

        const md::Directory directory[streamCount] {
            { md::threadListStream, image.appendList (threads.threads) },
            { md::memoryListStream, image.appendList (threads.stacks) },
            { md::moduleListStream, appendModuleList (image, maps) },
            { md::systemInfoStream, appendSystemInfo (image) },
            { md::linuxProcStatusStream, appendText (image, readTextFile ("/proc/self/status")) },
            { md::linuxMapsStream, appendText (image, maps) },
        };

        md::Header header;
        header.numberOfStreams = streamCount;
        header.streamDirectoryRva = directoryRva;
        header.timeDateStamp = static_cast<std::uint32_t> (std::time (nullptr));

        image.put (headerRva, header);
        image.put (directoryRva, directory);
        return image.contents();
    }
} // namespace

bool writeProcessDump (const char* path)
{
    const int fd = open (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;

    writeAll (fd, buildDump());
    close (fd);
    return true;
}
} // namespace dara::platform

#else

#include "dara_Platform.h"

namespace dara::platform
{
// The dump's thread contexts are those of the processors the capture knows: elsewhere no
// dump is written.
bool writeProcessDump (const char*) { return false; }
} // namespace dara::platform

#endif
