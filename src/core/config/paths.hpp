#pragma once
// Where the companion keeps its files, and migration from older folders.
#include <filesystem>
#include <string>
#include <vector>

namespace kx {

inline constexpr const char* CONFIG_NAME = "config.json";
inline constexpr const char* ETAG_CACHE = ".kx_etag";
inline constexpr const char* APP_DIR_NAME = "Korvane/Client";

bool is_frozen();
std::filesystem::path app_data_dir();
std::vector<std::filesystem::path> legacy_app_data_dirs();
bool migrate_legacy_config(const std::filesystem::path& target_dir);
std::filesystem::path default_config_dir();
std::filesystem::path default_config_path();
// The window's choice of config.json.
std::filesystem::path gui_config_path();
std::string default_wow_path();
// Folder holding the running program (development builds keep config.json there).
std::filesystem::path program_dir();
// The running program's file; empty when the system does not say.
std::filesystem::path executable_path();

// The window is a module of its own beside the program (or, in an
// installed tree, in its library folder), loaded only when it opens.
extern const char* const WINDOW_MODULE_FILE;
// The folders searched for it, in order.
std::vector<std::filesystem::path> window_module_dirs(const std::filesystem::path& program_dir);
// The module the program in `program_dir` would load; empty when there is none.
std::filesystem::path installed_window_module(const std::filesystem::path& program_dir);

}  // namespace kx
