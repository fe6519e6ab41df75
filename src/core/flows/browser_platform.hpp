#pragma once
// The per-system default browser (browser_posix.cpp or browser_win.cpp).
#include <string>

namespace kx::browser_platform {

// Hands an address to the desktop's browser without a shell; true when handed over.
bool system_open(const std::string& url);

}  // namespace kx::browser_platform
