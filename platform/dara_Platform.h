#pragma once

// The narrow seam between the framework and the operating system. Everything above this
// header is written once; dara_Platform_<os>.cpp supplies the operating system's way of
// doing each thing. No JUCE here: diagnostics must work without it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dara::platform
{
//==============================================================================
// Folders and files

// The per-user application-data folder for settings and presets (the roaming profile on
// Windows, $XDG_CONFIG_HOME or ~/.config elsewhere), UTF-8, without a trailing separator.
// Empty when the system names none. Follows overrideUserApplicationDataFolder when set.
std::string userApplicationDataFolder();

// The system's own answer, whatever override is set: on Windows the shell's wide-character
// lookup, so a profile path outside the ANSI code page comes through intact. The session log
// of the plug-in always lives below this folder.
std::string systemApplicationDataFolder();

// Points userApplicationDataFolder at `folder` instead; an empty folder restores the
// system's answer. For test programs, which must never read or write the user's own
// presets and settings.
void overrideUserApplicationDataFolder (const std::string& folder);

// The separator between folder and file names in paths.
char pathSeparator();

// Creates the folder and every missing folder above it. True when the folder exists
// afterwards, whether it was created or was there already. Paths are UTF-8 on every system.
bool createFolders (const std::string& path);

// Opens a C stream on a UTF-8 path; null on failure. Exists because Windows opens names
// outside the ANSI code page only through its wide-character calls.
std::FILE* openFile (const char* path, const char* mode);

// Keeps this module loaded until the process ends, for code of it that may still run after
// the host unloads it (a thread that would not stop in time).
void pinThisModule();

//==============================================================================
// Process, threads and time

unsigned long currentProcessId();
unsigned long currentThreadId();

// True once the thread of this process with that id has ended (or never existed). A thread
// just joined may still count as running for a moment while the system takes it down.
bool hasThreadEnded (unsigned long threadId);

struct LocalTime
{
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalTime localTimeNow();

// Milliseconds since an arbitrary fixed point (system start), never going backwards.
// Cheap enough for the real-time audio thread: no lock, no allocation, at most a
// user-space clock read.
std::uint64_t tickCountMs();

//==============================================================================
// A manual-reset event: once set it stays set until reset, so every waiter returns.
struct Event;

enum class WaitResult
{
    signalled,
    timedOut,
    failed
};

Event* createManualResetEvent(); // null on failure; never destroyed
void setEvent (Event*);
void resetEvent (Event*);
WaitResult waitForEvent (Event*, unsigned int timeoutMs);

//==============================================================================
// Stacks of the other threads of this process, for freeze reports. The capture calls below
// (forEachOtherThread, writeProcessDump) are made from one thread at a time: the process
// has one watchdog.

// False where this build cannot capture other threads at all (Linux on processors other
// than x86-64 and aarch64): forEachOtherThread and writeProcessDump then do nothing and
// return false.
bool canCaptureThreads();

// Loads symbol information for all modules of the process. Slow; call once, before the
// first stack walk.
void initialiseSymbols();

// True when walkStack follows the modules' unwind tables; false when it can only scan the
// stacks for return addresses (Linux without libdw), so that every frame but the first is a
// guess. Known once initialiseSymbols has run.
bool canUnwindStacks();

// What was taken from a thread while it was briefly stopped, in the operating system's own
// terms: on Windows its register context (the walk reads its stack where it lies), on Linux
// its registers and a copy of its stack (the walk reads only the copy).
struct ThreadSnapshot;

// One captured thread. The thread runs on again before any visitor sees it; the walk uses
// the snapshot.
struct CapturedThread
{
    unsigned long threadId = 0;
    void* nativeHandle = nullptr;            // stays valid for the duration of the visit
    const ThreadSnapshot* snapshot = nullptr; // valid for the duration of the visit
};

using ThreadVisitor = void (*) (void* user, const CapturedThread&);

// Captures every thread of this process except the calling one, one at a time, and hands
// each capture to `visit`. Threads that end, cannot be opened or cannot be stopped are left
// out silently. Returns false when the threads could not be enumerated at all.
bool forEachOtherThread (ThreadVisitor visit, void* user);

struct StackFrame
{
    std::uint64_t programCounter = 0;
    const char* moduleName = "?";    // file name only; "?" outside any module
    const char* symbolName = nullptr; // null when no symbol covers the address
    std::uint64_t displacement = 0;  // from the start of the symbol
    bool scanned = false;            // a guess: found by scanning the stack for return
                                     // addresses where no unwind table went on, so it may be
                                     // a stale one left behind by a call that returned
};

using FrameVisitor = void (*) (void* user, const StackFrame&);

// Walks the captured stack from the innermost frame outwards, at most `maxFrames` frames.
// The frame's strings live only for the duration of the visit. Runs on the calling thread
// while the captured one runs on: it may allocate, read files and take the loader's lock.
void walkStack (const CapturedThread&, int maxFrames, FrameVisitor visit, void* user);

// Writes a post-mortem dump of the whole process into `path`. Returns false, writing
// nothing, when no dump writer is available or the file cannot be created; once the file
// exists the result is true even if the writer itself reported a failure, because the
// partial file is still worth pointing to.
bool writeProcessDump (const char* path);

// Gives back what the captures above took from the process (on Linux, the signal they
// interrupt threads with: pending deliveries are discarded and the previous action comes
// back, unless someone else has taken the signal since). Call when the watchdog has
// stopped; the next capture takes them again. False when a capture may still be running
// code of this module on another thread, so the module must not be unloaded.
bool releaseThreadCapture();
} // namespace dara::platform
