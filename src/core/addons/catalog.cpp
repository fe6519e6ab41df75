#include "core/addons/catalog.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/addons/class_meta.hpp"
#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/game/game_folder.hpp"
#include "core/net/request.hpp"
#include "core/base/json.hpp"

namespace kx {

namespace fs = std::filesystem;

const std::vector<AddonEntry> ADDON_CATALOG = {
    {"hub", "Korvane Suite", "/downloads/Korvane.zip", "Korvane", "Korvane.toc", {"KorvaneShared"}, "", "", {}},
    {"guild", "KorvaneGuildTool", "/downloads/KorvaneGuildTool.zip", "KorvaneGuildTool", "KorvaneGuildTool.toc",
     {}, "KorvaneGuild", "", {}},
    {"class", "Korvane Class Tool (Meta Builds)", "/downloads/KorvaneClassTool-Full.zip", "KorvaneClassTool",
     "KorvaneClassTool.toc", {"KorvaneClassTool_Data"}, "KorvaneClass", "/api/v1/companion/addons/class-tool", {}},
    {"news", "KorvaneNews", "/downloads/KorvaneNews.zip", "KorvaneNews", "KorvaneNews.toc", {}, "", "", {}},
    {"wayline", "KorvaneWayline", "/downloads/KorvaneWayline.zip", "KorvaneWayline", "KorvaneWayline.toc", {}, "", "",
     {"Wayline", "Wayline_DungeonData", "KorvaneWaylineData"}},
    {"whispers", "KorvaneWhispers", "/downloads/KorvaneWhispers.zip", "KorvaneWhispers", "KorvaneWhispers.toc", {},
     "", "", {}},
    {"loot", "KorvaneLoot", "/downloads/KorvaneLoot.zip", "KorvaneLoot", "KorvaneLoot.toc", {}, "", "", {}},
    {"wardrobe", "Korvane Loomwell", "/downloads/KorvaneWardrobe.zip", "KorvaneWardrobe", "KorvaneWardrobe.toc", {},
     "", "", {}},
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
    if (wow.empty() || !fs::is_directory(fs::u8path(wow), ec)) throw CompanionError("WoW path not found: " + wow);
    fs::path dir = addons_root(cfg);
    fs::create_directories(dir);
    return dir;
}

namespace {

// Digit runs with leading zeros dropped, so arbitrarily long runs compare exactly.
std::vector<std::string> digit_runs(const std::optional<std::string>& version) {
    std::vector<std::string> runs;
    if (version) {
        std::string cur;
        for (char c : trim(*version)) {
            if (c >= '0' && c <= '9') {
                cur += c;
            } else if (!cur.empty()) {
                runs.push_back(cur);
                cur.clear();
            }
        }
        if (!cur.empty()) runs.push_back(cur);
    }
    for (auto& r : runs) {
        size_t nz = r.find_first_not_of('0');
        r = nz == std::string::npos ? "0" : r.substr(nz);
    }
    if (runs.empty()) runs.push_back("0");
    return runs;
}

int compare_runs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
        int c = a[i].compare(b[i]);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool blank(const std::optional<std::string>& v) { return !v || trim(*v).empty(); }

}  // namespace

std::vector<unsigned long long> parse_version_tuple(const std::optional<std::string>& version) {
    std::vector<unsigned long long> out;
    for (const auto& run : digit_runs(version)) {
        unsigned long long v = 0;
        bool overflow = run.size() > 20;
        for (char c : run) {
            if (overflow) break;
            unsigned d = static_cast<unsigned>(c - '0');
            if (v > (~0ULL - d) / 10) overflow = true;
            else v = v * 10 + d;
        }
        out.push_back(overflow ? ~0ULL : v);
    }
    return out;
}

bool version_is_newer(const std::optional<std::string>& remote, const std::optional<std::string>& local) {
    if (blank(remote)) return false;
    if (blank(local)) return true;
    return compare_runs(digit_runs(remote), digit_runs(local)) > 0;
}

std::string resolve_addon_key(const std::string& addon_id) {
    static const std::map<std::string, std::string> aliases = {
        {"shared", "hub"},          {"korvaneshared", "hub"},     {"kvshared", "hub"},
        {"kvs", "hub"},             {"hub", "hub"},               {"suite", "hub"},
        {"korvane", "hub"},         {"kv", "hub"},                {"guild", "guild"},
        {"guildmarlet", "guild"},   {"korvaneguild", "guild"},    {"korvaneguildtool", "guild"},
        {"kvgt", "guild"},          {"kvg", "guild"},             {"kx", "guild"},
        {"class", "class"},         {"classmarlet", "class"},     {"korvaneclass", "class"},
        {"korvaneclasstool", "class"}, {"kvct", "class"},         {"kvc", "class"},
        {"kz", "class"},            {"news", "news"},             {"korvanenews", "news"},
        {"kvnews", "news"},         {"kvn", "news"},              {"wayline", "wayline"},
        {"korvanewayline", "wayline"}, {"kvwayline", "wayline"},  {"kvy", "wayline"},
        {"whispers", "whispers"},   {"korvanewhispers", "whispers"}, {"kvw", "whispers"},
        {"kvwhispers", "whispers"}, {"loot", "loot"},             {"korvaneloot", "loot"},
        {"kvloot", "loot"},         {"kvl", "loot"},              {"wardrobe", "wardrobe"},
        {"loomwell", "wardrobe"},   {"korvanewardrobe", "wardrobe"}, {"korvaneloomwell", "wardrobe"},
    };
    std::string k = lower_ascii(trim(addon_id));
    auto it = aliases.find(k);
    if (it != aliases.end()) return it->second;
    for (const auto& e : ADDON_CATALOG)
        if (e.id == k) return k;
    throw CompanionError("Unknown addon: " + addon_id + " (use hub|guild|class|news|wayline|whispers|loot|wardrobe|all)");
}

std::string _download_token(const Config& cfg) {
    std::string t = session_token(cfg);
    if (t.empty()) t = trim(text_of(field(cfg, "token")));
    return t;
}

std::string _base_without_slash(const Config& cfg) {
    std::string base = trim(text_of(field(cfg, "base_url")));
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

json fetch_addon_manifest(const Config& cfg, const LogFn& log) {
    std::string base = _base_without_slash(cfg);
    if (base.empty()) throw CompanionError("base_url required to check addon versions");
    std::string token = _download_token(cfg);
    std::string last_err;
    for (const char* loc : {"/downloads/korvane-addons.json", "/downloads/marlet-addons.json"}) {
        std::string url = base + loc;
        try {
            RequestOptions opts;
            opts.cfg = &cfg;
            Response r = request("GET", url, token, opts);
            if (r.status != 200) {
                last_err = "Manifest HTTP " + std::to_string(r.status) + ": " + url;
                continue;
            }
            std::string_view body = r.body;
            for (int i = 0; i < 2 && starts_with(body, "\xEF\xBB\xBF"); ++i) body.remove_prefix(3);
            json doc;
            try {
                if (!is_valid_utf8(body)) throw std::runtime_error("body is not UTF-8");
                doc = json::parse(body);
            } catch (const std::exception& e) {
                last_err = std::string("Invalid addon manifest JSON: ") + e.what();
                continue;
            }
            if (!doc.is_object()) {
                last_err = "Addon manifest must be a JSON object";
                continue;
            }
            _emit(log, "Manifest OK (" + url + ")", token);
            return doc;
        } catch (const std::exception& e) {
            last_err = e.what();
        }
    }
    throw CompanionError("Manifest fetch failed: " + last_err);
}

bool _shared_on_disk(const Config& cfg) {
    std::error_code ec;
    return fs::is_regular_file(addons_dir(cfg) / SHARED_ADDON_FOLDER / "KorvaneShared.toc", ec);
}

std::vector<std::string> _with_base_addon_keys(const std::vector<std::string>& keys, bool always, const Config* cfg) {
    std::vector<std::string> list = keys;
    if (std::find(list.begin(), list.end(), "hub") == list.end()) {
        bool add = always;
        if (!add && cfg) {
            fs::path root = addons_dir(*cfg);
            std::error_code ec;
            add = !fs::is_regular_file(root / "Korvane" / "Korvane.toc", ec) ||
                  !fs::is_regular_file(root / SHARED_ADDON_FOLDER / "KorvaneShared.toc", ec);
        }
        if (add) list.push_back("hub");
    }
    std::vector<std::string> out;
    for (const auto& b : BASE_ADDON_KEYS)
        if (std::find(list.begin(), list.end(), b) != list.end()) out.push_back(b);
    for (const auto& k : list)
        if (std::find(BASE_ADDON_KEYS.begin(), BASE_ADDON_KEYS.end(), k) == BASE_ADDON_KEYS.end()) out.push_back(k);
    return out;
}

const AddonStatus* find_status(const AddonStatusList& rows, const std::string& key) {
    for (const auto& r : rows)
        if (r.id == key) return &r;
    return nullptr;
}

AddonStatusList cmd_addon_status(const Config& cfg, bool check_remote, const LogFn& log) {
    fs::path root = addons_dir(cfg);
    json remote = json::object();
    if (check_remote) {
        try {
            json manifest = fetch_addon_manifest(cfg, log);
            const json& addons = field(manifest, "addons");
            remote = addons.is_object() ? addons : manifest;
        } catch (const CompanionError& e) {
            _emit(log, std::string("Remote version check skipped: ") + e.what(), _download_token(cfg));
        }
    }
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
        if (e.id == "class" && field(remote, "class_full").is_object()) entry = remote["class_full"];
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
        if (e.id == "hub" && !fs::is_regular_file(root / SHARED_ADDON_FOLDER / "KorvaneShared.toc", ec))
            row.update_available = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace kx
