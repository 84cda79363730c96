// What the plug-in module does when the host is about to unload it. The VST3 client calls
// this from the format's module exit (ModuleExit on Linux, ExitDll on Windows), after the
// host has released every object of the module it meant to release.

#include "dara_Diagnostics.h"

extern "C"
#if defined(__GNUC__) && ! defined(_WIN32)
__attribute__ ((visibility ("hidden")))
#endif
void dara_plugin_module_will_unload()
{
    // An instance the host leaked keeps its processor attached: the watchdog is stopped
    // regardless, because its thread must not outlive the module's code.
    auto& diagnostics = dara::Diagnostics::instance();
    diagnostics.log ("module exit");
    diagnostics.shutdown (dara::Diagnostics::moduleExitTimeoutMs);
}
