// The freeze watchdog and the evidence of a freeze report: thread stacks and a dump.

#include "dara_Diagnostics.h"

namespace dara
{
bool Diagnostics::isFreezeReportDue (std::uint64_t nowMs, std::uint64_t lastUiBeat,
                                     int openEditors, std::uint64_t lastReportMs) noexcept
{
    if (openEditors <= 0 || lastUiBeat == 0)
        return false;

    if (heartbeatAge (nowMs, lastUiBeat) <= freezeThresholdMs)
        return false;

    // Since lastReportMs starts at 0, the first report needs more than the spacing of uptime.
    return nowMs - lastReportMs > reportSpacingMs;
}

std::uint64_t Diagnostics::heartbeatAge (std::uint64_t nowMs, std::uint64_t lastBeat) noexcept
{
    return lastBeat > nowMs ? 0 : nowMs - lastBeat;
}

void Diagnostics::formatFrameLine (char* buffer, std::size_t size, const platform::StackFrame& frame) noexcept
{
    // A frame found by the return-address scan may be a stale one: the line says so.
    const char* scanned = frame.scanned ? "  (scanned)" : "";

    if (frame.symbolName != nullptr)
        std::snprintf (buffer, size, "    %-24s %s +0x%llx%s", frame.moduleName, frame.symbolName,
                       static_cast<unsigned long long> (frame.displacement), scanned);
    else
        std::snprintf (buffer, size, "    %-24s 0x%llx%s", frame.moduleName,
                       static_cast<unsigned long long> (frame.programCounter), scanned);
}

//==============================================================================
void Diagnostics::startWatchdog()
{
    std::lock_guard<std::mutex> lock (watchdogMutex);

    if (watchdogThread.joinable())
        return;

    if (stopEvent == nullptr)
        stopEvent = platform::createManualResetEvent();
    if (endedEvent == nullptr)
        endedEvent = platform::createManualResetEvent();

    platform::resetEvent (stopEvent);
    platform::resetEvent (endedEvent);
    stopRequested = false;
    watchdogThread = std::thread ([this] { watchdogMain(); });
}

void Diagnostics::stopWatchdogIfUnused()
{
    std::lock_guard<std::mutex> lock (watchdogMutex);

    // A processor may have attached since the count reached zero: then it keeps running.
    // A report being written is finished first, however long it takes.
    if (processorCount.load() == 0)
        stopWatchdog (0);
}

void Diagnostics::shutdown (unsigned int timeoutMs)
{
    std::lock_guard<std::mutex> lock (watchdogMutex);
    stopRequested = true; // a report being written is cut short

    if (! stopWatchdog (timeoutMs))
    {
        log ("watchdog did not stop within %u ms: the module stays loaded", timeoutMs);
        platform::pinThisModule();
    }
}

bool Diagnostics::stopWatchdog (unsigned int timeoutMs)
{
    if (watchdogThread.joinable())
    {
        platform::setEvent (stopEvent);

        // The watchdog's last step is to set the event, so the join that follows is
        // immediate. A watchdog stuck for good (in a call that never returns) is left behind.
        if (timeoutMs > 0 && platform::waitForEvent (endedEvent, timeoutMs) != platform::WaitResult::signalled)
        {
            watchdogThread.detach();
            return false;
        }

        watchdogThread.join();
    }

    // Also after a dump written without the watchdog: its captures took the signal too.
    if (! platform::releaseThreadCapture())
    {
        log ("a stack capture still runs: the module stays loaded");
        platform::pinThisModule();
    }

    return true;
}

void Diagnostics::watchdogMain()
{
    log ("watchdog started");
    std::uint64_t lastReportMs = 0;

    // Anything but a timeout, including a failed wait, ends the watchdog.
    while (platform::waitForEvent (stopEvent, pollIntervalMs) == platform::WaitResult::timedOut)
    {
        const auto nowMs = platform::tickCountMs();
        const int openEditors = editorCount.load();

        if (isFreezeReportDue (nowMs, lastUiBeatMs.load (std::memory_order_relaxed), openEditors, lastReportMs))
        {
            lastReportMs = nowMs;
            writeFreezeReport (nowMs, openEditors);
        }
    }

    log ("watchdog stopped");
    platform::setEvent (endedEvent);
}

void Diagnostics::writeFreezeReport (std::uint64_t nowMs, int openEditors)
{
    const auto uiAge = heartbeatAge (nowMs, lastUiBeatMs.load (std::memory_order_relaxed));
    const auto audioAge = heartbeatAge (nowMs, lastAudioBlockMs.load (std::memory_order_relaxed));

    log ("!!! FREEZE DETECTED: UI-Thread seit %llu ms ohne Herzschlag (Audio vor %llu ms, Editoren %d)",
         static_cast<unsigned long long> (uiAge), static_cast<unsigned long long> (audioAge), openEditors);

    if (platform::canCaptureThreads())
    {
        if (! symbolsReady)
        {
            platform::initialiseSymbols();
            symbolsReady = true; // also after a failure: loading is not retried
        }

        if (! platform::canUnwindStacks())
            log ("Stacks nur nach Ruecksprungadressen abgesucht (libdw fehlt): Rahmen nach dem ersten ohne Gewaehr");

        writeThreadStacks();

        // A module exit cuts the report short: the dump can take seconds.
        if (! stopRequested)
            writeMinidump();
    }
    else
    {
        log ("Keine Thread-Stacks und kein Minidump: auf diesem Prozessor nicht erfasst");
    }

    log ("!!! Freeze-Daten geschrieben");
}

void Diagnostics::writeThreadStacks()
{
    platform::forEachOtherThread ([] (void* self, const platform::CapturedThread& thread)
                                  {
                                      auto& diagnostics = *static_cast<Diagnostics*> (self);
                                      if (! diagnostics.stopRequested)
                                          diagnostics.dumpThreadStack (thread);
                                  },
                                  this);
}

void Diagnostics::dumpThreadStack (const platform::CapturedThread& thread)
{
    // The listing is put together without any lock; only appending it to the log takes the
    // log's lock, so that one thread's lines stay together.
    std::vector<std::string> lines;

    char header[128];
    std::snprintf (header, sizeof header, "--- Stack Thread %lu ---", thread.threadId);
    lines.emplace_back (header);

    platform::walkStack (thread, maxFramesPerThread, [] (void* listing, const platform::StackFrame& frame)
    {
        char line[512];
        formatFrameLine (line, sizeof line, frame);
        static_cast<std::vector<std::string>*> (listing)->emplace_back (line);
    }, &lines);

    writeLines (lines);
}

void Diagnostics::writeLines (const std::vector<std::string>& lines)
{
    std::lock_guard<std::mutex> lock (logMutex);
    for (const auto& line : lines)
        writeLine (line.c_str());
}

void Diagnostics::writeMinidump()
{
    std::string folder, name;
    {
        std::lock_guard<std::mutex> lock (logMutex);
        folder = diagDir;
        name = pluginName;
    }

    // Without a diag folder the path would point into the root of the drive.
    if (folder.empty())
        return;

    const std::string path = folder + platform::pathSeparator() + "freeze-" + name + "-"
                           + std::to_string (platform::currentProcessId()) + "-"
                           + std::to_string (platform::tickCountMs()) + ".dmp";

    if (platform::writeProcessDump (path.c_str()))
    {
        log ("Minidump: %s", path.c_str());
        keepNewestFiles (folder, "freeze-", ".dmp", maxDumps);
    }
}
} // namespace dara
