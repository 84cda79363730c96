#pragma once

#include "dara_Diagnostics.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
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

// Points the application-data lookup of every platform at `folder` (UTF-8), through the
// platform seam and the environment alike.
void useApplicationDataFolder (const std::string& folder);

// A Diagnostics object of the test's own, leaked like the process-wide one.
Diagnostics& makeDiagnostics();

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
} // namespace dara::test
