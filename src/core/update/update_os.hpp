#pragma once
// The per-system half of the self-update (update_os_posix.cpp or
// update_os_win.cpp).
#include <filesystem>
#include <optional>

#include "core/update/client_update.hpp"

namespace kx::update_os {

// An environment variable naming a folder; absent when unset or empty.
std::optional<std::filesystem::path> env_path(const char* name);

// The system's part of the update facilities: process id, whether an
// installer or the swap script can run, and the signature check.
void fill_platform(UpdatePlatform& p);

}  // namespace kx::update_os
