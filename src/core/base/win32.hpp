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

namespace kx {

// GetProcAddress's result as the function type it really has, cast through a
// generic function pointer type (the documented way, and -Wcast-function-type
// clean); nullptr when the module lacks it.
template <class Fn>
Fn proc_address(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace kx
