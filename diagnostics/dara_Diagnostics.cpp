#include "dara_Diagnostics.h"

#include <cstdarg>

namespace dara
{
namespace
{
    constexpr std::size_t lineCapacity = 512;      // 511 characters and the terminator
    constexpr std::size_t folderCapacity = 260;    // the classic path limit of the log folder
    constexpr long logRestartBytes = 8 * 1024 * 1024;
    constexpr const char* vendorFolder = "Zoda Vizad";
    constexpr const char* diagFolder = "diag";
} // namespace

Diagnostics& Diagnostics::instance()
{
    // Leaked on purpose: no destructor may run at module unload while host threads can
    // still log or the watchdog is being stopped.
    static Diagnostics* const theInstance = new Diagnostics();
    return *theInstance;
}

void Diagnostics::log (const char* format, ...)
{
    char line[lineCapacity];

    va_list args;
    va_start (args, format);
    if (std::vsnprintf (line, sizeof line, format, args) < 0)
        line[0] = '\0';
    va_end (args);

    std::lock_guard<std::mutex> lock (logMutex);
    writeLine (line);
}

void Diagnostics::attachProcessor (const char* name)
{
    {
        std::lock_guard<std::mutex> lock (logMutex);
        if (pluginName.empty())
        {
            pluginName = name;
            openLog();
        }
    }

    ++processorCount;
    startWatchdog();
}

void Diagnostics::detachProcessor()
{
    if (processorCount.fetch_sub (1) == 1)
        stopWatchdogIfUnused();
}

// The audio thread must never wait on the heartbeat: a plain lock-free store or nothing.
static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

void Diagnostics::noteAudioBlock() noexcept
{
    lastAudioBlockMs.store (platform::tickCountMs(), std::memory_order_relaxed);
}

void Diagnostics::noteUiBeat() noexcept
{
    lastUiBeatMs.store (platform::tickCountMs(), std::memory_order_relaxed);
}

int Diagnostics::editorOpened() noexcept { return ++editorCount; }

int Diagnostics::editorClosed() noexcept { return --editorCount; }

std::string Diagnostics::getLogPath()
{
    std::lock_guard<std::mutex> lock (logMutex);
    return logPath;
}

std::string Diagnostics::getDiagDir()
{
    std::lock_guard<std::mutex> lock (logMutex);
    return diagDir;
}

void Diagnostics::openLog()
{
    char appData[folderCapacity];
    const auto length = platform::readApplicationDataVariable (appData, sizeof appData);

    // Too long a value would not leave room for the folders below it.
    if (length < 1 || length >= folderCapacity)
        return;

    const char separator = platform::pathSeparator();
    const std::string vendor = std::string (appData) + separator + vendorFolder;
    const std::string diag = vendor + separator + diagFolder;
    platform::createFolder (vendor.c_str());
    platform::createFolder (diag.c_str());

    logPath = diag + separator + pluginName + "-" + std::to_string (platform::currentProcessId()) + ".log";
    diagDir = diag;
    logFile = platform::openFile (logPath.c_str(), "a");

    writeLine ("=== session start ===");
}

void Diagnostics::writeLine (const char* text)
{
    if (logFile == nullptr)
        return;

    const auto time = platform::localTimeNow();
    std::fprintf (logFile, "%02d:%02d:%02d.%03d [t%5lu] %s\n",
                  time.hour, time.minute, time.second, time.millisecond,
                  platform::currentThreadId(), text);
    std::fflush (logFile);

    // Restarting empty keeps a long-running host from filling the disk; the line that
    // crossed the limit goes with the old content.
    if (std::ftell (logFile) > logRestartBytes)
    {
        std::fclose (logFile);
        logFile = platform::openFile (logPath.c_str(), "w");
    }
}
} // namespace dara
