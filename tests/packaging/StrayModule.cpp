// A module that breaks each rule the module checks enforce: it exports a function beyond the
// format's entry points, loads the C++ runtime from the system, and on Linux asks for a C
// library newer than the oldest one supported. The checks must reject it.
#include <cstdlib>

#if defined(_WIN32)
    #define DARA_EXPORT extern "C" __declspec (dllexport)
    DARA_EXPORT bool InitDll() { return true; }
    DARA_EXPORT bool ExitDll() { return true; }
#else
    #define DARA_EXPORT extern "C" __attribute__ ((visibility ("default")))
    DARA_EXPORT bool ModuleEntry (void*) { return true; }
    DARA_EXPORT bool ModuleExit() { return true; }
#endif

DARA_EXPORT void* GetPluginFactory() { return new int (1); }

DARA_EXPORT unsigned int daraStrayExport()
{
#if defined(__GLIBC__)
    return arc4random();   // first versioned in glibc 2.36
#else
    return 0;
#endif
}
