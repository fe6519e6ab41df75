#pragma once
// The site's addon family: catalog, key aliases, installed and published
// versions, and the per-addon status shown by `addons`, `update` and the
// Addon page.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/report.hpp"
#include "core/base/values.hpp"
#include "core/base/version.hpp"
#include "core/config/settings.hpp"
#include "core/game/game_folder.hpp"
#include "core/net/downloads.hpp"

namespace kx {

// One addon of the family. Adding an addon is one entry here (plus what
// the site publishes); listings, help texts and aliases follow from it.
struct AddonEntry {
    std::string id;          // addon key
    std::string name;        // display name, also a second manifest key
    std::string label;       // shown before the site's manifest names it
    std::string short_name;  // in lines that name the whole family
    // Lower-case names `resolve_addon_key` also takes for the key.
    std::vector<std::string> aliases{};
    std::string zip_path;  // site path of the archive
    std::string folder;    // folder in Interface/AddOns
    std::string toc;       // .toc inside that folder
    std::vector<std::string> extra_folders{};
    std::string legacy_folder{};    // empty when none
    std::string legacy_zip_path{};  // empty when none
    std::vector<std::string> replace_folders{};
};

// Catalog order is the order of every listing and of "all" operations.
extern const std::vector<AddonEntry> ADDON_CATALOG;
inline constexpr const char* SHARED_ADDON_FOLDER = "KorvaneShared";
extern const std::vector<std::string> BASE_ADDON_KEYS;

// Entry by key; throws std::out_of_range for a key not in the catalog.
const AddonEntry& catalog_entry(const std::string& key);
// Every catalog key in catalog order.
std::vector<std::string> addon_keys();

// <wow_path>/Interface/AddOns, created when missing.
// Throws CompanionError "WoW path not found: {wow}".
std::filesystem::path addons_dir(const Settings& settings);

// The keys in catalog order, then "all", joined by `separator`
// ("hub|guild|...|all" in the unknown-addon error, " | " in the help).
std::string addon_targets_text(const std::string& separator);
// The short names in catalog order, comma separated ("Suite, Guild, ...").
std::string addon_short_names();

// Trims, lower-cases and maps a key or an alias to its key.
// Throws CompanionError "Unknown addon: ..." (the text as given).
std::string resolve_addon_key(const std::string& addon_id);

bool shared_on_disk(const Settings& settings);
// `hub` added when needed and placed first. settings given: added when the suite
// or the shared library is missing from the AddOns folder.
std::vector<std::string> with_base_addon_keys(const std::vector<std::string>& keys, bool always = false,
                                              const Settings* settings = nullptr);

struct AddonStatus {
    std::string id;
    std::string name;  // manifest label, else catalog name
    bool installed = false;
    std::optional<std::string> version;  // from the .toc
    std::optional<std::string> latest;   // from the manifest
    bool update_available = false;
    std::filesystem::path path;  // the addon folder, existing or not
};
// One row per catalog key, in catalog order.
using AddonStatusList = std::vector<AddonStatus>;
const AddonStatus* find_status(const AddonStatusList& rows, const std::string& key);

// Throws CompanionError from addons_dir; manifest trouble is only logged.
AddonStatusList cmd_addon_status(const Settings& settings, bool check_remote = true,
                                 const Reporter& report = {});
// The rows for the AddOns folder `root` and a fetched manifest (its
// `addons` object, else the manifest itself, names the published versions).
AddonStatusList addon_status_rows(const std::filesystem::path& root, const json& manifest);

}  // namespace kx
