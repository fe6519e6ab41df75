#pragma once
// Install, update and removal of the site's addons from zip downloads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/addons/archive.hpp"
#include "core/addons/catalog.hpp"
#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"
#include "core/net/downloads.hpp"
#include "core/net/request.hpp"

namespace kx {

// Downloads, replaces what is there; ok or CompanionError.
Result cmd_install_addon(const Settings& settings, const std::string& addon_id, const Reporter& report = {});
// `which`: "all", "*", "" or one addon name. ok when every addon succeeded, failed otherwise.
// Both end with the class-tool check; `cfg_path` is where its meta download
// saves last_meta_hash (absent: the default configuration path).
Result cmd_install_addons(Settings& settings, const std::string& which = "all", const Reporter& report = {},
                          const std::optional<std::filesystem::path>& cfg_path = std::nullopt);
// Installs those named addons whose status row has update_available.
Result cmd_update_addons(Settings& settings, const std::string& which = "all", const Reporter& report = {},
                         const std::optional<std::filesystem::path>& cfg_path = std::nullopt);
Result cmd_uninstall_addon(const Settings& settings, const std::string& addon_id,
                           const Reporter& report = {});
Result cmd_uninstall_addons(const Settings& settings, const std::string& which = "all",
                            const Reporter& report = {});

// Installs one addon from archive bytes already downloaded (the part of
// cmd_install_addon after the download).
Result install_addon_bytes(const Settings& settings, const std::string& key, std::string_view zip_bytes,
                           const Reporter& report = {}, const ZipLimits& limits = {});
// The same from an archive file, read as needed (downloads land in one).
Result install_addon_file(const Settings& settings, const std::string& key,
                          const std::filesystem::path& zip_file, const Reporter& report = {},
                          const ZipLimits& limits = {});

bool overlay_shared_from_staging(const std::filesystem::path& tmp, const std::filesystem::path& root,
                                 const Reporter& report = {});
std::vector<std::string> class_full_urls(const Settings& settings, const Reporter& report = {});
std::vector<std::filesystem::path> addon_disk_folders(const Settings& settings, const std::string& key);
// Reinstalls the class tool when it is not the full package (unless
// `may_reinstall` is false: the caller has just installed it), then
// refreshes its meta data. ok, failed, or the install's result; request errors of
// the meta download throw CompanionError.
Result ensure_class_meta_builds(Settings& settings, const Reporter& report = {},
                                const std::optional<std::filesystem::path>& cfg_path = std::nullopt,
                                bool may_reinstall = true);

// Removes the `.kx-new-*` / `.kx-del-*` folders an interrupted install left
// in the AddOns folder `root`, and puts a `.kx-old-<Folder>-*` aside folder
// back when <Folder> is missing (removes it otherwise). Call only while no
// other install runs.
void sweep_install_leftovers(const std::filesystem::path& root, const Reporter& report = {});

// Puts the folder `src` at `dest`, replacing what is there, so that an
// interruption leaves the old content or the new, never a mix. Works across
// drives (copy beside `dest`, then rename). `src` is gone afterwards.
void place_folder(const std::filesystem::path& src, const std::filesystem::path& dest);

}  // namespace kx
