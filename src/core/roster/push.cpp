/*
 * Sends an officer's roster edits to the site with a PUT, then refreshes the local data file by
 * pulling. cmd_push journals push_once, which validates settings, optionally runs the calendar
 * push, skips non-officers, builds the payload and checks guild and realm. A force push first
 * reads the site's revision and roster and merges onto them; a plain push that meets a 409 can
 * restart once as a force push. After acceptance, `accepted` records the acknowledgement, pulls,
 * and blanks the staged request only while its hash still equals the sent one. A conflict that
 * survives pulls, blanks the same way and returns needs_user.
 */
#include "core/roster/push.hpp"

#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "core/config/paths.hpp"
#include "core/game/staging.hpp"
#include "core/net/request.hpp"
#include "core/roster/calendar.hpp"
#include "core/roster/canonical.hpp"
#include "core/roster/payload.hpp"
#include "core/roster/pull.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

// A legacy token URL is the export URL cut at '?', so ".../api/v1/kx/roster/abc?format=lua"
// becomes ".../api/v1/kx/roster/abc".
std::string push_url(const Settings& settings) {
    std::string base = prefer_https(settings.base_url);
    if (uses_user_auth(settings)) {
        long long gid = settings.guild_id;
        return base + "/api/v1/companion/guild/" + std::to_string(gid) + "/kx/roster";
    }
    // Same path as the export without its query.
    std::string url = api_url(settings, "lua");
    return url.substr(0, url.find('?'));
}

Response put_payload(const Settings& settings, const std::string& url, const std::string& token,
                     const Config& payload, const Reporter& report) {
    RequestOptions opts;
    opts.settings = &settings;
    opts.report = &report;
    // Compact JSON without ASCII escaping; the replace handler turns invalid UTF-8 into U+FFFD
    // instead of throwing.
    opts.body = payload.dump(-1, ' ', false, Config::error_handler_t::replace);
    opts.headers["Content-Type"] = "application/json; charset=UTF-8";
    return request("PUT", url, token, opts);
}

// Blanks the staged request only while it is still the one that was sent
// (`sent_hash` of the request as read; empty when the payload did not come
// from SavedVariables). True when it was blanked.
bool blank_staged_request(const Settings& settings, const Reporter& report, const std::string& sent_hash) {
    // Without a SavedVariables file nothing is blanked and the result is false.
    auto sv = find_savedvariables(settings);
    if (!sv) return false;
    return clear_push_request_json(*sv, report, [&](const std::optional<Config>& now) {
        // An empty sent_hash or a missing request never blanks. A request the game staged after
        // the send has another hash, so it stays.
        return !sent_hash.empty() && now && pushprep_hash(*now) == sent_hash;
    });
}

// The players of the site's roster answer, in either of its two shapes.
Config site_players(const Config& server) {
    const Config& roster = field(server, "roster");
    // Accepts {"roster":{"players":[...]}} or {"players":[...]}. When "roster" is an object, a
    // top-level "players" is ignored. Anything that is not an array becomes an empty array, so the
    // comparison after a merge still works.
    const Config& players = roster.is_object() ? field(roster, "players") : field(server, "players");
    return players.is_array() ? players : Config::array();
}

// Strings come out without quotes; any other value comes out as compact JSON, e.g. {"a":1}.
std::string plain_text(const Config& v) {
    if (v.is_string()) return v.get<std::string>();
    return v.dump(-1, ' ', false, Config::error_handler_t::replace);
}

}  // namespace

static Result push_once(Settings& settings, const fs::path& cfg_dir, const PushOptions& opts,
                        const Reporter& report, JournalFacts& facts) {
    const bool force = opts.force;
    // A throw from validate_settings is not caught and leaves cmd_push.
    validate_settings(settings);
    const std::string token = auth_bearer(settings);
    const Reporter tell = report.hiding(token);
    const bool officer = settings.is_officer;

    // Runs before the role check below.
    if (opts.do_calendar) try_push_calendar_officer(settings, cfg_dir, tell);

    // Non-officers send nothing and get ok, with all three push steps marked skipped.
    if (!officer) {
        tell.line(i18n::t("push.member_skip"));
        for (const char* key : {"events", "roster", "members"})
            tell.step(Lane::push, key, StepState::skip, "member");
        return Result::ok;
    }
    tell.step(Lane::push, "members", StepState::skip, "role");
    tell.step(Lane::push, "roster", StepState::run);

    Config payload;
    bool from_saved = false;
    try {
        // Unless require_pushprep is set, the payload may come from the data file. from_saved
        // tells whether it came from SavedVariables, which decides whether `accepted` stores the
        // acknowledgement. The mismatch that check_guild_match throws is caught below and returns
        // failed.
        payload = build_push_payload(settings, tell, !opts.require_pushprep, &from_saved);
        check_guild_match(settings, payload, true, tell);
    } catch (const CompanionError& e) {
        tell.line(e.what());
        tell.step(Lane::push, "roster", StepState::err, e.what());
        return Result::failed;
    }
    // The request as read: what the acknowledgement and the blanking refer to.
    const Config sent = payload;
    const std::string sent_hash = pushprep_hash(sent);

    // After the site took it: acknowledgement, pull, then the request is
    // blanked whatever the pull did (also when it throws).
    auto accepted = [&](const std::string& revision) {
        // Recorded before anything else can fail: when SavedVariables cannot
        // be rewritten (full disk, read-only), the request stays staged, and
        // only this record keeps the next sync from sending it again.
        if (opts.on_accepted)
            opts.on_accepted(sent, revision);
        else if (from_saved)
            persist_push_ack(settings, cfg_dir, sent, revision == "?" ? std::string("ok") : revision);
        // The count comes from payload, which after a force push is the merged roster.
        const Config& players = field(payload, "players");
        const size_t count = players.is_array() ? players.size() : 0;
        facts.rev_after = revision;
        facts.players = static_cast<long long>(count);
        tell.step(Lane::push, "roster", StepState::ok, "rev=" + revision + " n=" + std::to_string(count));
        Result pulled;
        // The staged request is blanked even when the pull throws, and the exception is then
        // rethrown.
        try {
            pulled = cmd_pull(settings, cfg_dir, true, tell);
        } catch (...) {
            blank_staged_request(settings, tell, sent_hash);
            throw;
        }
        blank_staged_request(settings, tell, sent_hash);
        return pulled;
    };

    if (force) {
        auto server_rev = fetch_server_revision(settings, tell);
        if (!server_rev) {
            tell.line(i18n::t("push.no_revision"));
            tell.step(Lane::push, "roster", StepState::err, "revision");
            return Result::failed;
        }
        // old_rev only feeds the merge message; a missing base_revision shows as 0.
        long long old_rev = whole_number(field(payload, "base_revision")).value_or(0);
        payload["base_revision"] = *server_rev;
        auto server_roster = fetch_server_roster_json(settings, tell);
        if (!server_roster) {
            tell.line(i18n::t("push.no_roster"));
            tell.step(Lane::push, "roster", StepState::err, "merge");
            return Result::failed;
        }
        const Config before = site_players(*server_roster);
        payload = merge_push_with_server(std::move(payload), std::move(*server_roster), tell);
        // The site already holds every local edit (typically a push whose
        // answer was lost on the way back): sending would only make a second
        // revision of the same edits.
        if (canonical_json(field(payload, "players")) == canonical_json(before)) {
            const std::string revision = std::to_string(*server_rev);
            tell.line(i18n::t("push.already_sent", {{"rev", revision}}));
            return accepted(revision);
        }
        tell.line(i18n::t("push.force_merge", {{"from", old_rev}, {"to", *server_rev}}));
        facts.merged = true;
        tell.step(Lane::push, "roster", StepState::run, "merge");
    }

    const std::string url = push_url(settings);
    Response r = put_payload(settings, url, token, payload, tell);

    // The retry is a full cmd_push with force on and the calendar off, so it is journaled
    // separately and reads the site's revision and roster again.
    if (r.status == 409 && !force && opts.merge_on_conflict) {
        tell.line(i18n::t("push.conflict_merge", {{"status", r.status}}));
        return cmd_push(settings, cfg_dir,
                        {.force = true,
                         .require_pushprep = opts.require_pushprep,
                         .do_calendar = false,
                         .on_accepted = opts.on_accepted},
                        tell);
    }
    // A force push gets one more PUT, using conflict.server_revision from the 409 body. An
    // unparsable body or a revision of 0 skips the retry.
    if (r.status == 409 && force) {
        Config body = Config::parse(r.body, nullptr, false);
        long long server_rev = 0;
        if (!body.is_discarded()) {
            const Config& conflict = field(body, "conflict");
            server_rev = whole_number(field(conflict, "server_revision")).value_or(0);
        }
        if (server_rev > 0) {
            payload["base_revision"] = server_rev;
            tell.line(i18n::t("push.force_retry", {{"rev", server_rev}}));
            r = put_payload(settings, url, token, payload, tell);
        }
    }
    // The pull here refreshes the local file after the conflict, and its result is ignored. The
    // staged request is blanked only when its hash is unchanged.
    if (r.status == 409) {
        tell.line(i18n::t("push.conflict", {{"status", r.status}}));
        tell.step(Lane::push, "roster", StepState::err, "409");
        cmd_pull(settings, cfg_dir, true, tell);
        Config body = Config::parse(r.body, nullptr, false);
        // The detail is the body's "message", or the whole body when that is null.
        if (!body.is_discarded() && body.is_object()) {
            const Config& msg = field(body, "message");
            tell.line(i18n::t("push.conflict_detail",
                              {{"detail", msg.is_null() ? plain_text(body) : plain_text(msg)}}));
        }
        const bool cleared = blank_staged_request(settings, tell, sent_hash);
        tell.line(
            i18n::t(cleared ? "push.staged_cleared" : "push.staged_kept", {{"cmd", STAGE_EDITS_COMMAND}}));
        return Result::needs_user;
    }
    // Unlike pull, 401 is not mapped to session_expired here.
    if (r.status == 401 || r.status == 403) {
        tell.line(i18n::t("push.forbidden", {{"status", r.status}}));
        tell.step(Lane::push, "roster", StepState::err, "HTTP " + std::to_string(r.status));
        return Result::failed;
    }
    if (r.status != 200 && r.status != 201) {
        tell.line(i18n::t("push.failed_status",
                          {{"status", r.status}, {"body", failure_body(r.status, r.body, settings)}}));
        tell.step(Lane::push, "roster", StepState::err, "HTTP " + std::to_string(r.status));
        return Result::failed;
    }

    // An unparsable or non-object body becomes an empty object so the lookups below still work.
    // The revision comes from the body, then the header, else "?".
    Config body = Config::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) body = Config::object();
    std::string revision = "?";
    const Config& rev = field(body, "revision");
    if (counts_as_true(rev))
        revision = text_of(rev);
    else if (!r.header("x-roster-revision").empty())
        revision = r.header("x-roster-revision");
    tell.line(i18n::t("push.ok", {{"rev", revision}}));
    return accepted(revision);
}

Result cmd_push(Settings& settings, const fs::path& cfg_dir, const PushOptions& opts,
                const Reporter& report) {
    return journaled(
        {.action = "push", .extra = journal_revision_before(settings), .only_when_ran = true}, report,
        [&](const Reporter& r, JournalFacts& facts) { return push_once(settings, cfg_dir, opts, r, facts); });
}

void persist_push_ack(Settings& settings, const fs::path& cfg_dir, const Config& payload,
                      const std::optional<std::string>& revision) {
    // The values are set in memory first. A failed save is swallowed, and a missing revision is
    // stored as "".
    settings.last_push_ack_hash = pushprep_hash(payload);
    settings.last_push_ack_revision = revision.value_or("");
    try {
        save_fields<&Settings::last_push_ack_hash, &Settings::last_push_ack_revision>(settings,
                                                                                      cfg_dir / CONFIG_NAME);
    } catch (...) {
        // The values stay in memory; the next save writes them.
    }
}

}  // namespace kx
