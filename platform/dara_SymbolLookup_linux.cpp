/*
 * Resolves an address to a module file name, a demangled symbol name and a displacement. It first
 * tries the process's libdw session, under the session lock, using the module's full symbol table.
 * When Session::opened yields null, or that lookup finds no named symbol, it falls back to dladdr.
 * load is the only caller of Session::open; resolve never opens a session itself.
 */
#include "dara_SymbolLookup_linux.h"
#include "dara_Libdw_linux.h"

#include <cstdlib>
#include <cstring>

#include <cxxabi.h>
#include <dlfcn.h>

namespace dara::platform::symbols
{
namespace
{
    std::string fileNameOf (const char* path)
    {
        // Keeps only the part after the last slash, so "/usr/lib/libm.so.6" gives "libm.so.6"; a
        // path with no slash is returned whole.
        const char* slash = std::strrchr (path, '/');
        return slash != nullptr ? slash + 1 : path;
    }

    std::string demangled (const char* name)
    {
        int status = 0;
        // __cxa_demangle returns a malloc'd string, hence std::free. On failure, for example a
        // plain C name that is not mangled, it returns null and the raw name is kept.
        char* readable = abi::__cxa_demangle (name, nullptr, nullptr, &status);
        std::string result = readable != nullptr ? readable : name;
        std::free (readable);
        return result;
    }

    // The symbol covering `address` from the module's full symbol table.
    bool findInSession (libdw::Session& session, std::uint64_t address, Symbol& symbol)
    {
        Dwfl_Module* module = session.moduleAt (address);
        if (module == nullptr)
            return false;

        GElf_Off offset = 0;
        GElf_Sym elfSymbol {};
        const char* name = session.call.addrInfo (module, address, &offset, &elfSymbol, nullptr, nullptr, nullptr);
        // No covering symbol, or an empty name, counts as not found, so resolve falls back to
        // dladdr.
        if (name == nullptr || name[0] == '\0')
            return false;

        const char* modulePath = session.call.moduleInfo (module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        symbol.moduleName = modulePath != nullptr ? fileNameOf (modulePath) : std::string();
        symbol.name = demangled (name);
        // The distance of the address from the start of the symbol libdw reported.
        symbol.displacement = offset;
        return true;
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
                // dli_saddr is the nearest exported symbol at or below the address. Inside an
                // unexported function the displacement is therefore measured from some earlier
                // exported one and can be large.
                symbol.displacement = address - reinterpret_cast<std::uint64_t> (info.dli_saddr);
            }
        }

        return symbol;
    }
} // namespace

bool load()
{
    const auto hold = libdw::Session::lock();
    return libdw::Session::open() != nullptr;
}

Symbol resolve (std::uint64_t address)
{
    {
        // The inner braces release the session lock before the dladdr fallback runs.
        const auto hold = libdw::Session::lock();
        Symbol symbol;
        if (auto* session = libdw::Session::opened(); session != nullptr && findInSession (*session, address, symbol))
            return symbol;
    }

    return fromDynamicSymbols (address);
}
} // namespace dara::platform::symbols
