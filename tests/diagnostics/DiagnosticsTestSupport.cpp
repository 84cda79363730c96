/*
 * Provides scratch folders, a settable application-data folder, Diagnostics objects built over it,
 * and a log reader for the diagnostics tests. useApplicationDataFolder stores the folder under a
 * mutex for makeDiagnostics' lookup function and also sets APPDATA and XDG_CONFIG_HOME.
 * Diagnostics objects are created with new and never deleted. readLog splits each line into time,
 * thread id and text.
 */
#include "DiagnosticsTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace dara::test
{
namespace
{
    void setEnvironment (const char* name, const char* value)
    {
#if defined(_WIN32)
        _putenv_s (name, value);
#else
        setenv (name, value, 1);
#endif
    }
} // namespace

namespace
{
    constexpr const char* scratchPrefix = "dara-diag-test-";

    // On Windows a test object's open log keeps its folder from being removed until the
    // process ends; the next run clears what earlier runs had to leave behind.
    void removeEarlierRunsFolders (const std::string& currentRun)
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator (std::filesystem::temp_directory_path(), ignored))
        {
            const auto name = entry.path().filename().string();
            // Only folders with the test prefix from other runs go; this run's own folders share
            // currentRun as a prefix and are kept.
            if (name.rfind (scratchPrefix, 0) == 0 && name.rfind (currentRun, 0) != 0)
                std::filesystem::remove_all (entry.path(), ignored);
        }
    }
} // namespace

ScratchFolder::ScratchFolder()
{
    static std::atomic<int> counter { 0 };
    // Process ids repeat quickly under Wine, and a leaked log keeps its folder alive on
    // Windows: the start time makes every run's folders its own.
    static const auto currentRun = scratchPrefix + std::to_string (platform::currentProcessId()) + "-"
                                 + std::to_string (std::chrono::system_clock::now().time_since_epoch().count()) + "-";

    // The counter is 0 only before the process's first scratch folder, so the sweep runs once per
    // run. DARA_KEEP_SCRATCH skips it, so folders kept for inspection survive later runs too.
    if (counter == 0 && std::getenv ("DARA_KEEP_SCRATCH") == nullptr)
        removeEarlierRunsFolders (currentRun);

    // For example, the first folder of process 4321 is dara-diag-test-4321-<clock ticks>-1.
    path = std::filesystem::temp_directory_path() / (currentRun + std::to_string (++counter));
    std::filesystem::create_directories (path);
}

ScratchFolder::~ScratchFolder()
{
    // Set DARA_KEEP_SCRATCH to look at the logs and dumps a test left behind.
    if (std::getenv ("DARA_KEEP_SCRATCH") != nullptr)
        return;

    std::error_code ignored;
    std::filesystem::remove_all (path, ignored);
}

namespace
{
    std::mutex chosenFolderLock;
    std::string chosenFolder;

    std::string applicationDataFolderForTests()
    {
        const std::lock_guard<std::mutex> hold (chosenFolderLock);
        // A copy is returned under the lock, since a test may change the folder while another
        // thread's Diagnostics reads it.
        return chosenFolder;
    }
} // namespace

void useApplicationDataFolder (const std::string& folder)
{
    {
        const std::lock_guard<std::mutex> hold (chosenFolderLock);
        chosenFolder = folder;
    }
    setEnvironment ("APPDATA", folder.c_str());
    setEnvironment ("XDG_CONFIG_HOME", folder.c_str());
}

// The function itself is passed, not its result, so the folder is read when the object asks for it
// rather than now.
Diagnostics& makeDiagnostics() { return *new Diagnostics (applicationDataFolderForTests); }

Diagnostics& makeDiagnosticsAsTheModuleDoes() { return *new Diagnostics(); }

std::vector<LogLine> readLog (const std::string& utf8Path) { return readLog (std::filesystem::u8path (utf8Path)); }

std::vector<LogLine> readLog (const std::filesystem::path& path)
{
    std::vector<LogLine> lines;
    std::ifstream file (path, std::ios::binary);

    for (std::string raw; std::getline (file, raw);)
    {
        // Drops a trailing carriage return, so CRLF line endings do not end up in text or raw.
        if (! raw.empty() && raw.back() == '\r')
            raw.pop_back();

        LogLine line;
        line.raw = raw;
        const auto open = raw.find (" [t");
        // The search for "] " starts at the thread marker, so a "] " inside the timestamp part
        // cannot match first.
        const auto close = raw.find ("] ", open == std::string::npos ? 0 : open);

        // A line without the header keeps only raw; time and text stay empty and threadId stays 0.
        if (open != std::string::npos && close != std::string::npos)
        {
            line.time = raw.substr (0, open);
            // The offset of 3 skips " [t", and strtoul skips the spaces that pad short thread ids.
            line.threadId = std::strtoul (raw.c_str() + open + 3, nullptr, 10);
            line.text = raw.substr (close + 2);
        }

        lines.push_back (line);
    }

    return lines;
}

std::string readFileBytes (const std::filesystem::path& path)
{
    std::ifstream file (path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool waitUntil (std::function<bool()> condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;

    while (! condition())
    {
        // The deadline is checked only after the condition fails, so a call can run up to one 50
        // ms sleep past the limit.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return true;
}
} // namespace dara::test
