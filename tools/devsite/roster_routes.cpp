// Roster and calendar routes of the stand-in site: the roster export (Lua
// and JSON, with its revision headers), the roster PUT with revisions and
// conflicts, and the officer calendar PUT; the session routes per guild and
// the legacy routes keyed by a guild token, all enveloped.
//
// Test switches (--switch name=value):
//   roster_revision=N      the guilds start at revision N
//   roster_conflicts=N     the next N roster PUTs answer 409 whatever their base
//   roster_conflict_plain=1  409 answers carry no `conflict` object
//   roster_conflict_html=1   409 answers are an HTML page, not JSON
//   roster_put_status=N    every roster PUT answers status N
//   roster_put_bare=1      accepted PUTs name no revision (body or header)
//   calendar_status=N      every calendar PUT answers status N
//   roster_pad=N           the Lua export ends with a comment of N bytes
//   roster_put_hold=DIR    the next roster PUT, before it is applied,
//                          creates DIR/held and waits (up to 30 s) until
//                          DIR/release exists, then removes both (once)
//   roster_put_drop=N      the next N roster PUTs are applied, then the
//                          connection is closed without an answer
// The view /devsite/roster/ID lists, per accepted PUT, the request's
// `soak_write` member (null when absent) as `accepted_writes`.
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "core/base/json.hpp"
#include "core/roster/canonical.hpp"
#include "demo.hpp"
#include "devsite.hpp"
#include "roster_demo.hpp"

namespace kx::devsite {

namespace {

using ojson = nlohmann::ordered_json;

// A legacy token of the member guild (12), for member-scope tests.
constexpr const char* MEMBER_LEGACY_TOKEN = "kx_DemoMemberToken9876543210zyxwvuts";

// Mutable roster state, guarded by Site::mu.
struct RosterState {
    bool seeded = false;
    std::map<int, RosterGuild> guilds;
    std::map<int, int> puts;  // accepted roster PUTs per guild
    std::map<int, ojson> accepted_writes;
};

RosterState& state(Site& site) {
    static RosterState s;
    if (!s.seeded) {
        s.seeded = true;
        s.guilds[7] = demo_guild();
        s.guilds[12] = demo_member_guild();
        auto it = site.switches.find("roster_revision");
        if (it != site.switches.end())
            for (auto& [id, g] : s.guilds) g.revision = std::atoll(it->second.c_str());
    }
    return s;
}

std::string switch_value(Site& site, const std::string& name) {
    auto it = site.switches.find(name);
    return it == site.switches.end() ? std::string() : it->second;
}

// Takes one from a counting switch; true while it was above zero.
bool take_one(Site& site, const std::string& name) {
    auto it = site.switches.find(name);
    if (it == site.switches.end()) return false;
    long n = std::atol(it->second.c_str());
    if (n <= 0) return false;
    it->second = std::to_string(n - 1);
    return true;
}

struct Caller {
    int guild_id = 0;
    bool officer = false;
    std::string scope;
    PayloadKey key{};
};

// Session route: the live demo session and one of its guilds.
bool session_caller(Site& site, const httplib::Request& q, httplib::Response& r, Caller& c) {
    if (!demo::require_session(site, q, r)) return false;
    const demo::Guild* g = demo::find_guild(std::stoi(q.matches[1]));
    if (!g) {
        demo::reply_json(r, 403, {{"message", "Not a member of this guild."}});
        return false;
    }
    c = {g->id, g->is_officer, "user", demo::session_key()};
    return true;
}

// Legacy route: the guild token in the path, also sent as the bearer.
bool legacy_caller(const httplib::Request& q, httplib::Response& r, Caller& c) {
    const std::string token = q.matches[1];
    if (q.get_header_value("Authorization") != "Bearer " + token) {
        demo::reply_json(r, 401, {{"message", "Invalid token."}});
        return false;
    }
    if (token == demo::LEGACY_TOKEN) {
        c = {demo::LEGACY_GUILD_ID, true, "guild", demo::legacy_key()};
        return true;
    }
    if (token == MEMBER_LEGACY_TOKEN) {
        c = {12, false, "guild", hkdf_payload_key(token)};
        return true;
    }
    demo::reply_json(r, 401, {{"message", "Invalid token."}});
    return false;
}

std::string name_key(const std::string& name) {
    std::string out;
    for (unsigned char ch : name)
        if (!std::isspace(ch)) out += static_cast<char>(std::tolower(ch));
    return out;
}

void answer_export(Site& site, const httplib::Request& q, httplib::Response& r, const Caller& c) {
    std::string body, type;
    long long revision;
    {
        std::lock_guard<std::mutex> l(site.mu);
        const RosterGuild& g = state(site).guilds.at(c.guild_id);
        revision = g.revision;
        if (q.get_param_value("format") == "json") {
            body = render_roster_json(g, c.scope).dump();
            type = "application/json";
        } else {
            body = render_roster_lua(g, c.scope);
            type = "text/x-lua; charset=utf-8";
            // A data file as large as a big guild's, for tests that need a long write.
            if (long pad = std::atol(switch_value(site, "roster_pad").c_str()); pad > 0)
                body += "-- " + std::string(static_cast<size_t>(pad), 'x') + "\n";
        }
    }
    std::string etag = "\"" + sha256_hex(body).substr(0, 20) + "\"";
    r.set_header("ETag", etag);
    r.set_header("X-Roster-Revision", std::to_string(revision));
    r.set_header("X-Token-Scope", c.scope);
    r.set_header("X-Is-Officer", c.officer ? "1" : "0");
    if (q.get_header_value("If-None-Match") == etag) {
        r.status = 304;
        return;
    }
    demo::reply_sealed(r, 200, body, type, c.key);
}

void answer_put(Site& site, const httplib::Request& q, httplib::Response& r, const Caller& c) {
    auto plain = demo::open_body(q, c.key, r);
    if (!plain) return;
    if (!c.officer) {
        demo::reply_sealed_json(
            r, 403, {{"message", "Only officers and the guild master can edit the roster."}}, c.key);
        return;
    }
    ojson payload = ojson::parse(*plain, nullptr, false);
    if (payload.is_discarded() || !payload.is_object() || !payload.contains("players") ||
        !payload["players"].is_array()) {
        demo::reply_sealed_json(r, 422, {{"message", "The players field must be an array."}}, c.key);
        return;
    }
    const bool drop = take_chaos_drop_after();
    std::string hold;
    {
        std::lock_guard<std::mutex> l(site.mu);
        hold = switch_value(site, "roster_put_hold");
        site.switches.erase("roster_put_hold");
    }
    if (!hold.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        std::ofstream(fs::path(hold) / "held") << "1";
        for (int i = 0; i < 3000 && !fs::exists(fs::path(hold) / "release", ec); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fs::remove(fs::path(hold) / "release", ec);
        fs::remove(fs::path(hold) / "held", ec);
    }
    std::lock_guard<std::mutex> l(site.mu);
    RosterGuild& g = state(site).guilds.at(c.guild_id);
    if (std::string forced = switch_value(site, "roster_put_status"); !forced.empty()) {
        demo::reply_sealed_json(r, std::atoi(forced.c_str()), {{"message", "Forced answer."}}, c.key);
        return;
    }
    long long base =
        payload.value("base_revision", ojson()).is_number() ? payload["base_revision"].get<long long>() : 0;
    if (take_one(site, "roster_conflicts") || base < g.revision) {
        if (!switch_value(site, "roster_conflict_html").empty()) {
            r.status = 409;
            r.set_content("<html><body><h1>409 Conflict</h1></body></html>", "text/html");
            return;
        }
        ojson answer = {{"message", "Roster changed on the site (revision " + std::to_string(g.revision) +
                                        "). Pull and try again."}};
        if (switch_value(site, "roster_conflict_plain").empty())
            answer["conflict"] = {{"server_revision", g.revision}, {"base_revision", base}};
        demo::reply_sealed_json(r, 409, answer, c.key);
        return;
    }
    // replace_missing true replaces the roster; otherwise rows are updated
    // or added by name, and `deleted` names removed.
    bool replace = payload.value("replace_missing", false) == true;
    ojson rows = replace ? ojson::array() : g.players;
    for (const auto& p : payload["players"]) {
        if (!p.is_object() || !p.contains("name") || !p["name"].is_string()) continue;
        std::string key = name_key(p["name"].get<std::string>());
        bool found = false;
        for (auto& row : rows)
            if (name_key(row.value("name", "")) == key) {
                for (auto it = p.begin(); it != p.end(); ++it) row[it.key()] = *it;
                found = true;
                break;
            }
        if (!found) rows.push_back(p);
    }
    if (payload.contains("deleted") && payload["deleted"].is_array())
        for (const auto& d : payload["deleted"]) {
            if (!d.is_string()) continue;
            std::string whole = d.get<std::string>();
            std::string base_name = whole.substr(0, whole.find(" - "));
            ojson kept = ojson::array();
            for (auto& row : rows) {
                std::string n = row.value("name", "");
                std::string nb = n.substr(0, n.find(" - "));
                if (name_key(n) == name_key(whole) || name_key(nb) == name_key(base_name)) continue;
                kept.push_back(row);
            }
            rows = std::move(kept);
        }
    g.players = std::move(rows);
    g.revision += 1;
    state(site).puts[c.guild_id] += 1;
    ojson& writes = state(site).accepted_writes[c.guild_id];
    if (!writes.is_array()) writes = ojson::array();
    writes.push_back(payload.value("soak_write", ojson()));
    if (drop || take_one(site, "roster_put_drop")) {
        drop_answer(r);
        return;
    }
    if (!switch_value(site, "roster_put_bare").empty()) {
        demo::reply_sealed_json(r, 200, {{"ok", true}}, c.key);
        return;
    }
    r.set_header("X-Roster-Revision", std::to_string(g.revision));
    demo::reply_sealed_json(r, 200, {{"ok", true}, {"revision", g.revision}, {"players", g.players.size()}},
                            c.key);
}

void add_roster_routes(Site& site) {
    {
        std::lock_guard<std::mutex> l(site.mu);
        state(site);
    }
    const char* session_path = R"(/api/v1/companion/guild/(\d+)/kx/roster)";
    const char* legacy_path = R"(/api/v1/kx/roster/([A-Za-z0-9_]+))";

    site.srv.Get(session_path, [&site](const httplib::Request& q, httplib::Response& r) {
        Caller c;
        if (session_caller(site, q, r, c)) answer_export(site, q, r, c);
    });
    site.srv.Get(legacy_path, [&site](const httplib::Request& q, httplib::Response& r) {
        Caller c;
        if (legacy_caller(q, r, c)) answer_export(site, q, r, c);
    });
    site.srv.Put(session_path, [&site](const httplib::Request& q, httplib::Response& r) {
        Caller c;
        if (session_caller(site, q, r, c)) answer_put(site, q, r, c);
    });
    site.srv.Put(legacy_path, [&site](const httplib::Request& q, httplib::Response& r) {
        Caller c;
        if (legacy_caller(q, r, c)) answer_put(site, q, r, c);
    });

    site.srv.Put(R"(/api/v1/companion/guild/(\d+)/calendar)", [&site](const httplib::Request& q,
                                                                      httplib::Response& r) {
        Caller c;
        if (!session_caller(site, q, r, c)) return;
        auto plain = demo::open_body(q, c.key, r);
        if (!plain) return;
        if (!c.officer) {
            demo::reply_sealed_json(r, 403, {{"message", "Only officers can publish the calendar."}}, c.key);
            return;
        }
        std::lock_guard<std::mutex> l(site.mu);
        if (std::string forced = switch_value(site, "calendar_status"); !forced.empty()) {
            demo::reply_sealed_json(r, std::atoi(forced.c_str()), {{"message", "Forced answer."}}, c.key);
            return;
        }
        ojson payload = ojson::parse(*plain, nullptr, false);
        if (payload.is_discarded() || !payload.is_object() || !payload.contains("events") ||
            !payload["events"].is_array()) {
            demo::reply_sealed_json(r, 422, {{"message", "The events field must be an array."}}, c.key);
            return;
        }
        size_t invitees = 0;
        for (const auto& ev : payload["events"])
            if (ev.is_object() && ev.contains("invitees") && ev["invitees"].is_array())
                invitees += ev["invitees"].size();
        state(site).guilds.at(c.guild_id).calendar = payload;
        demo::reply_sealed_json(
            r, 200, {{"ok", true}, {"events", payload["events"].size()}, {"invitees", invitees}}, c.key);
    });

    // Test and demo view of the roster state (plain JSON, no credentials:
    // the stand-in site only listens on loopback).
    site.srv.Get(R"(/devsite/roster/(\d+))", [&site](const httplib::Request& q, httplib::Response& r) {
        std::lock_guard<std::mutex> l(site.mu);
        auto& st = state(site);
        auto it = st.guilds.find(std::stoi(q.matches[1]));
        if (it == st.guilds.end()) {
            demo::reply_json(r, 404, {{"message", "No such guild."}});
            return;
        }
        ojson writes = st.accepted_writes[it->first];
        ojson view = {{"revision", it->second.revision},
                      {"puts", st.puts[it->first]},
                      {"accepted_writes", writes.is_array() ? writes : ojson::array()},
                      {"players", it->second.players},
                      {"calendar", it->second.calendar}};
        r.status = 200;
        r.set_content(view.dump(), "application/json");
    });
}

Registrar reg("roster", add_roster_routes);

}  // namespace

}  // namespace kx::devsite
