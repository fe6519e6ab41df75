#include "core/roster/payload.hpp"

#include <unordered_map>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/base/unicode.hpp"
#include "core/game/file_bytes.hpp"
#include "core/game/staging.hpp"
#include "core/roster/pull.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

enum class Kind { Text, Integer, Boolean, List };

struct Member {
    const char* name;
    Kind kind;
};

// The seventeen members of a player built from the data file, in order.
const Member PLAYER_MEMBERS[] = {
    {"name", Kind::Text},      {"primaryRole", Kind::Text},  {"class", Kind::Text},
    {"spec", Kind::Text},      {"offRoles", Kind::List},     {"attendance", Kind::Integer},
    {"raidDays", Kind::List},  {"mplusDays", Kind::List},    {"status", Kind::Text},
    {"launch", Kind::Text},    {"priority", Kind::Integer},  {"intends", Kind::Boolean},
    {"mythic", Kind::Boolean}, {"tags", Kind::List},         {"notes", Kind::Text},
    {"guildNote", Kind::Text}, {"officerNotes", Kind::Text},
};

const Regex& member_regex(const Member& m) {
    static const std::vector<Regex> compiled = [] {
        std::vector<Regex> out;
        for (const auto& mm : PLAYER_MEMBERS) {
            std::string key = std::string("\\b") + mm.name + "\\s*=\\s*";
            switch (mm.kind) {
                // Only up to the opening quote: the literal itself is scanned
                // by hand, as a regex repetition per character would run out
                // of matcher stack on long notes.
                case Kind::Text:
                    out.emplace_back(key + "\"");
                    break;
                case Kind::Integer:
                    out.emplace_back(key + R"re((nil|\d+))re");
                    break;
                case Kind::Boolean:
                    out.emplace_back(key + R"re((true|false|nil))re");
                    break;
                case Kind::List:
                    out.emplace_back(key + R"re(\{([^}]*)\})re");
                    break;
            }
        }
        return out;
    }();
    return compiled[static_cast<size_t>(&m - PLAYER_MEMBERS)];
}

// Built anew rather than replaced in place: GCC 12 warns falsely (-Wrestrict)
// on an inlined std::string::replace.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (size_t hit; !from.empty() && (hit = s.find(from, pos)) != std::string_view::npos;
         pos = hit + from.size()) {
        out.append(s.substr(pos, hit - pos));
        out.append(to);
    }
    out.append(s.substr(pos));
    return out;
}

Config read_list(const std::string& body) {
    static const Regex digits(R"re(\b\d+\b)re");
    static const Regex quoted(R"re("([^"]*)")re");
    Config ints = Config::array();
    Config strs = Config::array();
    for (const auto& m : digits.find_all(body)) {
        Config v = decimal_digits_value(m.str());
        if (!v.is_null()) ints.push_back(std::move(v));
    }
    for (const auto& m : quoted.find_all(body)) strs.push_back(m.str(1));
    if (!ints.empty() && strs.empty()) return ints;
    return strs;
}

// Body of the first complete double-quoted literal opened by a match of
// `head`: a backslash takes the next character with it (not a line break).
std::optional<std::string> text_literal_after(const std::string& row, const Regex& head) {
    for (size_t pos = 0;;) {
        auto m = head.search(row, pos);
        if (!m) return std::nullopt;
        size_t i = m->end;
        while (i < row.size() && row[i] != '"') {
            if (row[i] == '\\') {
                if (i + 1 >= row.size() || row[i + 1] == '\n') break;
                ++i;
            }
            ++i;
        }
        if (i < row.size() && row[i] == '"') return row.substr(m->end, i - m->end);
        pos = m->start + 1;
    }
}

Config read_member(const std::string& row, const Member& m) {
    if (m.kind == Kind::Text) {
        auto body = text_literal_after(row, member_regex(m));
        if (!body) return "";
        return replace_all(replace_all(*body, "\\\"", "\""), "\\n", "\n");
    }
    auto hit = member_regex(m).search(row);
    switch (m.kind) {
        case Kind::Text:
            return "";
        case Kind::Integer:
            if (!hit || hit->str(1) == "nil") return nullptr;
            return decimal_digits_value(hit->str(1));
        case Kind::Boolean:
            if (!hit || hit->str(1) == "nil") return nullptr;
            return hit->str(1) == "true";
        case Kind::List:
            if (!hit) return Config::array();
            return read_list(hit->str(1));
    }
    return nullptr;
}

// The row's text: up to its first line that is exactly "    },".
std::string row_text(const std::string& piece) {
    static const std::string closing = "    },";
    size_t line = 0;
    while (line <= piece.size()) {
        size_t nl = piece.find('\n', line);
        size_t end = nl == std::string::npos ? piece.size() : nl;
        if (piece.compare(line, end - line, closing) == 0 && end - line == closing.size())
            return piece.substr(0, line);
        if (nl == std::string::npos) break;
        line = nl + 1;
    }
    return piece;
}

bool empty_text(const Config& v) {
    return v.is_null() || (v.is_string() && roster_text::strip(v.get_ref<const std::string&>()).empty());
}

std::string name_of(const Config& player) {
    const Config& n = field(player, "name");
    if (n.is_string()) return n.get<std::string>();
    return text_of(n);
}

std::string before_realm(const std::string& name) {
    size_t cut = name.find(" - ");
    return cut == std::string::npos ? name : name.substr(0, cut);
}

}  // namespace

std::string norm_name(std::string_view name) {
    return roster_text::remove_spaces(roster_text::lower(roster_text::strip(name)));
}

Config parse_players_from_data_lua(std::string_view text) {
    static const Regex import_table(
        R"re((?:KorvaneGuildToolDB_Import|KorvaneGuildDB_Import|GuildMarletDB_Import)\s*=\s*\{(.*?)\n\}\s*(?:\n|$))re",
        Regex::DOTALL);
    static const Regex member_list(
        R"re(\n(?:KorvaneGuildToolDB_Guild|KorvaneGuildDB_Guild|GuildMarletDB_Guild)\s*=)re");
    static const Regex row_start(R"re(\n\s*\{\s*\n)re");

    std::string scope;
    if (auto m = import_table.search(text))
        scope = m->str(1);
    else
        scope = std::string(text);
    if (auto m = member_list.search(scope)) scope.resize(m->start);

    Config players = Config::array();
    auto starts = row_start.find_all(scope);
    for (size_t i = 0; i < starts.size(); ++i) {
        size_t begin = starts[i].end;
        size_t end = i + 1 < starts.size() ? starts[i + 1].start : scope.size();
        std::string piece = scope.substr(begin, end - begin);
        if (piece.find("name") == std::string::npos) continue;
        if (piece.find("primaryRole") == std::string::npos && piece.find("raidDays") == std::string::npos &&
            piece.find("status") == std::string::npos)
            continue;
        std::string row = row_text(piece);
        Config player = Config::object();
        for (const auto& m : PLAYER_MEMBERS) player[m.name] = read_member(row, m);
        if (player["name"].get_ref<const std::string&>().empty()) continue;
        if (player["primaryRole"].get_ref<const std::string&>().empty()) player["primaryRole"] = "dps";
        if (player["status"].get_ref<const std::string&>().empty()) player["status"] = "to_evaluate";
        players.push_back(std::move(player));
    }
    return players;
}

Config build_push_payload(const Settings& settings, const Reporter& report, bool allow_data_lua,
                          bool* staged_out) {
    const std::string token = auth_bearer(settings);
    const Reporter tell = report.hiding(token);
    if (staged_out) *staged_out = false;
    if (auto sv = find_savedvariables(settings)) {
        if (auto raw = roster_io::FileBytes::read(*sv)) {
            auto staged = extract_push_request_json(raw->view());
            if (staged && field(*staged, "players").is_array()) {
                tell.line(i18n::t("push.from_saved", {{"file", path_text(sv->filename())}}));
                if (staged_out) *staged_out = true;
                return *staged;
            }
        }
    }
    if (!allow_data_lua) throw CompanionError(i18n::t("push.none_staged", {{"cmd", STAGE_EDITS_COMMAND}}));
    fs::path data_path = addon_data_path(settings);
    std::error_code ec;
    if (!fs::exists(data_path, ec))
        throw CompanionError(i18n::t("push.nothing", {{"cmd", STAGE_EDITS_COMMAND}}));
    auto raw = read_file(data_path);
    if (!raw)
        throw CompanionError(
            i18n::t("push.data_unreadable", {{"file", DATA_FILE_NAME}, {"path", path_text(data_path)}}));
    std::string text = utf8_replace(*raw);
    raw.reset();
    Config meta = extract_meta_from_lua(text);
    Config players = parse_players_from_data_lua(text);
    if (players.empty()) throw CompanionError(i18n::t("push.no_players", {{"file", DATA_FILE_NAME}}));
    tell.line(i18n::t("push.from_data", {{"file", DATA_FILE_NAME}}));
    Config payload = Config::object();
    const Config& rev = field(meta, "revision");
    payload["base_revision"] = counts_as_true(rev) ? Config(whole_number(rev).value_or(1)) : Config(1);
    payload["guild"] = text_of(field(meta, "guild"));
    payload["realm"] = text_of(field(meta, "realm"));
    payload["updated_by"] = "companion";
    payload["players"] = std::move(players);
    return payload;
}

namespace {
// The site's players, taken out of its roster (where players_of reads them).
Config take_players(Config& data) {
    if (!data.is_object()) return Config::array();
    auto r = data.find("roster");
    Config& holder = r != data.end() && r->is_object() ? *r : data;
    auto p = holder.find("players");
    if (p == holder.end() || !p->is_array()) return Config::array();
    return std::move(*p);
}
}  // namespace

Config merge_push_with_server(Config local_payload, Config server_data, const Reporter& report) {
    static const char* TEXT_MEMBERS[] = {"primaryRole", "class", "spec",      "status",
                                         "launch",      "notes", "guildNote", "officerNotes"};
    static const char* VALUE_MEMBERS[] = {"attendance", "priority", "intends", "mythic"};
    static const char* LIST_MEMBERS[] = {"offRoles", "raidDays", "mplusDays", "tags"};

    // The site's players move into the result: a roster of 100,000 is
    // never held twice.
    Config site = take_players(server_data);
    std::vector<Config> stored;
    std::unordered_map<std::string, size_t> index;
    stored.reserve(site.size());
    index.reserve(site.size() * 2);
    for (auto& p : site) {
        if (!p.is_object()) continue;
        std::string key = norm_name(name_of(p));
        if (key.empty()) continue;
        auto it = index.find(key);
        if (it != index.end()) {
            // Two site players with one name key: one player, at the first
            // position, with the later entry's values.
            stored[it->second] = std::move(p);
            continue;
        }
        index.emplace(std::move(key), stored.size());
        stored.push_back(std::move(p));
    }

    Config local_players =
        local_payload.is_object() && local_payload.contains("players") && local_payload["players"].is_array()
            ? std::move(local_payload["players"])
            : Config::array();
    size_t overlaid = 0;
    for (auto& lp : local_players) {
        if (!lp.is_object()) continue;
        std::string key = norm_name(name_of(lp));
        if (key.empty()) continue;
        auto it = index.find(key);
        if (it == index.end()) {
            const Config& role = field(lp, "primaryRole");
            const Config& days = field(lp, "raidDays");
            bool no_role = role.is_null() || (role.is_string() && role.get_ref<const std::string&>().empty());
            bool no_days = days.is_null() || (days.is_array() && days.empty()) ||
                           (days.is_string() && days.get_ref<const std::string&>().empty());
            if (no_role && no_days) continue;
            index.emplace(std::move(key), stored.size());
            stored.push_back(std::move(lp));
            ++overlaid;
            continue;
        }
        Config& target = stored[it->second];
        for (const char* k : TEXT_MEMBERS) {
            const Config& v = field(lp, k);
            if (!empty_text(v)) target[k] = v;
        }
        for (const char* k : VALUE_MEMBERS) {
            const Config& v = field(lp, k);
            if (!v.is_null()) target[k] = v;
        }
        for (const char* k : LIST_MEMBERS) {
            const Config& v = field(lp, k);
            if (v.is_array() && !v.empty()) target[k] = v;
        }
        ++overlaid;
    }

    Config deleted = Config::array();
    const Config& local_deleted = field(local_payload, "deleted");
    if (local_deleted.is_array()) {
        for (const auto& d : local_deleted) {
            if (d.is_null()) continue;
            std::string s = d.is_string() ? d.get<std::string>()
                                          : d.dump(-1, ' ', false, Config::error_handler_t::replace);
            if (roster_text::strip(s).empty()) continue;
            deleted.push_back(s);
        }
    }
    std::unordered_map<std::string, bool> gone;
    for (const auto& d : deleted) {
        const std::string& s = d.get_ref<const std::string&>();
        for (const std::string& k : {norm_name(s), norm_name(before_realm(s))})
            if (!k.empty()) gone.emplace(k, true);
    }

    Config merged_players = Config::array();
    for (auto& p : stored) {
        if (!gone.empty()) {
            std::string nm = name_of(p);
            if (gone.count(norm_name(nm)) || gone.count(norm_name(before_realm(nm)))) continue;
        }
        merged_players.push_back(std::move(p));
    }

    // The local payload's other fields, in their order.
    Config merged = Config::object();
    if (local_payload.is_object())
        for (auto it = local_payload.begin(); it != local_payload.end(); ++it)
            merged[it.key()] = it.key() == "players" ? Config() : std::move(*it);
    size_t result = merged_players.size();
    merged["players"] = std::move(merged_players);
    merged["replace_missing"] = false;
    merged["deleted"] = std::move(deleted);
    report.line(i18n::t("push.merge_summary", {{"site", site.size()},
                                               {"local", local_players.size()},
                                               {"result", result},
                                               {"overlaid", overlaid}}));
    return merged;
}

std::optional<long long> local_data_revision(const Settings& settings) {
    fs::path p = addon_data_path(settings);
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    auto raw = read_file(p);
    if (!raw) return std::nullopt;
    Config meta = extract_meta_from_lua(utf8_replace(*raw));
    const Config& rev = field(meta, "revision");
    if (rev.is_null()) return std::nullopt;
    return whole_number(rev);
}

}  // namespace kx
