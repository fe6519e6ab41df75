#pragma once
// The per-system half of the data folders (paths_posix.cpp or paths_win.cpp).
#include <filesystem>

namespace kx::paths_platform {

// Where per-user application data goes: %APPDATA%, or ~/.config. Throws
// CompanionError when the system names no user folder at all.
std::filesystem::path appdata_base();

// Gives `to` the access and modification times of `from` (a migrated file
// keeps its age).
void copy_file_times(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kx::paths_platform
