// The module exit of a plug-in format that has none (LV2): the dynamic loader runs this when
// the host unloads the library (dlclose after its last instance is gone, or the process
// ends), before the library's code is unmapped. The freeze watchdog's thread is stopped here
// as the VST3 module exit stops it: a thread left running would wake in code that is gone.

extern "C" void dara_plugin_module_will_unload();

namespace
{
__attribute__ ((destructor)) void stopTheModulesThreadsBeforeUnload()
{
    dara_plugin_module_will_unload();
}
} // namespace
