/*
 * Locates, reads and judges the class tool's meta data and keeps its BuildFlags.lua in step with
 * it. The data can sit in two places, a data folder beside the addon and the addon's own Data
 * folder; readers try them in that order and accept only text that is non-empty and lacks the
 * free-stub marker. The generation stamp parsed from that text is compared as a plain string with
 * the site's stamp to decide staleness. sync_class_meta fetches the site's Lua and skips writing
 * when the stamp and the stored hash show no change. Otherwise it writes both data files, sets the
 * meta flag and remembers the hash.
 */
#include "core/addons/class_meta.hpp"

#include "core/addons/site_lua.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/game/data_file.hpp"
#include "core/game/game_folder.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

fs::path class_meta_lua_path(const Settings& settings) {
    // Only joins fixed names onto the AddOns root; the file need not exist yet, since
    // sync_class_meta writes it here.
    return addons_root(settings) / "KorvaneClassTool" / "Data" / "MarletData.lua";
}

fs::path class_build_flags_path(const Settings& settings) {
    return addons_root(settings) / "KorvaneClassTool" / "BuildFlags.lua";
}

bool is_free_class_meta_stub(std::string_view raw) {
    // Matches the marker anywhere in the text after utf8_replace, with any whitespace around the
    // '='.
    static const Regex re(R"(generated\s*=\s*"free")");
    return re.contains(utf8_replace(raw));
}

std::string class_meta_generated(std::string_view raw) {
    // Captures the quoted value of the first generated = "..." assignment; for generated = " X7 "
    // the result is "X7", and with no assignment it is empty.
    static const Regex re(R"re(generated\s*=\s*"([^"]*)")re");
    auto m = re.search(utf8_replace(raw));
    return m ? trim(m->str(1)) : std::string();
}

bool generated_is_older(const std::string& local_in, const std::string& remote_in) {
    std::string local = trim(local_in), remote = trim(remote_in);
    // An unknown remote stamp never makes local data stale, so nothing is fetched on its account.
    if (remote.empty()) return false;
    // No local stamp, the stub's "free" or a "-" counts as behind any non-empty remote stamp.
    if (local.empty() || local == "free" || local == "-") return true;
    // UTF-8 byte order is code point order.
    return local < remote;
}

// Callers stop at the first real file, so the data folder beside the addon wins over the addon's
// own Data file.
std::vector<fs::path> class_meta_paths(const fs::path& folder) {
    return {folder.parent_path() / "KorvaneClassTool_Data" / "MarletData.lua",
            folder / "Data" / "MarletData.lua"};
}

bool is_real_class_meta(const std::optional<std::string>& raw) {
    // Absent (unreadable), empty and stub content all count as not real.
    return raw && !raw->empty() && !is_free_class_meta_stub(*raw);
}

std::optional<std::string> class_meta_bytes_from_folder(const fs::path& folder) {
    for (const auto& p : class_meta_paths(folder)) {
        std::error_code ec;
        // A missing or unreadable candidate is skipped with its error swallowed, so the next path
        // is still tried.
        if (!fs::is_regular_file(p, ec)) continue;
        auto raw = read_file(p);
        // A stub in the first place does not end the search; the second place may still hold real
        // data.
        if (is_real_class_meta(raw)) return raw;
    }
    return std::nullopt;
}

std::optional<std::string> class_meta_bytes(const Settings& settings) {
    // Without a game path there is nothing to read, and addons_root is not consulted at all.
    if (trim(settings.wow_path).empty()) return std::nullopt;
    return class_meta_bytes_from_folder(addons_root(settings) / "KorvaneClassTool");
}

bool class_tool_is_full(const fs::path& folder) {
    std::error_code ec;
    fs::path flags = folder / "BuildFlags.lua";
    // Both checks must hold: the flags file sets BUILD_HAS_META to true (matched
    // case-insensitively) and the data folder beside the addon holds real data; the addon's own
    // Data file does not count here.
    if (!fs::is_regular_file(flags, ec)) return false;
    auto raw = read_file(flags);
    if (!raw) return false;
    static const Regex re(R"(ns\.BUILD_HAS_META\s*=\s*true)", Regex::ICASE);
    if (!re.contains(utf8_replace(*raw))) return false;
    fs::path data = folder.parent_path() / "KorvaneClassTool_Data" / "MarletData.lua";
    if (!fs::is_regular_file(data, ec)) return false;
    return is_real_class_meta(read_file(data));
}

bool class_meta_missing_or_stale(const Settings& settings, const std::string& remote_generated) {
    // No game path or no class tool toc gives false, so callers never fetch meta for an addon that
    // is not installed.
    if (trim(settings.wow_path).empty()) return false;
    std::error_code ec;
    if (!existing_toc(addons_root(settings) / "KorvaneClassTool" / "KorvaneClassTool.toc").has_value())
        return false;
    auto raw = class_meta_bytes(settings);
    // Installed, but neither data location holds real meta data.
    if (!raw) return true;
    // The stamp comparison runs only when the caller passed a remote stamp.
    if (!trim(remote_generated).empty() && generated_is_older(class_meta_generated(*raw), remote_generated))
        return true;
    return false;
}

void set_build_has_meta(const fs::path& flags_path, bool enabled) {
    std::error_code ec;
    if (!fs::is_regular_file(flags_path, ec)) return;
    auto raw = read_file(flags_path);
    if (!raw) return;
    // A missing, unreadable file or one without the assignment is left untouched; the rewritten
    // text has normalized line ends.
    std::string text = normalize_line_ends(utf8_replace(*raw));
    static const Regex re(R"((ns\.BUILD_HAS_META\s*=\s*)(true|false))", Regex::ICASE);
    auto m = re.search(text);
    if (!m) return;
    // Only the value of the first assignment changes, keeping its own spacing from group 1:
    // "ns.BUILD_HAS_META  =  false" with enabled becomes "ns.BUILD_HAS_META  =  true" and every
    // other byte stays.
    std::string out =
        text.substr(0, m->start) + m->str(1) + (enabled ? "true" : "false") + text.substr(m->end);
    try {
        write_file_atomic(flags_path, out);
    } catch (const fs::filesystem_error&) {
        // A flags file we cannot rewrite leaves the class tool as it was.
    }
}

void write_class_full_flags(const fs::path& folder) {
    // Replaces the whole flags file with a minimal full-package version; unlike set_build_has_meta
    // it needs no existing file and lets a write failure propagate.
    write_file_atomic(folder / "BuildFlags.lua",
                      "-- Sync: FULL (Meta Builds)\nlocal ADDON, ns = ...\nns.BUILD_HAS_META = true\n");
}

Result sync_class_meta(Settings& settings, const Reporter& report, bool force,
                       const std::optional<fs::path>& cfg_path) {
    // The endpoint plus the i18n keys that fetch_site_lua and the report helpers use for this kind
    // of data.
    static const SiteLuaKind META{"meta",        "/api/v1/companion/meta?format=lua",
                                  "meta.none",   "meta.same_hash",
                                  "meta.failed", "meta.bad_lua"};
    SiteLuaFetch f = fetch_site_lua(settings, META, report);
    // All later output goes through this reporter so the session token never appears in it.
    const Reporter tell = report.hiding(f.token);
    // No response means the fetch already reported; its code is passed on unchanged.
    if (!f.response) return f.code;
    const Response& r = *f.response;
    std::string hash = trim(r.header("x-meta-hash"));
    std::string generated = trim(r.header("x-meta-generated"));
    auto on_disk = class_meta_bytes(settings);
    // Stale when no real data is on disk or its stamp is behind the header's; an empty header
    // stamp alone never makes it stale.
    bool stale = !on_disk || generated_is_older(class_meta_generated(*on_disk), generated);
    bool hash_match = !hash.empty() && hash == settings.last_meta_hash;
    // The write is skipped only when all three hold; with hash "h1" both stored and received and
    // an up-to-date stamp, the same-hash line is reported and nothing is written.
    if (!force && !stale && hash_match) {
        report_same_hash(META, tell);
        return Result::ok;
    }
    auto text = site_lua_text(r, META, tell);
    // Body text that site_lua_text rejects ends the sync before either file is touched.
    if (!text) return Result::failed;
    fs::path out = class_meta_lua_path(settings);
    write_data_lua(out, *text);
    // Writing both locations keeps every reader order seeing the same content.
    write_data_lua(addons_root(settings) / "KorvaneClassTool_Data" / "MarletData.lua", *text);
    // The flag is set only after the data is written; an absent flags file is silently skipped.
    set_build_has_meta(class_build_flags_path(settings), true);
    if (!hash.empty()) remember_data_hash(settings, &Settings::last_meta_hash, hash, cfg_path);
    std::string season = trim(r.header("x-meta-season"));
    tell.line(season.empty()
                  ? i18n::t("meta.updated", {{"path", path_text(out)}})
                  : i18n::t("meta.updated_season", {{"season", season}, {"path", path_text(out)}}));
    // The step detail is the season when given, else "refresh" when the data was stale although
    // the hash matched, else "ok".
    tell.step(Lane::pull, "meta", StepState::ok,
              !season.empty() ? season : (stale && hash_match ? "refresh" : "ok"));
    return Result::ok;
}

}  // namespace kx
