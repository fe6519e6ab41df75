#pragma once
// The per-system half of the file helpers (files_posix.cpp or files_win.cpp).
#include <filesystem>
#include <string>
#include <string_view>

namespace kx::files_platform {

// Creates `tmp` (it must not exist) holding `bytes`, flushed to the disk as
// far as the system allows. Throws std::filesystem::filesystem_error.
void write_new_file(const std::filesystem::path& tmp, std::string_view bytes);

// This process's id, and whether a process with the given id still runs
// (true when unsure, so nothing of a live writer is removed).
unsigned long current_process_id();
bool process_running(unsigned long pid);

[[noreturn]] inline void fail(const std::string& what, const std::filesystem::path& p, int err) {
    throw std::filesystem::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

}  // namespace kx::files_platform
