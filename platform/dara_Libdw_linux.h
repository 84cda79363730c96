#pragma once

// elfutils' libdwfl, loaded at run time from the system's libdw, so that the module itself
// keeps needing nothing but glibc. One session serves the whole process: it knows the
// modules mapped into it, and through them their symbol tables, debug information and
// unwind tables. Internal to dara_platform.

#include <mutex>

#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

namespace dara::platform::libdw
{
// The entry points used here, taken from the library with dlsym.
struct Functions
{
    decltype (&dwfl_begin) begin = nullptr;
    decltype (&dwfl_report_begin_add) reportBegin = nullptr;
    decltype (&dwfl_linux_proc_report) procReport = nullptr;
    decltype (&dwfl_report_end) reportEnd = nullptr;
    decltype (&dwfl_linux_proc_find_elf) findElf = nullptr;
    decltype (&dwfl_addrmodule) addrModule = nullptr;
    decltype (&dwfl_module_addrinfo) addrInfo = nullptr;
    decltype (&dwfl_module_info) moduleInfo = nullptr;

    // Unwinding
    decltype (&dwfl_attach_state) attachState = nullptr;
    decltype (&dwfl_thread_state_registers) stateRegisters = nullptr;
    decltype (&dwfl_thread_state_register_pc) stateRegisterPc = nullptr;
    decltype (&dwfl_getthread_frames) getThreadFrames = nullptr;
    decltype (&dwfl_frame_pc) framePc = nullptr;
    decltype (&dwfl_frame_reg) frameRegister = nullptr;
    decltype (&dwfl_module_eh_cfi) moduleEhCfi = nullptr;
    decltype (&dwfl_module_dwarf_cfi) moduleDwarfCfi = nullptr;
    decltype (&dwarf_cfi_addrframe) cfiAddrFrame = nullptr;
};

class Session
{
public:
    // Loads libdw and reads the list of modules mapped now, the first time; null when libdw
    // is not installed or cannot read the modules. Takes the dynamic linker's lock and
    // allocates: call it while every thread of the process runs. Hold lock() while using
    // the session.
    static Session* open();

    // The session opened before, without trying again; null when there is none.
    static Session* opened();

    static std::unique_lock<std::mutex> lock();

    // The module covering `address`; reads the module list again once when none does, for
    // a module loaded since.
    Dwfl_Module* moduleAt (Dwarf_Addr address);

    Dwfl* dwfl = nullptr;
    Functions call;
    bool canUnwind = false; // the unwinding entry points are there too

private:
    bool load();
    template <typename Function>
    bool bind (Function&, const char* name);
    bool bindNaming();
    bool bindUnwinding();
    bool reportModules (bool again);

    void* library = nullptr;
    Dwfl_Callbacks callbacks {};
};
} // namespace dara::platform::libdw
