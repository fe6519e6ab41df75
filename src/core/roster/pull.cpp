/*
 * Downloads the guild roster as a Lua data file and writes it into the game addon, and provides
 * pieces the other roster operations reuse: the export URL, the bearer token, the failure text and
 * the guild/realm check. cmd_pull runs pull_once inside a journal record that holds the data
 * file's revision from before the pull. pull_once GETs the export and refuses any answer other
 * than a 200 with a UTF-8 body. It then checks the file's guild and realm, writes the file and
 * then the ETag cache, and reports the revision and scope. It also updates settings.is_officer
 * from a response header, and push_once reads that flag.
 */
#include "core/roster/pull.hpp"

#include <cctype>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/base/unicode.hpp"
#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "core/game/data_file.hpp"
#include "core/net/request.hpp"
#include "core/roster/payload.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

// A legacy token normally holds letters and digits only; anything else is
// percent-encoded so it can never change the path or add a query.
std::string path_segment(const std::string& s) {
    // Each byte outside letters, digits and -_.~ becomes % plus two upper-case hex digits, so a
    // space (0x20) gives "%20" and a slash gives "%2F". Taking bytes as unsigned char keeps
    // std::isalnum defined above 0x7F, so a UTF-8 byte 0xC3 comes out as "%C3".
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

fs::path etag_path(const fs::path& cfg_dir) { return cfg_dir / ".kx_etag"; }

// A blank value on either side skips that pair, so an unset expectation or a file without meta
// never warns. Both names are stripped and lower-cased before the comparison, so "Silver Hand"
// matches " silver hand". With for_push the first mismatch throws, and the realm is then not
// compared.
void check_guild_match(const Settings& settings, const Config& meta, bool for_push, const Reporter& report) {
    const std::string token = settings.token;
    const Reporter tell = report.hiding(token);
    struct Pair {
        const Config& expected;
        const char* meta_key;
        const char* message;
    } pairs[] = {{settings.expected_guild, "guild", "pull.guild_mismatch"},
                 {settings.expected_realm, "realm", "pull.realm_mismatch"}};
    for (const auto& p : pairs) {
        std::string want = roster_text::strip(text_of(p.expected));
        std::string got = roster_text::strip(text_of(field(meta, p.meta_key)));
        if (want.empty() || got.empty()) continue;
        if (roster_text::lower(want) == roster_text::lower(got)) continue;
        std::string msg = i18n::t(p.message, {{"want", text_literal(want)}, {"got", text_literal(got)}});
        if (for_push) throw CompanionError(msg);
        tell.line(i18n::t("pull.warning", {{"msg", msg}}));
    }
}

// With user auth the URL carries the numeric guild id: guild 42 and format "lua" give base +
// "/api/v1/companion/guild/42/kx/roster?format=lua". Otherwise the legacy token itself becomes a
// path segment, escaped by path_segment.
std::string api_url(const Settings& settings, const std::string& format) {
    std::string base = prefer_https(settings.base_url);
    if (uses_user_auth(settings)) {
        long long gid = settings.guild_id;
        return base + "/api/v1/companion/guild/" + std::to_string(gid) + "/kx/roster?format=" + format;
    }
    return base + "/api/v1/kx/roster/" + path_segment(settings.token) + "?format=" + format;
}

// With user auth, api_token is returned even when it is empty. Without it, a non-empty api_token
// still takes precedence over the legacy token.
std::string auth_bearer(const Settings& settings) {
    if (uses_user_auth(settings) || !settings.api_token.empty()) return settings.api_token;
    return settings.token;
}

std::string failure_body(int status, const std::string& body, const Settings& settings) {
    return site_reason(status, body, prefer_https(settings.base_url));
}

static Result pull_once(Settings& settings, const fs::path& cfg_dir, bool /*force*/, const Reporter& report,
                        JournalFacts& facts) {
    const std::string token = auth_bearer(settings);
    const Reporter tell = report.hiding(token);
    const std::string url = api_url(settings, "lua");
    tell.step(Lane::pull, "roster", StepState::run);

    Response r;
    try {
        RequestOptions opts;
        opts.settings = &settings;
        opts.max_body = ROSTER_BODY_LIMIT;
        opts.deadline = ROSTER_DEADLINE;
        opts.report = &tell;
        // A CompanionError from request is caught here and reported as a net error on both steps,
        // so the pull returns failed instead of throwing.
        r = request("GET", url, token, opts);
    } catch (const CompanionError& e) {
        tell.line(i18n::t("pull.failed", {{"err", e.what()}}));
        tell.step(Lane::pull, "roster", StepState::err, "net");
        tell.step(Lane::pull, "members", StepState::err, "net");
        return Result::failed;
    }
    // A 304 leaves the data file untouched and is reported as skipped, but it returns failed
    // because no new file was written.
    if (r.status == 304) {
        tell.line(i18n::t("pull.not_modified", {{"status", r.status}}));
        tell.step(Lane::pull, "roster", StepState::skip, "304");
        tell.step(Lane::pull, "members", StepState::skip, "304");
        return Result::failed;
    }
    if (r.status != 200) {
        tell.line(i18n::t("pull.failed_status",
                          {{"status", r.status}, {"body", failure_body(r.status, r.body, settings)}}));
        std::string detail = "HTTP " + std::to_string(r.status);
        tell.step(Lane::pull, "roster", StepState::err, detail);
        tell.step(Lane::pull, "members", StepState::err, detail);
        // Only 401 maps to session_expired; 403 and every other status are plain failures.
        return r.status == 401 ? Result::session_expired : Result::failed;
    }
    // The game loads the file as UTF-8 Lua: a body that is not UTF-8 text
    // is refused rather than written over a good file.
    if (!is_valid_utf8(r.body)) {
        tell.line(i18n::t("pull.not_utf8"));
        tell.step(Lane::pull, "roster", StepState::err, "utf8");
        tell.step(Lane::pull, "members", StepState::err, "utf8");
        return Result::failed;
    }
    const std::string& text = r.body;
    Config meta = extract_meta_from_lua(text);
    // for_push is false here, so a guild or realm mismatch only warns and the file is still
    // written.
    check_guild_match(settings, meta, false, tell);

    fs::path data_path = addon_data_path(settings);
    try {
        write_data_lua(data_path, text);
    } catch (const fs::filesystem_error& e) {
        throw CompanionError(
            i18n::t("pull.write_failed", {{"path", path_text(data_path)}, {"err", e.code().message()}}));
    }
    std::string etag = trim(r.header("etag"));
    if (!etag.empty()) {
        // The cache is only informative: a folder that refuses it does not
        // undo a pull whose data file is already written.
        try {
            write_file_atomic(etag_path(cfg_dir), etag, Durability::cache);
        } catch (const std::exception&) {
        }
    }

    // The x-roster-revision header wins, then the file's meta revision when it counts as true,
    // else "?". With no header and a meta revision of 17, the result is "17". The scope is chosen
    // the same way.
    std::string revision = "?";
    std::string rev_header = r.header("x-roster-revision");
    if (!rev_header.empty())
        revision = rev_header;
    else if (counts_as_true(field(meta, "revision")))
        revision = text_of(field(meta, "revision"));
    std::string scope = "?";
    std::string scope_header = r.header("x-token-scope");
    if (!scope_header.empty())
        scope = scope_header;
    else if (counts_as_true(field(meta, "scope")))
        scope = text_of(field(meta, "scope"));

    // is_officer changes only when the header is present: "1" sets it and any other value clears
    // it.
    if (r.headers.count("x-is-officer")) settings.is_officer = r.header("x-is-officer") == "1";

    std::string summary = lua_combat_summary(text);
    tell.line(
        i18n::t("pull.ok",
                {{"path", path_text(data_path)}, {"rev", revision}, {"scope", scope}, {"summary", summary}}));
    tell.line(i18n::t(settings.is_officer ? "pull.reload" : "pull.next_login"));
    facts.rev_after = revision;
    tell.step(Lane::pull, "roster", StepState::ok, "rev=" + revision);
    tell.step(Lane::pull, "members", StepState::run);
    // The members step counts as done only when the file's summary contains "guild_dump=yes".
    if (summary.find("guild_dump=yes") != std::string::npos)
        tell.step(Lane::pull, "members", StepState::ok, summary);
    else
        tell.step(Lane::pull, "members", StepState::skip, "no dump");
    return Result::ok;
}

json journal_revision_before(const Settings& settings) {
    json extra = json::object();
    // The revision is stored as text. When local_data_revision yields nothing, the object stays
    // empty.
    if (auto rev = local_data_revision(settings)) extra["rev_before"] = std::to_string(*rev);
    return extra;
}

Result cmd_pull(Settings& settings, const fs::path& cfg_dir, bool force, const Reporter& report) {
    // facts.rev_after, which journaled records, is filled by pull_once only on the successful
    // path.
    return journaled({.action = "pull", .extra = journal_revision_before(settings)}, report,
                     [&](const Reporter& r, JournalFacts& facts) {
                         return pull_once(settings, cfg_dir, force, r, facts);
                     });
}

}  // namespace kx
