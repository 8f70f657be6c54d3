#pragma once

// The Windows API for the few places that call it, without the min and max macros (they break
// std::min and std::max) and without the rarely used parts of windows.h.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
