#pragma once
// The class tool's meta-build data: free stub versus full package, the
// generation stamp, BuildFlags.lua, and the download of the site's data.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"

namespace kx {

// <wow_path>/Interface/AddOns/KorvaneClassTool/Data/MarletData.lua
std::filesystem::path class_meta_lua_path(const Settings& settings);
// <wow_path>/Interface/AddOns/KorvaneClassTool/BuildFlags.lua
std::filesystem::path class_build_flags_path(const Settings& settings);

// Downloads the site's meta data into both data files. ok written or
// skipped, failed on an error; request failures throw CompanionError after the `meta`
// step was set to run. Stores x-meta-hash in last_meta_hash and saves the
// configuration (to cfg_path, else the default path; a failed save is ignored).
// An empty cfg_path keeps the hash in memory only, for a caller that saves itself.
Result sync_class_meta(Settings& settings, const Reporter& report = {}, bool force = false,
                       const std::optional<std::filesystem::path>& cfg_path = std::nullopt);

// Installed but without real meta data, or (stamp given) its stamp is older.
bool class_meta_missing_or_stale(const Settings& settings, const std::string& remote_generated = "");

// `folder` is the class tool folder: flags say full and the data folder
// beside it holds real meta data.
bool class_tool_is_full(const std::filesystem::path& folder);

bool is_free_class_meta_stub(std::string_view raw);
std::string class_meta_generated(std::string_view raw);
bool generated_is_older(const std::string& local, const std::string& remote);
// The data folder's file, then the addon's Data file.
std::vector<std::filesystem::path> class_meta_paths(const std::filesystem::path& folder);
std::optional<std::string> class_meta_bytes_from_folder(const std::filesystem::path& folder);
std::optional<std::string> class_meta_bytes(const Settings& settings);
// Real meta data: readable, non-empty, not the free stub.
bool is_real_class_meta(const std::optional<std::string>& raw);
void set_build_has_meta(const std::filesystem::path& flags_path, bool enabled = true);
void write_class_full_flags(const std::filesystem::path& folder);

}  // namespace kx
