#pragma once

// Names for program counters on Linux, for stack listings. Internal to dara_platform.
//
// The dynamic linker's dladdr sees only a module's exported symbols; a plug-in module exports
// its format's entry points and nothing else, so every frame inside it would be a bare
// address. The lookup here reads each module's full symbol table (and its debug information
// where a build carries any) through the process's libdw session (dara_Libdw_linux.h).
// Where libdw is not installed the names come from dladdr alone.

#include <cstdint>
#include <string>

namespace dara::platform::symbols
{
struct Symbol
{
    std::string moduleName;     // file name only; empty outside any module
    std::string name;           // demangled; empty when no symbol covers the address
    std::uint64_t displacement = 0;
};

// Loads libdw and reads the list of modules mapped now. Takes the dynamic linker's lock and
// allocates: call it while every thread of the process runs (never with a thread stopped).
// True when the full symbol tables are available.
bool load();

// The symbol covering `address`, from the full symbol tables when load() succeeded, else
// from the dynamic ones. Allocates and reads files: call it with no thread stopped. A module
// mapped after load() is found by reading the module list again.
Symbol resolve (std::uint64_t address);
} // namespace dara::platform::symbols
