#include "core/game/staging.hpp"

#include "core/game/sv_backup.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/base/unicode.hpp"
#include "core/game/data_file.hpp"
#include "core/game/file_bytes.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

// A string assignment `<key> = "body"` found in the raw file bytes.
struct LiteralHit {
    size_t start = 0;       // first byte of the key
    size_t body_begin = 0;  // after the opening quote
    size_t body_end = 0;    // at the closing quote
};

size_t skip_spaces(std::string_view s, size_t i) {
    while (i < s.size()) {
        size_t n = roster_text::space_len(s, i);
        if (!n) break;
        i += n;
    }
    return i;
}

// First place where `key`, optional blanks, "=", optional blanks and a
// complete double-quoted literal follow each other. Inside the literal a
// backslash takes the next character with it, except a line break; a
// literal cut short (end of file, backslash before a line break) is no
// match there. Works on the raw bytes: invalid UTF-8 never forms a quote,
// a backslash, a blank or a line break, so the result is the same as on the
// decoded text, and a 50 MB file is scanned without backtracking.
std::optional<LiteralHit> find_string_assignment(std::string_view text, std::string_view key) {
    size_t from = 0;
    while (true) {
        size_t start = roster_io::find_bytes(text, key, from);
        if (start == std::string_view::npos) return std::nullopt;
        from = start + 1;
        size_t i = skip_spaces(text, start + key.size());
        if (i >= text.size() || text[i] != '=') continue;
        i = skip_spaces(text, i + 1);
        if (i >= text.size() || text[i] != '"') continue;
        size_t body = ++i;
        bool closed = false;
        while (i < text.size()) {
            char c = text[i];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\') {
                if (i + 1 >= text.size() || text[i + 1] == '\n') break;
                i += 2;
                continue;
            }
            ++i;
        }
        if (!closed) continue;
        return LiteralHit{start, body, i};
    }
}

// The table-field form first, then the bare form.
std::optional<LiteralHit> find_staged_field(std::string_view text, const std::string& name) {
    if (auto hit = find_string_assignment(text, "[\"" + name + "\"]")) return hit;
    return find_string_assignment(text, name);
}

std::optional<Config> extract_field(std::string_view sv_text, const std::string& name) {
    auto hit = find_staged_field(sv_text, name);
    if (!hit) return std::nullopt;
    std::string body = utf8_replace(sv_text.substr(hit->body_begin, hit->body_end - hit->body_begin));
    std::string decoded = unescape_lua_string(body);
    Config value = Config::parse(decoded, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// Number of staged kinds in a file: 0, 1 or 2.
int staged_kinds(const fs::path& p) {
    auto data = roster_io::FileBytes::read(p);
    if (!data) return 0;
    int n = 0;
    // An extract finds nothing in a file without the field's name.
    auto push = extract_push_request_json(data->view());
    if (push && !push->empty()) ++n;
    auto cal = extract_calendar_push_json(data->view());
    if (cal && !cal->empty()) ++n;
    return n;
}

long long mtime_of(const fs::path& p) {
    std::error_code ec;
    auto t = fs::last_write_time(p, ec);
    if (ec) return 0;
    return static_cast<long long>(t.time_since_epoch().count());
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

StagedRequest staged(const Settings& settings, const char* list_member,
                     std::optional<Config> (*extract)(std::string_view)) {
    StagedRequest out;
    out.path = find_savedvariables(settings);
    if (!out.path || !is_file(*out.path)) {
        out.path.reset();
        return out;
    }
    auto data = roster_io::FileBytes::read(*out.path);
    if (!data) return out;
    auto v = extract(data->view());
    if (!v) return out;
    const Config& list = field(*v, list_member);
    if (list.is_array() && !list.empty()) out.payload = std::move(v);
    return out;
}

}  // namespace

std::string unescape_lua_string(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        out += raw[i];
    }
    return out;
}

std::optional<Config> extract_push_request_json(std::string_view sv_text) {
    return extract_field(sv_text, "pushRequestJson");
}

std::optional<Config> extract_calendar_push_json(std::string_view sv_text) {
    return extract_field(sv_text, "calendarPushJson");
}

std::optional<fs::path> find_savedvariables(const Settings& settings) {
    fs::path wow = fs::u8path(settings.wow_path);
    fs::path accounts = wow / "WTF" / "Account";
    std::string account = trim(text_of(settings.account));
    std::error_code ec;
    if (!account.empty()) {
        for (const char* name : SV_FILE_NAMES) {
            fs::path p = accounts / fs::u8path(account) / "SavedVariables" / name;
            if (is_file(p)) return p;
        }
        return std::nullopt;
    }
    if (!fs::is_directory(accounts, ec)) return std::nullopt;
    // Account folders by name, so ties are settled the same way every time.
    std::vector<fs::path> dirs;
    for (fs::directory_iterator it(accounts, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dec;
        std::string fname = path_text(it->path().filename());
        if (fname.empty() || fname[0] == '.') continue;
        if (it->is_directory(dec)) dirs.push_back(it->path());
    }
    std::sort(dirs.begin(), dirs.end());
    std::vector<fs::path> candidates;
    for (const char* name : SV_FILE_NAMES)
        for (const auto& d : dirs) {
            fs::path p = d / "SavedVariables" / name;
            if (is_file(p)) candidates.push_back(p);
        }
    if (candidates.empty()) return std::nullopt;
    if (candidates.size() == 1) return candidates[0];
    size_t best = 0;
    std::pair<int, long long> best_score{-1, 0};
    for (size_t i = 0; i < candidates.size(); ++i) {
        std::pair<int, long long> score{staged_kinds(candidates[i]), mtime_of(candidates[i])};
        if (i == 0 || score > best_score) {
            best = i;
            best_score = score;
        }
    }
    return candidates[best];
}

StagedRequest staged_pushprep(const Settings& settings) {
    return staged(settings, "players", &extract_push_request_json);
}

StagedRequest staged_calendar_push(const Settings& settings) {
    return staged(settings, "events", &extract_calendar_push_json);
}

namespace {

// Size and modification time: what changes when the game saves the file.
std::pair<std::uintmax_t, long long> file_stamp(const fs::path& p) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(p, ec);
    if (ec) size = static_cast<std::uintmax_t>(-1);
    return {size, mtime_of(p)};
}

std::optional<bool> clear_once(const fs::path& sv_path, const Reporter& report,
                               const std::function<bool(const std::optional<Config>&)>& only_if,
                               const std::function<bool()>& unchanged) {
    if (!is_file(sv_path)) return false;
    std::string err;
    auto raw = roster_io::FileBytes::read(sv_path, &err);
    if (!raw) {
        report.line(i18n::t("game.staged_read_failed", {{"err", err}}));
        return false;
    }
    // The bytes are kept as they are (other entries may hold text the game
    // cut mid-character); only line ends are normalised to LF.
    std::string text = normalize_line_ends(raw->view());
    if (!find_string_assignment(text, "[\"pushRequestJson\"]") &&
        !find_string_assignment(text, "pushRequestJson"))
        return false;
    if (only_if && !only_if(extract_push_request_json(text))) {
        report.line(i18n::t("game.staged_newer", {{"file", path_text(sv_path.filename())}}));
        return false;
    }
    // Nothing is rewritten without a copy of the file as the game left it.
    if (std::string why = backup_savedvariables(sv_path, raw->view()); !why.empty()) {
        report.line(i18n::t("game.staged_backup_failed", {{"err", why}}));
        return false;
    }
    raw.reset();

    std::string replacement;
    size_t cut_begin = 0, cut_end = 0;
    if (auto hit = find_string_assignment(text, "[\"pushRequestJson\"]")) {
        // The whole entry with the blanks and the one comma after it.
        size_t e = skip_spaces(text, hit->body_end + 1);
        if (e < text.size() && text[e] == ',') ++e;
        cut_begin = hit->start;
        cut_end = e;
        replacement = "[\"pushRequestJson\"] = nil,";
    } else if (auto bare = find_string_assignment(text, "pushRequestJson")) {
        // A bare assignment may stand at the top level of the file, where a
        // comma or a swallowed line break would make the Lua unloadable: keep
        // what followed the literal as it was.
        cut_begin = bare->start;
        cut_end = bare->body_end + 1;
        replacement = "pushRequestJson = nil";
    } else {
        return false;
    }
    std::string out;
    out.reserve(text.size());
    out.append(text, 0, cut_begin);
    out += replacement;
    out.append(text, cut_end, std::string::npos);

    try {
        std::error_code ec;
        auto st = fs::status(sv_path, ec);
        if (ec || !fs::is_regular_file(st))
            throw fs::filesystem_error("gone", sv_path,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        // A file the user made read-only stays untouched (a rename would
        // replace it regardless of its permission bits).
        if ((st.permissions() & fs::perms::owner_write) == fs::perms::none)
            throw fs::filesystem_error("read-only", sv_path,
                                       std::make_error_code(std::errc::permission_denied));
        // A linked file (SavedVariables shared between accounts) is
        // rewritten where it really lives, so the link stays a link.
        std::error_code lec;
        fs::path target = fs::is_symlink(sv_path, lec) ? fs::canonical(sv_path) : sv_path;
        if (!unchanged()) return std::nullopt;
        write_file_atomic(target, out);
    } catch (const fs::filesystem_error& e) {
        report.line(i18n::t("game.staged_clear_failed_at",
                            {{"err", e.code().message()}, {"path", path_text(sv_path)}}));
        return false;
    } catch (const std::exception& e) {
        report.line(i18n::t("game.staged_clear_failed", {{"err", e.what()}}));
        return false;
    }
    report.line(i18n::t("game.staged_cleared", {{"file", path_text(sv_path.filename())}}));
    return true;
}

}  // namespace

bool clear_push_request_json(const fs::path& sv_path, const Reporter& report,
                             const std::function<bool(const std::optional<Config>&)>& only_if) {
    // The game may save while the new text is prepared: then it starts again
    // from what the game wrote, a few times at most.
    for (int attempt = 1;; ++attempt) {
        const auto stamp = file_stamp(sv_path);
        std::optional<bool> done = clear_once(sv_path, report, only_if, [&] {
            if (file_stamp(sv_path) == stamp) return true;
            if (attempt < 3) return false;
            throw fs::filesystem_error(i18n::t("game.kept_saving"), sv_path,
                                       std::make_error_code(std::errc::device_or_resource_busy));
        });
        if (done) return *done;
    }
}

}  // namespace kx
