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
    if (frame.symbolName != nullptr)
        std::snprintf (buffer, size, "    %-24s %s +0x%llx", frame.moduleName, frame.symbolName,
                       static_cast<unsigned long long> (frame.displacement));
    else
        std::snprintf (buffer, size, "    %-24s 0x%llx", frame.moduleName,
                       static_cast<unsigned long long> (frame.programCounter));
}

//==============================================================================
void Diagnostics::startWatchdog()
{
    std::lock_guard<std::mutex> lock (watchdogMutex);

    if (watchdogThread.joinable())
        return;

    if (stopEvent == nullptr)
        stopEvent = platform::createManualResetEvent();

    platform::resetEvent (stopEvent);
    watchdogThread = std::thread ([this] { watchdogMain(); });
}

void Diagnostics::stopWatchdogIfUnused()
{
    std::lock_guard<std::mutex> lock (watchdogMutex);

    // A processor may have attached since the count reached zero: then it keeps running.
    if (processorCount.load() != 0 || ! watchdogThread.joinable())
        return;

    platform::setEvent (stopEvent);
    watchdogThread.join();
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
}

void Diagnostics::writeFreezeReport (std::uint64_t nowMs, int openEditors)
{
    const auto uiAge = heartbeatAge (nowMs, lastUiBeatMs.load (std::memory_order_relaxed));
    const auto audioAge = heartbeatAge (nowMs, lastAudioBlockMs.load (std::memory_order_relaxed));

    log ("!!! FREEZE DETECTED: UI-Thread seit %llu ms ohne Herzschlag (Audio vor %llu ms, Editoren %d)",
         static_cast<unsigned long long> (uiAge), static_cast<unsigned long long> (audioAge), openEditors);

    if (! symbolsReady)
    {
        platform::initialiseSymbols();
        symbolsReady = true; // also after a failure: loading is not retried
    }

    writeThreadStacks();
    writeMinidump();
    log ("!!! Freeze-Daten geschrieben");
}

void Diagnostics::writeThreadStacks()
{
    platform::forEachOtherThread ([] (void* self, const platform::CapturedThread& thread)
                                  { static_cast<Diagnostics*> (self)->dumpThreadStack (thread); },
                                  this);
}

void Diagnostics::dumpThreadStack (const platform::CapturedThread& thread)
{
    // One thread's lines stay together: other threads that log wait for the whole listing.
    std::lock_guard<std::mutex> lock (logMutex);

    char header[128];
    std::snprintf (header, sizeof header, "--- Stack Thread %lu ---", thread.threadId);
    writeLine (header);

    platform::walkStack (thread, maxFramesPerThread, [] (void* self, const platform::StackFrame& frame)
    {
        char line[512];
        formatFrameLine (line, sizeof line, frame);
        static_cast<Diagnostics*> (self)->writeLine (line);
    }, this);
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
        log ("Minidump: %s", path.c_str());
}
} // namespace dara
