#pragma once
// The one way the core includes <windows.h> (Windows-only files): lean, and
// without the min/max macros that break std::min/std::max.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
