#pragma once
// What the checks ask of the system itself (doctor_posix.cpp, doctor_win.cpp).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kx::doctor_platform {

// The user's home folder ("" when the system does not say), and what a
// report shows in its place.
std::filesystem::path home_folder();
const char* home_placeholder();

// Programs other than this one that hold `file` open so that it cannot be
// replaced (a cloud-sync program, the game): "name (process id)". Empty when
// nobody does, or where the system has no such holds.
std::vector<std::string> programs_holding(const std::filesystem::path& file);

// The other process holding the system's lock on `file`: "name (process
// id)"; nullopt when the system does not say.
std::optional<std::string> lock_holder(const std::filesystem::path& file);

}  // namespace kx::doctor_platform
