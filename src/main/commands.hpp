#pragma once
// One function per command of the command line. Each runs the core
// operation with the arguments the command line passes and returns its
// result, or throws CompanionError.
#include <filesystem>
#include <string>

#include "core/config/settings.hpp"

namespace kx {

namespace fs = std::filesystem;

// The roster, then meta and news; cfg_path is where their hashes are saved.
int run_pull(Settings& settings, const fs::path& cfg_path);
int run_push(Settings& settings, const fs::path& cfg_dir, bool force);
int run_sync(Settings& settings, const fs::path& cfg_dir);
// Loops until interrupted() (Ctrl+C); the caller prints "Stopped.".
int run_watch(Settings& settings, const fs::path& cfg_dir);
// Prints the addon listing (after any report line of the status check).
int run_addons(Settings& settings);
// cfg_path: the chosen config.json, where the class-tool meta refresh that
// follows saves its hash.
int run_install(Settings& settings, const std::string& target, const fs::path& cfg_path);
int run_update(Settings& settings, const std::string& target, const fs::path& cfg_path);
int run_uninstall(Settings& settings, const std::string& target);
// The game account's SavedVariables backups, newest first: file, stamp, size.
int run_backups(const Settings& settings);
// Puts one back (the current file backed up first).
int run_restore(const Settings& settings, const std::string& file, const std::string& stamp);
// Every check of `korvane doctor`, a line each as it completes (or the
// report as JSON); 0 when none failed. Needs no config.json.
int run_doctor(const fs::path& cfg_path, bool as_json);
// The newest `newest` journal records, oldest first; needs no config.json.
int run_history(size_t newest);

}  // namespace kx
