#pragma once
// Libraries opened at their first use instead of at start, outside Windows:
// a process that never needs one (the window waiting in the tray,
// `korvane --help`) never maps it. The functions the core calls are defined
// under their own names and forward to the library, so the code that uses
// them is the same on every system.

namespace kx {

// The address of `symbol` in the library `soname`, opened at the first call
// and kept open. Throws CompanionError when either is missing.
void* library_symbol(const char* soname, const char* symbol);

}  // namespace kx

// Calls the library's own `fn`, whose address is looked up once.
#define KX_FORWARD(soname, fn, ...)                                                                   \
    ([] {                                                                                             \
        static const auto bound = reinterpret_cast<decltype(&fn)>(::kx::library_symbol(soname, #fn)); \
        return bound;                                                                                 \
    }())(__VA_ARGS__)
