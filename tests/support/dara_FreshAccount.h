#pragma once

// A user account that has never run anything: XDG_CONFIG_HOME names a folder that does not
// exist yet, nor does its parent, and no test override of the application-data folder is in
// force. Restores both when it ends. Linux only: elsewhere the system names the folder.

#include <dara_Platform.h>

#include <juce_core/juce_core.h>

#include <cstdlib>

#if JUCE_LINUX
namespace dara::test
{
struct FreshAccount
{
    FreshAccount()
    {
        platform::overrideUserApplicationDataFolder ({});
        setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    }

    ~FreshAccount()
    {
        if (previous.isNotEmpty())
            setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
        home.deleteRecursively();
    }

    const juce::String previous = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("dara-fresh-account", {}, false);
    const juce::File config = home.getChildFile (".config");
};
} // namespace dara::test
#endif
