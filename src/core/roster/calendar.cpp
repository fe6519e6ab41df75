#include "core/roster/calendar.hpp"

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "core/config/paths.hpp"
#include "core/game/staging.hpp"
#include "core/net/request.hpp"
#include "core/roster/canonical.hpp"
#include "core/roster/pull.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

std::string shown(const Config& body, const char* key) {
    const Config& v = field(body, key);
    if (!body.is_object() || !body.contains(key)) return "?";
    if (v.is_string()) return v.get<std::string>();
    return v.dump(-1, ' ', false, Config::error_handler_t::replace);
}

}  // namespace

std::string calendar_push_hash(const Config& payload) {
    if (!payload.is_object() || !payload.contains("exported_at")) return pushprep_hash(payload);
    Config copy = payload;
    copy.erase("exported_at");
    return pushprep_hash(copy);
}

size_t calendar_invitee_count(const Config& payload) {
    size_t n = 0;
    const Config& events = field(payload, "events");
    if (!events.is_array()) return 0;
    for (const auto& ev : events) {
        const Config& inv = field(ev, "invitees");
        if (inv.is_array()) n += inv.size();
    }
    return n;
}

bool persist_calendar_ack(Settings& settings, const fs::path& cfg_dir, const Config& payload,
                          const Reporter& report) {
    Settings acked = settings;
    acked.last_calendar_ack_hash = calendar_push_hash(payload);
    const fs::path path = cfg_dir / CONFIG_NAME;
    std::string why;
    try {
        save_fields<&Settings::last_calendar_ack_hash>(acked, path);
        settings.last_calendar_ack_hash = acked.last_calendar_ack_hash;
        return true;
    } catch (const fs::filesystem_error& e) {
        why = e.code().message();
    } catch (const std::exception& e) {
        why = e.what();
    }
    report.line(i18n::t("calendar.ack_not_saved", {{"path", path_text(path)}, {"err", why}}));
    return false;
}

Result cmd_push_calendar(Settings& settings, const fs::path& cfg_dir, const Reporter& report,
                         const Config& payload) {
    const std::string token = auth_bearer(settings);
    const Reporter tell = report.hiding(token);
    long long gid = settings.guild_id;
    std::string url =
        prefer_https(settings.base_url) + "/api/v1/companion/guild/" + std::to_string(gid) + "/calendar";
    RequestOptions opts;
    opts.settings = &settings;
    opts.body = payload.dump(-1, ' ', false, Config::error_handler_t::replace);
    opts.headers["Content-Type"] = "application/json; charset=utf-8";
    opts.report = &tell;
    Response r = request("PUT", url, token, opts);
    if (r.status == 401 || r.status == 403) {
        tell.line(i18n::t("calendar.forbidden", {{"status", r.status}}));
        return Result::failed;
    }
    if (r.status != 200 && r.status != 201) {
        tell.line(i18n::t("calendar.failed",
                          {{"status", r.status}, {"body", failure_body(r.status, r.body, settings)}}));
        return Result::failed;
    }
    Config body = Config::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) body = Config::object();
    tell.line(
        i18n::t("calendar.ok", {{"events", shown(body, "events")}, {"invitees", shown(body, "invitees")}}));
    persist_calendar_ack(settings, cfg_dir, payload, tell);
    return Result::ok;
}

static Result calendar_once(Settings& settings, const fs::path& cfg_dir, const Reporter& report,
                            JournalFacts& facts) {
    if (!uses_user_auth(settings)) {
        report.step(Lane::push, "events", StepState::skip, "login");
        return Result::ok;
    }
    if (!settings.is_officer) {
        report.step(Lane::push, "events", StepState::skip, "member");
        return Result::ok;
    }
    auto staged = staged_calendar_push(settings);
    if (!staged.payload) {
        report.step(Lane::push, "events", StepState::skip, "none");
        return Result::ok;
    }
    const Config& payload = *staged.payload;
    if (calendar_push_hash(payload) == settings.last_calendar_ack_hash) {
        report.step(Lane::push, "events", StepState::skip, "hash");
        return Result::ok;
    }
    size_t invitees = calendar_invitee_count(payload);
    if (invitees == 0) {
        report.step(Lane::push, "events", StepState::skip, "invitees");
        return Result::ok;
    }
    const std::string token = auth_bearer(settings);
    const Reporter tell = report.hiding(token);
    const std::string count = std::to_string(invitees);
    tell.line(i18n::tn("calendar.pushing", static_cast<long long>(invitees)));
    tell.step(Lane::push, "events", StepState::run, count);
    try {
        Result rc = cmd_push_calendar(settings, cfg_dir, tell, payload);
        if (rc == Result::ok) {
            facts.invitees = static_cast<long long>(invitees);
            tell.step(Lane::push, "events", StepState::ok, count);
        } else {
            tell.step(Lane::push, "events", StepState::err, "");
        }
        return rc;
    } catch (const std::exception& e) {
        tell.line(i18n::t("calendar.error", {{"err", e.what()}}));
        tell.step(Lane::push, "events", StepState::err, e.what());
        return Result::failed;
    }
}

Result try_push_calendar_officer(Settings& settings, const fs::path& cfg_dir, const Reporter& report) {
    return journaled(
        {.action = "calendar", .only_when_ran = true}, report,
        [&](const Reporter& r, JournalFacts& facts) { return calendar_once(settings, cfg_dir, r, facts); });
}

}  // namespace kx
