// The parts of the platform seam that are the same on every system.

#include "dara_Platform.h"

#include <mutex>

namespace dara::platform
{
namespace
{
    std::mutex overrideLock;
    std::string overriddenFolder;
} // namespace

std::string userApplicationDataFolder()
{
    {
        const std::lock_guard<std::mutex> hold (overrideLock);
        if (! overriddenFolder.empty())
            return overriddenFolder;
    }

    return systemApplicationDataFolder();
}

void overrideUserApplicationDataFolder (const std::string& folder)
{
    const std::lock_guard<std::mutex> hold (overrideLock);
    overriddenFolder = folder;
}
} // namespace dara::platform
