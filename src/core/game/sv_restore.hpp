#pragma once
// Listing the SavedVariables backups of the selected game account and
// putting one back in place of the file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/config/settings.hpp"
#include "core/game/sv_backup.hpp"

namespace kx {

struct SvBackup {
    std::string account;
    std::string file;   // "KorvaneGuild.lua"
    std::string stamp;  // "20261216T182100.999871Z" (UTC)
    std::uintmax_t size = 0;
    std::filesystem::path path;
};

// The time a backup stamp names; nullopt for anything else.
std::optional<std::chrono::system_clock::time_point> parse_backup_stamp(const std::string& stamp);

// The game account whose files are meant: `account` of the configuration,
// else the account that holds the guild addon's SavedVariables, else the
// only account with backups. nullopt when none of these settles it.
std::optional<std::string> backup_account(const Settings& settings,
                                          const std::filesystem::path& root = sv_backups_dir());

// The backups of that account, newest first (empty when it has none).
// Throws CompanionError when no account can be chosen.
std::vector<SvBackup> list_sv_backups(const Settings& settings,
                                      const std::filesystem::path& root = sv_backups_dir());

struct RestoreOutcome {
    std::filesystem::path restored;  // the SavedVariables file written
    bool previous_kept = false;      // the file as it was is now the newest backup
};

// Copies one backup over the account's SavedVariables file: the current
// file is backed up first (so the restore can itself be undone), then
// replaced in one step. Throws CompanionError, with nothing changed, for an
// unknown file or stamp, a missing SavedVariables folder, or a folder that
// cannot be written.
RestoreOutcome restore_sv_backup(const Settings& settings, const std::string& file, const std::string& stamp,
                                 const std::filesystem::path& root = sv_backups_dir());

// The sentence a restore ends with, in the current language: the game
// overwrites SavedVariables at /reload and logout, so it must be closed.
std::string restore_game_closed_note();

}  // namespace kx
