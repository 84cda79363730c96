#pragma once

// The frames of a captured thread, found from its copied registers and stack after it has
// run on. Internal to dara_platform.
//
// With libdw the walk follows each module's unwind tables (.eh_frame, .debug_frame) through
// libdwfl, as a debugger does: every frame is one the thread really is in, callers reached
// by a tail call are (rightly) absent, and return addresses left behind in dead stack are
// never taken for frames. Stack memory comes from the copy; code and tables from the live
// process. Where a frame's code has no unwind table (hand-written code, code generated at
// run time), the rest of the stack is scanned for return addresses instead, and those
// frames are marked as scanned. Without libdw the whole listing is such a scan.

#include "dara_ThreadCapture_linux.h"

#include <cstdint>

namespace dara::platform::unwind
{
struct Frame
{
    std::uint64_t address = 0;
    bool isReturnAddress = false; // rather than the interrupted instruction itself
    bool scanned = false;
};

// True when libdw is loaded (symbols::load) with its unwinder and the unwinder is attached
// to this process; false when walks are scans.
bool canUnwind();

#if DARA_CAPTURES_THREADS
// The frames of a captured thread, innermost first, at most `capacity`. Allocates and reads
// files: call it with no thread stopped.
int walk (long threadId, const capture::Registers&, const capture::StackMemory&, Frame* frames, int capacity);

// The scan alone, as walk does it without libdw: the interrupted instruction, then every
// return address found above the stack pointer, marked as scanned.
int scan (const capture::Registers&, const capture::StackMemory&, Frame* frames, int capacity);
#endif
} // namespace dara::platform::unwind
