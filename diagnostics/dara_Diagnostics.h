#pragma once

// Process-wide diagnostics of the plug-in module: a session log, processor and editor
// counts, the audio and user-interface heartbeats, and a watchdog thread that reports a
// frozen user interface with the stacks of all threads and a process dump.
//
// Deliberately free of JUCE: it has to keep working while JUCE's message thread is the
// thing that is stuck.

#include "dara_Platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dara
{
class Diagnostics
{
public:
    // The one object of the process: created on first use, never destroyed, so the log stays
    // usable from static destructors and from threads a host leaves running at unload.
    static Diagnostics& instance();

    // Where the diag folder goes: below the application-data folder this names.
    using FolderLookup = std::string (*)();

    // Separate objects are only for tests; they must be detached and then leaked like the
    // process-wide one, never destroyed while their watchdog runs. The process-wide object
    // asks the system (the folder a test program points the presets elsewhere with does not
    // move the log); a test object may ask elsewhere. Asked when the log opens.
    explicit Diagnostics (FolderLookup applicationDataFolder = platform::systemApplicationDataFolder)
        : lookUpApplicationDataFolder (applicationDataFolder) {}
    Diagnostics (const Diagnostics&) = delete;
    Diagnostics& operator= (const Diagnostics&) = delete;

    // One line per call, printf-style, cut at 511 characters. Rare events only: every line
    // is flushed. Dropped silently while no log file is open.
    void log (const char* format, ...)
#if defined(__GNUC__)
        __attribute__ ((format (printf, 2, 3)))
#endif
        ;

    // The first attached processor names the log and opens it; every attach makes sure the
    // watchdog runs, the detach of the last live processor stops it.
    void attachProcessor (const char* name);
    void detachProcessor();

    // Called on the real-time audio thread at the start of every block: one clock read and
    // one relaxed store, no lock, no allocation.
    void noteAudioBlock() noexcept;
    void noteUiBeat() noexcept;

    // Return the editor count after the change.
    int editorOpened() noexcept;
    int editorClosed() noexcept;

    int getProcessorCount() const noexcept { return processorCount.load(); }
    std::uint64_t getLastUiBeatMs() const noexcept { return lastUiBeatMs.load (std::memory_order_relaxed); }
    int getEditorCount() const noexcept { return editorCount.load(); }
    std::string getLogPath();
    std::string getDiagDir();

    // Writes a dump of the whole process into the diag folder, named after the plug-in, the
    // process and the current tick count, and logs its path. Only the newest dumps stay.
    void writeMinidump();

    // For the module's exit: stops the watchdog whatever processors are still attached and
    // gives back what its stack captures took. Waits at most `timeoutMs` for the watchdog to
    // end; if it does not, the module is kept loaded for good, so that the thread never runs
    // into unmapped code. A processor attached later starts the watchdog again.
    void shutdown (unsigned int timeoutMs);

    // The diag folder keeps only the newest of each kind, counting the one just started.
    static constexpr std::size_t maxSessionLogs = 20;
    static constexpr std::size_t maxDumps = 5;


    //==============================================================================
    // The watchdog's rules, exposed so they can be checked with chosen clock values.
    static constexpr unsigned int pollIntervalMs = 1000;
    static constexpr std::uint64_t freezeThresholdMs = 5000;
    static constexpr std::uint64_t reportSpacingMs = 30000;
    static constexpr int maxFramesPerThread = 40;
    static constexpr unsigned int moduleExitTimeoutMs = 3000;

    // True when a freeze report is due at `nowMs`: an editor is open, the user interface has
    // beaten at least once, its last beat is more than the threshold old, and the last report
    // lies more than the spacing back. A beat stamped after `nowMs` was read is not a freeze.
    static bool isFreezeReportDue (std::uint64_t nowMs, std::uint64_t lastUiBeat,
                                   int openEditors, std::uint64_t lastReportMs) noexcept;

    // The age of a heartbeat at `nowMs`: `nowMs` itself when it never beat, 0 for a beat
    // stamped after `nowMs` was read.
    static std::uint64_t heartbeatAge (std::uint64_t nowMs, std::uint64_t lastBeat) noexcept;

    // One frame line of a stack listing, cut to fit `size` (512 in the listings).
    static void formatFrameLine (char* buffer, std::size_t size, const platform::StackFrame&) noexcept;

private:
    void openLog();                   // logMutex held
    void writeLine (const char* text); // logMutex held

    void startWatchdog();
    void stopWatchdogIfUnused();
    bool stopWatchdog (unsigned int timeoutMs); // watchdogMutex held; false when it timed out
    void watchdogMain();
    void writeFreezeReport (std::uint64_t nowMs, int openEditors);
    void writeThreadStacks();
    void dumpThreadStack (const platform::CapturedThread&);
    void writeLines (const std::vector<std::string>& lines);

    // Removes from `folder` all but the newest `count` files whose names start with `prefix`
    // and end with `suffix`, newest by the time they were last written.
    static void keepNewestFiles (const std::string& folder, const char* prefix, const char* suffix, std::size_t count);

    const FolderLookup lookUpApplicationDataFolder;
    std::mutex logMutex;
    std::FILE* logFile = nullptr;
    std::string pluginName;
    std::string logPath;
    std::string diagDir;
    std::atomic<std::uint64_t> lastUiBeatMs { 0 };
    std::atomic<std::uint64_t> lastAudioBlockMs { 0 };
    std::atomic<int> editorCount { 0 };
    std::atomic<int> processorCount { 0 };
    std::mutex watchdogMutex;
    std::thread watchdogThread;
    platform::Event* stopEvent = nullptr;
    platform::Event* endedEvent = nullptr;  // set by the watchdog as the last thing it does
    std::atomic<bool> stopRequested { false };
    bool symbolsReady = false; // touched by the watchdog thread only
};
} // namespace dara
