#pragma once
// The per-system half of the file helpers (files_posix.cpp or files_win.cpp).
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kx::files_platform {

// Creates `tmp` (it must not exist) holding `bytes`, flushed to the disk as
// far as the system allows when `flush`. Throws std::filesystem::filesystem_error.
void write_new_file(const std::filesystem::path& tmp, std::string_view bytes, bool flush);

// Opens an existing file for reading (binary), or nullptr with errno set.
// On Windows the file stays open to deletion and renaming, so our own reads
// never make a save over it fail.
std::FILE* open_for_reading(const std::filesystem::path& p);

// Puts `from` in the place of `to` in one step, replacing it. On Windows a
// reader that holds `to` open (a scanner, a backup agent, another process of
// ours) can refuse it for a moment: retried for a short while. Throws
// std::filesystem::filesystem_error.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// This process's id, and whether a process with the given id still runs
// (true when unsure, so nothing of a live writer is removed).
unsigned long current_process_id();
bool process_running(unsigned long pid);

[[noreturn]] inline void fail(const std::string& what, const std::filesystem::path& p, int err) {
    throw std::filesystem::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

}  // namespace kx::files_platform
