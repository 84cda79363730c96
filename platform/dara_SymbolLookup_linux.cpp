#include "dara_SymbolLookup_linux.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

namespace dara::platform::symbols
{
namespace
{
    std::string fileNameOf (const char* path)
    {
        const char* slash = std::strrchr (path, '/');
        return slash != nullptr ? slash + 1 : path;
    }

    std::string demangled (const char* name)
    {
        int status = 0;
        char* readable = abi::__cxa_demangle (name, nullptr, nullptr, &status);
        std::string result = readable != nullptr ? readable : name;
        std::free (readable);
        return result;
    }

    // No separate debug files are looked for: the symbol tables and any debug information
    // inside the modules themselves are enough, and a report must not wait for a debug
    // server's answer.
    int noSeparateDebugFile (Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*,
                             const char*, GElf_Word, char**)
    {
        return -1;
    }

    // libdw's entry points, taken from the library loaded at run time.
    class Libdwfl
    {
    public:
        bool open()
        {
            if (library != nullptr)
                return dwfl != nullptr;

            library = dlopen ("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr || ! bindAll())
                return false;

            callbacks.find_elf = findElf;
            callbacks.find_debuginfo = noSeparateDebugFile;
            dwfl = begin (&callbacks);
            return dwfl != nullptr && reportModules (false);
        }

        // The symbol covering `address`; reads the module list again once when no module
        // covers it, for a module loaded since.
        bool find (std::uint64_t address, Symbol& symbol)
        {
            if (dwfl == nullptr)
                return false;

            Dwfl_Module* module = addrModule (dwfl, address);
            if (module == nullptr && reportModules (true))
                module = addrModule (dwfl, address);
            if (module == nullptr)
                return false;

            GElf_Off offset = 0;
            GElf_Sym elfSymbol {};
            const char* name = addrInfo (module, address, &offset, &elfSymbol, nullptr, nullptr, nullptr);
            if (name == nullptr || name[0] == '\0')
                return false;

            const char* modulePath = moduleInfo (module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            symbol.moduleName = modulePath != nullptr ? fileNameOf (modulePath) : std::string();
            symbol.name = demangled (name);
            symbol.displacement = offset;
            return true;
        }

    private:
        template <typename Function>
        bool bind (Function& function, const char* name)
        {
            function = reinterpret_cast<Function> (dlsym (library, name));
            return function != nullptr;
        }

        bool bindAll()
        {
            return bind (begin, "dwfl_begin") && bind (reportBegin, "dwfl_report_begin_add")
                && bind (procReport, "dwfl_linux_proc_report") && bind (reportEnd, "dwfl_report_end")
                && bind (addrModule, "dwfl_addrmodule") && bind (addrInfo, "dwfl_module_addrinfo")
                && bind (moduleInfo, "dwfl_module_info") && bind (findElf, "dwfl_linux_proc_find_elf");
        }

        bool reportModules (bool again)
        {
            if (again)
                reportBegin (dwfl);

            const bool reported = procReport (dwfl, getpid()) == 0;
            return reportEnd (dwfl, nullptr, nullptr) == 0 && reported;
        }

        void* library = nullptr;
        Dwfl* dwfl = nullptr;
        Dwfl_Callbacks callbacks {};

        decltype (&dwfl_begin) begin = nullptr;
        decltype (&dwfl_report_begin_add) reportBegin = nullptr;
        decltype (&dwfl_linux_proc_report) procReport = nullptr;
        decltype (&dwfl_report_end) reportEnd = nullptr;
        decltype (&dwfl_addrmodule) addrModule = nullptr;
        decltype (&dwfl_module_addrinfo) addrInfo = nullptr;
        decltype (&dwfl_module_info) moduleInfo = nullptr;
        decltype (&dwfl_linux_proc_find_elf) findElf = nullptr;
    };

    // One session for the process, never ended: its tables are reused by every report.
    std::mutex lookupMutex;
    Libdwfl* lookup = nullptr;

    Libdwfl& sharedLookup()
    {
        if (lookup == nullptr)
            lookup = new Libdwfl();
        return *lookup;
    }

    Symbol fromDynamicSymbols (std::uint64_t address)
    {
        Symbol symbol;
        Dl_info info {};

        if (dladdr (reinterpret_cast<void*> (address), &info) != 0)
        {
            if (info.dli_fname != nullptr)
                symbol.moduleName = fileNameOf (info.dli_fname);

            if (info.dli_sname != nullptr)
            {
                symbol.name = demangled (info.dli_sname);
                symbol.displacement = address - reinterpret_cast<std::uint64_t> (info.dli_saddr);
            }
        }

        return symbol;
    }
} // namespace

bool load()
{
    const std::lock_guard<std::mutex> lock (lookupMutex);
    return sharedLookup().open();
}

Symbol resolve (std::uint64_t address)
{
    {
        const std::lock_guard<std::mutex> lock (lookupMutex);
        Symbol symbol;
        if (sharedLookup().find (address, symbol))
            return symbol;
    }

    return fromDynamicSymbols (address);
}
} // namespace dara::platform::symbols
