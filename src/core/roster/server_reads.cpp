/*
 * Reads the site's current roster export for a force push: its revision from the Lua form and its
 * body from the JSON form. Both reads go through get_export, which uses the pull's body limit and
 * deadline and logs the given failure sentence for any status other than 200. A request that
 * throws is not caught here.
 */
#include <charconv>

#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/net/request.hpp"
#include "core/roster/payload.hpp"
#include "core/roster/pull.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace {

// The roster export in the given format; nullopt, with the `failure`
// sentence and the status logged, on any answer but 200.
std::optional<Response> get_export(const Settings& settings, const char* format, const char* failure,
                                   const Reporter& report) {
    const std::string token = auth_bearer(settings);
    const Reporter tell = report.hiding(token);
    RequestOptions opts;
    opts.settings = &settings;
    opts.max_body = ROSTER_BODY_LIMIT;  // the whole roster export
    opts.deadline = ROSTER_DEADLINE;
    opts.report = &tell;
    Response r = request("GET", api_url(settings, format), token, opts);
    if (r.status == 200) return r;
    tell.line(i18n::t(failure, {{"status", r.status}}));
    return std::nullopt;
}

}  // namespace

std::optional<long long> fetch_server_revision(const Settings& settings, const Reporter& report) {
    auto answer = get_export(settings, "lua", "push.revision_failed", report);
    if (!answer) return std::nullopt;
    const Response& r = *answer;
    std::string h = r.header("x-roster-revision");
    // The header must be nothing but ASCII digits, so "+5", "-3" or " 7" fall through to the
    // file's meta.
    bool digits = !h.empty();
    for (char c : h) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        long long v = 0;
        auto res = std::from_chars(h.data(), h.data() + h.size(), v);
        // A value too large for long long sets ec, and the meta revision is used instead.
        if (res.ec == std::errc() && res.ptr == h.data() + h.size()) return v;
    }
    Config meta = extract_meta_from_lua(utf8_replace(r.body));
    const Config& rev = field(meta, "revision");
    // A revision present in the meta but not whole still yields nullopt, through whole_number.
    if (rev.is_null()) return std::nullopt;
    return whole_number(rev);
}

std::optional<Config> fetch_server_roster_json(const Settings& settings, const Reporter& report) {
    auto answer = get_export(settings, "json", "push.roster_failed", report);
    if (!answer) return std::nullopt;
    // Parsing without exceptions marks bad JSON as discarded and logs it. Valid JSON that is not
    // an object returns nullopt without a line.
    Config data = Config::parse(answer->body, nullptr, false);
    if (data.is_discarded()) {
        report.hiding(auth_bearer(settings)).line(i18n::t("push.roster_unparsed"));
        return std::nullopt;
    }
    if (!data.is_object()) return std::nullopt;
    return data;
}

}  // namespace kx
