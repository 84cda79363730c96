#include "dara_Diagnostics.h"

#include <dara_Identity.h>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <vector>

namespace dara
{
namespace
{
    constexpr std::size_t lineCapacity = 512;      // 511 characters and the terminator
    constexpr std::size_t folderCapacity = 260;    // the classic path limit of the log folder
    constexpr long logRestartBytes = 8 * 1024 * 1024;
    constexpr const char* vendorFolder = identity::applicationDataFolder;
    constexpr const char* diagFolder = "diag";

    // The length of a UTF-8 path in the UTF-16 units Windows counts its path limit in.
    std::size_t utf16Length (const std::string& utf8)
    {
        std::size_t units = 0;
        for (const auto byte : utf8)
        {
            const auto value = static_cast<unsigned char> (byte);
            if ((value & 0xc0) != 0x80)
                units += value >= 0xf0 ? 2 : 1;
        }
        return units;
    }
} // namespace

void Diagnostics::keepNewestFiles (const std::string& folder, const char* prefix, const char* suffix,
                                   std::size_t count)
{
    namespace fs = std::filesystem;
    struct Found
    {
        fs::file_time_type written;
        fs::path path;
    };

    std::vector<Found> found;
    std::error_code error;

    for (fs::directory_iterator entry (fs::u8path (folder), error), end; ! error && entry != end; entry.increment (error))
    {
        const auto name = entry->path().filename().u8string();
        const std::string_view wantedPrefix (prefix), wantedSuffix (suffix);

        if (name.size() >= wantedPrefix.size() + wantedSuffix.size() && name.compare (0, wantedPrefix.size(), wantedPrefix) == 0
            && name.compare (name.size() - wantedSuffix.size(), wantedSuffix.size(), wantedSuffix) == 0
            && entry->is_regular_file (error))
            found.push_back ({ entry->last_write_time (error), entry->path() });
    }

    if (found.size() <= count)
        return;

    // Newest first; files written in the same instant keep the later name.
    std::sort (found.begin(), found.end(), [] (const Found& a, const Found& b)
               { return a.written != b.written ? a.written > b.written : a.path.filename() > b.path.filename(); });

    for (auto old = found.begin() + static_cast<std::ptrdiff_t> (count); old != found.end(); ++old)
        fs::remove (old->path, error);
}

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
    const auto applicationData = lookUpApplicationDataFolder();

    // Too long a folder would not leave room for the folders and names below it.
    if (applicationData.empty() || utf16Length (applicationData) >= folderCapacity)
        return;

    const char separator = platform::pathSeparator();
    const std::string diag = applicationData + separator + vendorFolder + separator + diagFolder;
    if (! platform::createFolders (diag))
        return;

    logPath = diag + separator + pluginName + "-" + std::to_string (platform::currentProcessId()) + ".log";
    diagDir = diag;
    logFile = platform::openFile (logPath.c_str(), "a");

    writeLine ("=== session start ===");
    keepNewestFiles (diagDir, "", ".log", maxSessionLogs);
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
