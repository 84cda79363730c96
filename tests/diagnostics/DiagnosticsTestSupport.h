#pragma once

#include "dara_Diagnostics.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dara::test
{
// A fresh folder under the system's temporary folder, removed again as far as possible
// (a test instance's log stays open for the life of the process).
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();

    std::filesystem::path path;
};

// Points the application-data folder of the test's Diagnostics objects at `folder` (UTF-8),
// and the environment's names of it as well.
void useApplicationDataFolder (const std::string& folder);

// A Diagnostics object of the test's own, leaked like the process-wide one. Its log goes
// below the folder the last useApplicationDataFolder named when its first processor attaches.
Diagnostics& makeDiagnostics();

// The same, but built the way the process-wide one is: it asks the system for its folder.
Diagnostics& makeDiagnosticsAsTheModuleDoes();

// One log line split into its parts.
struct LogLine
{
    std::string time;          // "hh:mm:ss.mmm"
    unsigned long threadId = 0;
    std::string text;
    std::string raw;
};

std::vector<LogLine> readLog (const std::filesystem::path& path);
std::vector<LogLine> readLog (const std::string& utf8Path);

std::string readFileBytes (const std::filesystem::path&);

// Polls `condition` every 50 ms until it holds or `limit` has passed.
bool waitUntil (std::function<bool()> condition, std::chrono::milliseconds limit);

// A thread for the stack capture to find: `body` stores its thread ID once it is where it
// should be seen, then waits until released. Built once the ID is there; released and joined
// when destroyed.
class WaitingThread
{
public:
    using Body = std::function<void (const std::atomic<bool>& release, std::atomic<unsigned long>& threadId)>;

    explicit WaitingThread (Body body)
        : thread ([this, body] { body (release, threadId); })
    {
        waitUntil ([this] { return threadId != 0; }, std::chrono::seconds (10));
    }

    ~WaitingThread()
    {
        release = true;
        thread.join();
    }

    std::atomic<bool> release { false };
    std::atomic<unsigned long> threadId { 0 };

private:
    std::thread thread;
};
} // namespace dara::test
