#pragma once

// The Win32 API for the host tests that drive windows, keys and the screen directly: without
// the min and max macros that break std::min and std::max, and without the rarely used parts.
#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
