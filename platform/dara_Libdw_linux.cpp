#include "dara_Libdw_linux.h"

#include <dlfcn.h>
#include <unistd.h>

namespace dara::platform::libdw
{
namespace
{
    // No separate debug files are looked for: the symbol tables, unwind tables and any debug
    // information inside the modules themselves are enough, and a report must not wait for a
    // debug server's answer.
    int noSeparateDebugFile (Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*,
                             const char*, GElf_Word, char**)
    {
        return -1;
    }

    // One session for the process, never ended: its tables are reused by every report.
    std::mutex sessionMutex;
    Session* session = nullptr;
} // namespace

Session* Session::open()
{
    if (session == nullptr)
        session = new Session();

    return session->load() ? session : nullptr;
}

Session* Session::opened() { return session != nullptr && session->dwfl != nullptr ? session : nullptr; }

std::unique_lock<std::mutex> Session::lock() { return std::unique_lock<std::mutex> (sessionMutex); }

Dwfl_Module* Session::moduleAt (Dwarf_Addr address)
{
    Dwfl_Module* module = call.addrModule (dwfl, address);
    if (module == nullptr && reportModules (true))
        module = call.addrModule (dwfl, address);
    return module;
}

bool Session::load()
{
    if (library != nullptr)
        return dwfl != nullptr;

    library = dlopen ("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr || ! bindNaming())
        return false;

    canUnwind = bindUnwinding();

    callbacks.find_elf = call.findElf;
    callbacks.find_debuginfo = noSeparateDebugFile;
    dwfl = call.begin (&callbacks);
    return dwfl != nullptr && reportModules (false);
}

template <typename Function>
bool Session::bind (Function& function, const char* name)
{
    function = reinterpret_cast<Function> (dlsym (library, name));
    return function != nullptr;
}

bool Session::bindNaming()
{
    return bind (call.begin, "dwfl_begin") && bind (call.reportBegin, "dwfl_report_begin_add")
        && bind (call.procReport, "dwfl_linux_proc_report") && bind (call.reportEnd, "dwfl_report_end")
        && bind (call.findElf, "dwfl_linux_proc_find_elf") && bind (call.addrModule, "dwfl_addrmodule")
        && bind (call.addrInfo, "dwfl_module_addrinfo") && bind (call.moduleInfo, "dwfl_module_info");
}

// dwfl_frame_reg came with elfutils 0.179: an older libdw still names frames.
bool Session::bindUnwinding()
{
    return bind (call.attachState, "dwfl_attach_state") && bind (call.stateRegisters, "dwfl_thread_state_registers")
        && bind (call.stateRegisterPc, "dwfl_thread_state_register_pc")
        && bind (call.getThreadFrames, "dwfl_getthread_frames") && bind (call.framePc, "dwfl_frame_pc")
        && bind (call.frameRegister, "dwfl_frame_reg") && bind (call.moduleEhCfi, "dwfl_module_eh_cfi")
        && bind (call.moduleDwarfCfi, "dwfl_module_dwarf_cfi") && bind (call.cfiAddrFrame, "dwarf_cfi_addrframe");
}

bool Session::reportModules (bool again)
{
    if (again)
        call.reportBegin (dwfl);

    const bool reported = call.procReport (dwfl, getpid()) == 0;
    return call.reportEnd (dwfl, nullptr, nullptr) == 0 && reported;
}
} // namespace dara::platform::libdw
