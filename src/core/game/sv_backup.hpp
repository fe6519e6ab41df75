#pragma once
// A copy of a SavedVariables file as the game left it, taken before the
// companion rewrites it: <per-user data folder>/backups/<account>/<file>.<UTC stamp>.
#include <filesystem>
#include <string>
#include <string_view>

namespace kx {

inline constexpr int SV_BACKUPS_PER_FILE = 20;
inline constexpr std::uintmax_t SV_BACKUPS_MAX_BYTES = 50ull << 20;

// <per-user data folder>/backups
std::filesystem::path sv_backups_dir();

// Writes `bytes` (the file's content as read) as the newest backup of
// `sv_path`, then drops the oldest beyond 20 per file and beyond ~50 MB in
// all. Returns "" on success, else why it failed (the caller then leaves the
// file alone). `root` overrides the backups folder (tests); `made`, when
// given, receives the new backup's path. Without `rotate` the old copies
// stay until rotate_sv_backups (a restore keeps the copy it puts back until
// its bytes are in place).
std::string backup_savedvariables(const std::filesystem::path& sv_path, std::string_view bytes,
                                  const std::filesystem::path& root = sv_backups_dir(),
                                  std::filesystem::path* made = nullptr, bool rotate = true);

// The rotation of backup_savedvariables: the newest 20 copies of `sv_path`'s
// file, then the oldest of all go until the folder fits its bound.
void rotate_sv_backups(const std::filesystem::path& sv_path,
                       const std::filesystem::path& root = sv_backups_dir());

// Length of the UTC stamp that ends a backup's name ("<file>.<stamp>").
inline constexpr size_t SV_BACKUP_STAMP_LEN = 23;

}  // namespace kx
