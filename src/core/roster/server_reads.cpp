#include <charconv>

#include "core/config/text.hpp"
#include "core/net/request.hpp"
#include "core/roster/payload.hpp"
#include "core/roster/pull.hpp"

namespace kx {

std::optional<long long> fetch_server_revision(const Config& cfg, const LogFn& log) {
    const std::string token = auth_bearer(cfg);
    RequestOptions opts;
    opts.cfg = &cfg;
    Response r = request("GET", api_url(cfg, "lua"), token, opts);
    if (r.status != 200) {
        _emit(log, "Could not read server revision HTTP " + std::to_string(r.status), token);
        return std::nullopt;
    }
    std::string h = r.header("x-roster-revision");
    bool digits = !h.empty();
    for (char c : h) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        long long v = 0;
        auto res = std::from_chars(h.data(), h.data() + h.size(), v);
        if (res.ec == std::errc() && res.ptr == h.data() + h.size()) return v;
    }
    Config meta = extract_meta_from_lua(utf8_replace(r.body));
    const Config& rev = field(meta, "revision");
    if (rev.is_null()) return std::nullopt;
    return whole_number(rev);
}

std::optional<Config> fetch_server_roster_json(const Config& cfg, const LogFn& log) {
    const std::string token = auth_bearer(cfg);
    RequestOptions opts;
    opts.cfg = &cfg;
    Response r = request("GET", api_url(cfg, "json"), token, opts);
    if (r.status != 200) {
        _emit(log, "Could not read server roster JSON HTTP " + std::to_string(r.status), token);
        return std::nullopt;
    }
    Config data = Config::parse(r.body, nullptr, false);
    if (data.is_discarded()) {
        _emit(log, "Server roster JSON parse failed.", token);
        return std::nullopt;
    }
    if (!data.is_object()) return std::nullopt;
    return data;
}

}  // namespace kx
