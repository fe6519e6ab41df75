#pragma once
// File helpers: whole-file reads and writes that never leave a partial file.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

namespace fs = std::filesystem;

// Whole file as bytes; nullopt when it cannot be opened.
std::optional<std::string> read_file(const fs::path& path);

// Writes through a sibling temporary file, flushed to disk, then renamed
// over `path`: a reader finds the old file or the new one, never a part.
// Durability::cache skips the flush for files that only save work (a lost
// write costs nothing but a refetch); the swap stays whole either way.
// Creates missing parent folders. Keeps the permission bits of an existing
// target. Removes leftovers of killed earlier writes first (see
// remove_write_leftovers). Throws std::filesystem::filesystem_error on failure (the
// temporary file is removed).
enum class Durability { flushed, cache };
void write_file_atomic(const fs::path& path, std::string_view bytes,
                       Durability durability = Durability::flushed);

// A fresh sibling temporary name for writing `path` ("<path>.tmp<pid>_<n>"),
// the one write_file_atomic writes through: a leftover of a killed writer
// under it is what remove_write_leftovers removes.
fs::path write_temp_path(const fs::path& path);

// Removes the temporary files that earlier writes of `path` left behind when
// killed (named `path` + ".tmp<pid>_<n>"), except those a running process
// may still be writing. write_file_atomic calls it first. Returns the count.
size_t remove_write_leftovers(const fs::path& path);

// Swaps two existing paths in one step where the system can; false (nothing
// done) where it cannot.
bool exchange_paths(const fs::path& a, const fs::path& b);

// The system's line end for text files people open ("\r\n" on Windows).
extern const char* const NATIVE_LINE_END;

// Whether the stream is an interactive terminal.
bool is_terminal(std::FILE* f);

// UTF-8 form of a path, for messages and JSON.
std::string path_text(const fs::path& p);
// Path of a UTF-8 text (arguments and config values are UTF-8 on every system).
fs::path path_from_text(const std::string& text);

}  // namespace kx
