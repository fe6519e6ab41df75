/*
 * Holds the addon family's catalog and what is derived from it: key lookup and alias resolution,
 * the texts that list the keys, base-addon ordering, and the per-addon status rows. A status row
 * combines what lies on disk under the AddOns folder (the .toc and its version) with an optional
 * remote manifest. cmd_addon_status fetches that manifest but keeps an empty object when the fetch
 * fails, so addon_status_rows still reports installed state, only without published versions. Most
 * helpers go through addons_dir, which throws when the game path is unset or not a folder.
 */
#include "core/addons/catalog.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/addons/class_meta.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/game/game_folder.hpp"
#include "core/net/request.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

// resolve_addon_key lower-cases its input before comparing, so aliases must be written lower-case
// here; an alias shared by two entries resolves to the earlier entry.
const std::vector<AddonEntry> ADDON_CATALOG = {
    {.id = "hub",
     .name = "Korvane Suite",
     .label = "Korvane Suite",
     .short_name = "Suite",
     .aliases = {"shared", "korvaneshared", "kvshared", "kvs", "suite", "korvane", "kv"},
     .zip_path = "/downloads/Korvane.zip",
     .folder = "Korvane",
     .toc = "Korvane.toc",
     .extra_folders = {"KorvaneShared"}},
    {.id = "guild",
     .name = "KorvaneGuildTool",
     .label = "Korvane Guild",
     .short_name = "Guild",
     .aliases = {"guildmarlet", "korvaneguild", "korvaneguildtool", "kvgt", "kvg", "kx"},
     .zip_path = "/downloads/KorvaneGuildTool.zip",
     .folder = "KorvaneGuildTool",
     .toc = "KorvaneGuildTool.toc",
     .legacy_folder = "KorvaneGuild"},
    {.id = "class",
     .name = "Korvane Class Tool (Meta Builds)",
     .label = "Korvane Class",
     .short_name = "Class",
     .aliases = {"classmarlet", "korvaneclass", "korvaneclasstool", "kvct", "kvc", "kz"},
     .zip_path = "/downloads/KorvaneClassTool-Full.zip",
     .folder = "KorvaneClassTool",
     .toc = "KorvaneClassTool.toc",
     .extra_folders = {"KorvaneClassTool_Data"},
     .legacy_folder = "KorvaneClass",
     .legacy_zip_path = "/api/v1/companion/addons/class-tool"},
    {.id = "news",
     .name = "KorvaneNews",
     .label = "Korvane News",
     .short_name = "News",
     .aliases = {"korvanenews", "kvnews", "kvn"},
     .zip_path = "/downloads/KorvaneNews.zip",
     .folder = "KorvaneNews",
     .toc = "KorvaneNews.toc"},
    {.id = "wayline",
     .name = "KorvaneWayline",
     .label = "Korvane Wayline",
     .short_name = "Wayline",
     .aliases = {"korvanewayline", "kvwayline", "kvy"},
     .zip_path = "/downloads/KorvaneWayline.zip",
     .folder = "KorvaneWayline",
     .toc = "KorvaneWayline.toc",
     .replace_folders = {"Wayline", "Wayline_DungeonData", "KorvaneWaylineData"}},
    {.id = "whispers",
     .name = "KorvaneWhispers",
     .label = "Korvane Whispers",
     .short_name = "Whispers",
     .aliases = {"korvanewhispers", "kvw", "kvwhispers"},
     .zip_path = "/downloads/KorvaneWhispers.zip",
     .folder = "KorvaneWhispers",
     .toc = "KorvaneWhispers.toc"},
    {.id = "loot",
     .name = "KorvaneLoot",
     .label = "KV Loot",
     .short_name = "Loot",
     .aliases = {"korvaneloot", "kvloot", "kvl"},
     .zip_path = "/downloads/KorvaneLoot.zip",
     .folder = "KorvaneLoot",
     .toc = "KorvaneLoot.toc"},
    {.id = "wardrobe",
     .name = "Korvane Loomwell",
     .label = "Korvane Loomwell",
     .short_name = "Loomwell",
     .aliases = {"loomwell", "korvanewardrobe", "korvaneloomwell"},
     .zip_path = "/downloads/KorvaneWardrobe.zip",
     .folder = "KorvaneWardrobe",
     .toc = "KorvaneWardrobe.toc"},
};

const std::vector<std::string> BASE_ADDON_KEYS = {"hub"};

// The scan stops at the first entry whose id matches exactly, with no trimming or case folding;
// use resolve_addon_key first for user input.
const AddonEntry& catalog_entry(const std::string& key) {
    for (const auto& e : ADDON_CATALOG)
        if (e.id == key) return e;
    throw std::out_of_range("not an addon key: " + key);
}

std::vector<std::string> addon_keys() {
    std::vector<std::string> keys;
    for (const auto& e : ADDON_CATALOG) keys.push_back(e.id);
    return keys;
}

// The game path is checked before create_directories, so a missing path gives the translated
// CompanionError instead of a new folder tree; create_directories can still throw
// std::filesystem::filesystem_error.
fs::path addons_dir(const Settings& settings) {
    std::string wow = wow_path_of(settings);
    std::error_code ec;
    if (wow.empty() || !fs::is_directory(fs::u8path(wow), ec))
        throw CompanionError(i18n::t("addons.wow_not_found", {{"path", wow}}));
    fs::path dir = addons_root(settings);
    fs::create_directories(dir);
    return dir;
}

// With the current catalog and "|", this yields
// "hub|guild|class|news|wayline|whispers|loot|wardrobe|all".
std::string addon_targets_text(const std::string& separator) {
    std::string text;
    for (const auto& e : ADDON_CATALOG) text += e.id + separator;
    return text + "all";
}

std::string addon_short_names() {
    std::string text;
    // The separator goes before every name but the first, so the text has no trailing comma.
    for (const auto& e : ADDON_CATALOG) text += (text.empty() ? "" : ", ") + e.short_name;
    return text;
}

// Example: " KVG " trims and lower-cases to "kvg", an alias of "guild". A blank input becomes an
// empty key that matches nothing and throws, and the message quotes the input untrimmed.
std::string resolve_addon_key(const std::string& addon_id) {
    const std::string k = lower_ascii(trim(addon_id));
    for (const auto& e : ADDON_CATALOG) {
        if (e.id == k || std::find(e.aliases.begin(), e.aliases.end(), k) != e.aliases.end()) return e.id;
    }
    throw CompanionError(
        i18n::t("addons.unknown", {{"name", addon_id}, {"targets", addon_targets_text("|")}}));
}

bool shared_on_disk(const Settings& settings) {
    std::error_code ec;
    // Only the shared library's .toc is checked; addons_dir can throw first.
    return existing_toc(addons_dir(settings) / SHARED_ADDON_FOLDER / "KorvaneShared.toc").has_value();
}

std::vector<std::string> with_base_addon_keys(const std::vector<std::string>& keys, bool always,
                                              const Settings* settings) {
    std::vector<std::string> list = keys;
    // Without `always` or settings, hub is kept only when the caller already listed it.
    if (std::find(list.begin(), list.end(), "hub") == list.end()) {
        bool add = always;
        if (!add && settings) {
            fs::path root = addons_dir(*settings);
            std::error_code ec;
            // With settings, hub is added when either the suite's .toc or the shared library's
            // .toc is missing.
            add = !existing_toc(root / "Korvane" / "Korvane.toc").has_value() ||
                  !existing_toc(root / SHARED_ADDON_FOLDER / "KorvaneShared.toc").has_value();
        }
        if (add) list.push_back("hub");
    }
    // This rebuilds the list with base keys first, in BASE_ADDON_KEYS order, then the rest in
    // their given order. Example: {"class","guild"} with always=true becomes
    // {"class","guild","hub"}, then {"hub","class","guild"}. Repeated "hub" entries collapse to
    // one; other repeats stay.
    std::vector<std::string> out;
    for (const auto& b : BASE_ADDON_KEYS)
        if (std::find(list.begin(), list.end(), b) != list.end()) out.push_back(b);
    for (const auto& k : list)
        if (std::find(BASE_ADDON_KEYS.begin(), BASE_ADDON_KEYS.end(), k) == BASE_ADDON_KEYS.end())
            out.push_back(k);
    return out;
}

// The pointer goes into `rows`, so it is valid only while that vector is unchanged and alive.
const AddonStatus* find_status(const AddonStatusList& rows, const std::string& key) {
    for (const auto& r : rows)
        if (r.id == key) return &r;
    return nullptr;
}

AddonStatusList cmd_addon_status(const Settings& settings, bool check_remote, const Reporter& report) {
    fs::path root = addons_dir(settings);
    json manifest = json::object();
    // When check_remote is false or the fetch throws CompanionError, the manifest stays an empty
    // object and the status rows lack `latest`.
    if (check_remote) {
        try {
            manifest = fetch_addon_manifest(settings, report);
        } catch (const CompanionError& e) {
            report.hiding(download_token(settings))
                .line(i18n::t("addons.remote_check_skipped", {{"err", e.what()}}));
        }
    }
    return addon_status_rows(root, manifest);
}

AddonStatusList addon_status_rows(const fs::path& root, const json& manifest) {
    // A manifest may nest its versions under "addons" or hold them at top level.
    const json& addons = field(manifest, "addons");
    const json& remote = addons.is_object() ? addons : manifest;
    AddonStatusList rows;
    for (const auto& e : ADDON_CATALOG) {
        AddonStatus row;
        row.id = e.id;
        row.name = e.name;
        row.path = root / e.folder;
        std::error_code ec;
        fs::path toc = row.path / e.toc;
        row.installed = fs::is_directory(row.path, ec) && fs::is_regular_file(toc, ec);
        row.version = read_toc_version(toc);

        // A falsy id entry falls back to the display-name key; the class tool prefers a
        // "class_full" object when present.
        json entry = field(remote, e.id);
        if (!counts_as_true(entry)) entry = field(remote, e.name);
        if (e.id == "class" && field(remote, "class_full").is_object()) entry = field(remote, "class_full");
        if (entry.is_object()) {
            const json& v = field(entry, "version");
            std::string ver = trim(text_of(v));
            if (!ver.empty()) row.latest = ver;
            std::string label = trim(text_of(field(entry, "label")));
            if (!label.empty()) row.name = label;
        } else if (entry.is_string()) {
            std::string ver = trim(entry.get<std::string>());
            if (!ver.empty()) row.latest = ver;
        }
        // An update is flagged only when a latest version is known and the addon is either missing
        // or older on disk.
        row.update_available = row.latest && (!row.installed || version_is_newer(row.latest, row.version));
        // A class tool folder that is not the full build is flagged regardless of versions.
        if (e.id == "class" && row.installed && !class_tool_is_full(row.path)) row.update_available = true;
        // Hub is flagged whenever the shared library's .toc is missing, even without a manifest.
        if (e.id == "hub" && !existing_toc(root / SHARED_ADDON_FOLDER / "KorvaneShared.toc").has_value())
            row.update_available = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace kx
