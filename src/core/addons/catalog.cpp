#include "core/addons/catalog.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/addons/class_meta.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/game/game_folder.hpp"
#include "core/net/request.hpp"

namespace kx {

namespace fs = std::filesystem;

const std::vector<AddonEntry> ADDON_CATALOG = {
    {"hub",
     "Korvane Suite",
     "/downloads/Korvane.zip",
     "Korvane",
     "Korvane.toc",
     {"KorvaneShared"},
     "",
     "",
     {}},
    {"guild",
     "KorvaneGuildTool",
     "/downloads/KorvaneGuildTool.zip",
     "KorvaneGuildTool",
     "KorvaneGuildTool.toc",
     {},
     "KorvaneGuild",
     "",
     {}},
    {"class",
     "Korvane Class Tool (Meta Builds)",
     "/downloads/KorvaneClassTool-Full.zip",
     "KorvaneClassTool",
     "KorvaneClassTool.toc",
     {"KorvaneClassTool_Data"},
     "KorvaneClass",
     "/api/v1/companion/addons/class-tool",
     {}},
    {"news", "KorvaneNews", "/downloads/KorvaneNews.zip", "KorvaneNews", "KorvaneNews.toc", {}, "", "", {}},
    {"wayline",
     "KorvaneWayline",
     "/downloads/KorvaneWayline.zip",
     "KorvaneWayline",
     "KorvaneWayline.toc",
     {},
     "",
     "",
     {"Wayline", "Wayline_DungeonData", "KorvaneWaylineData"}},
    {"whispers",
     "KorvaneWhispers",
     "/downloads/KorvaneWhispers.zip",
     "KorvaneWhispers",
     "KorvaneWhispers.toc",
     {},
     "",
     "",
     {}},
    {"loot", "KorvaneLoot", "/downloads/KorvaneLoot.zip", "KorvaneLoot", "KorvaneLoot.toc", {}, "", "", {}},
    {"wardrobe",
     "Korvane Loomwell",
     "/downloads/KorvaneWardrobe.zip",
     "KorvaneWardrobe",
     "KorvaneWardrobe.toc",
     {},
     "",
     "",
     {}},
};

const std::vector<std::string> BASE_ADDON_KEYS = {"hub"};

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

fs::path addons_dir(const Config& cfg) {
    std::string wow = wow_path_of(cfg);
    std::error_code ec;
    if (wow.empty() || !fs::is_directory(fs::u8path(wow), ec))
        throw CompanionError("WoW path not found: " + wow);
    fs::path dir = addons_root(cfg);
    fs::create_directories(dir);
    return dir;
}

std::string resolve_addon_key(const std::string& addon_id) {
    static const std::map<std::string, std::string> aliases = {
        {"shared", "hub"},
        {"korvaneshared", "hub"},
        {"kvshared", "hub"},
        {"kvs", "hub"},
        {"hub", "hub"},
        {"suite", "hub"},
        {"korvane", "hub"},
        {"kv", "hub"},
        {"guild", "guild"},
        {"guildmarlet", "guild"},
        {"korvaneguild", "guild"},
        {"korvaneguildtool", "guild"},
        {"kvgt", "guild"},
        {"kvg", "guild"},
        {"kx", "guild"},
        {"class", "class"},
        {"classmarlet", "class"},
        {"korvaneclass", "class"},
        {"korvaneclasstool", "class"},
        {"kvct", "class"},
        {"kvc", "class"},
        {"kz", "class"},
        {"news", "news"},
        {"korvanenews", "news"},
        {"kvnews", "news"},
        {"kvn", "news"},
        {"wayline", "wayline"},
        {"korvanewayline", "wayline"},
        {"kvwayline", "wayline"},
        {"kvy", "wayline"},
        {"whispers", "whispers"},
        {"korvanewhispers", "whispers"},
        {"kvw", "whispers"},
        {"kvwhispers", "whispers"},
        {"loot", "loot"},
        {"korvaneloot", "loot"},
        {"kvloot", "loot"},
        {"kvl", "loot"},
        {"wardrobe", "wardrobe"},
        {"loomwell", "wardrobe"},
        {"korvanewardrobe", "wardrobe"},
        {"korvaneloomwell", "wardrobe"},
    };
    std::string k = lower_ascii(trim(addon_id));
    auto it = aliases.find(k);
    if (it != aliases.end()) return it->second;
    for (const auto& e : ADDON_CATALOG)
        if (e.id == k) return k;
    throw CompanionError("Unknown addon: " + addon_id +
                         " (use hub|guild|class|news|wayline|whispers|loot|wardrobe|all)");
}

bool _shared_on_disk(const Config& cfg) {
    std::error_code ec;
    return existing_toc(addons_dir(cfg) / SHARED_ADDON_FOLDER / "KorvaneShared.toc").has_value();
}

std::vector<std::string> _with_base_addon_keys(const std::vector<std::string>& keys, bool always,
                                               const Config* cfg) {
    std::vector<std::string> list = keys;
    if (std::find(list.begin(), list.end(), "hub") == list.end()) {
        bool add = always;
        if (!add && cfg) {
            fs::path root = addons_dir(*cfg);
            std::error_code ec;
            add = !existing_toc(root / "Korvane" / "Korvane.toc").has_value() ||
                  !existing_toc(root / SHARED_ADDON_FOLDER / "KorvaneShared.toc").has_value();
        }
        if (add) list.push_back("hub");
    }
    std::vector<std::string> out;
    for (const auto& b : BASE_ADDON_KEYS)
        if (std::find(list.begin(), list.end(), b) != list.end()) out.push_back(b);
    for (const auto& k : list)
        if (std::find(BASE_ADDON_KEYS.begin(), BASE_ADDON_KEYS.end(), k) == BASE_ADDON_KEYS.end())
            out.push_back(k);
    return out;
}

const AddonStatus* find_status(const AddonStatusList& rows, const std::string& key) {
    for (const auto& r : rows)
        if (r.id == key) return &r;
    return nullptr;
}

AddonStatusList cmd_addon_status(const Config& cfg, bool check_remote, const LogFn& log) {
    fs::path root = addons_dir(cfg);
    json manifest = json::object();
    if (check_remote) {
        try {
            manifest = fetch_addon_manifest(cfg, log);
        } catch (const CompanionError& e) {
            _emit(log, std::string("Remote version check skipped: ") + e.what(), _download_token(cfg));
        }
    }
    return _addon_status_rows(root, manifest);
}

AddonStatusList _addon_status_rows(const fs::path& root, const json& manifest) {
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
        row.update_available = row.latest && (!row.installed || version_is_newer(row.latest, row.version));
        if (e.id == "class" && row.installed && !class_tool_is_full(row.path)) row.update_available = true;
        if (e.id == "hub" && !existing_toc(root / SHARED_ADDON_FOLDER / "KorvaneShared.toc").has_value())
            row.update_available = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace kx
