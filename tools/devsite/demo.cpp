// Demo data and the account routes: login, profile, Battle.net sync, logout.
#include "demo.hpp"

#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/site_values.hpp"

namespace kx::devsite::demo {

namespace {

// Mutable account state, guarded by Site::mu.
struct AccountState {
    // Login sets this to true and logout sets it to false. It starts true, so the demo token is
    // accepted from startup without a login.
    bool session_live = true;  // the demo token works until a logout
};
// A function-local static gives one state per process, shared by every route. Callers read and
// write it only while holding site.mu.
AccountState& account() {
    static AccountState s;
    return s;
}

// Decodes the base64 text and copies the bytes into a value-initialized fixed-size key.
PayloadKey key_from_b64(const char* b64) {
    auto raw = b64decode(b64);
    PayloadKey k{};
    std::copy(raw->begin(), raw->end(), k.begin());
    return k;
}

}  // namespace

// The list is built once. The pointers that find_guild returns into it stay valid for the life of
// the process.
const std::vector<Guild>& guilds() {
    static const std::vector<Guild> g = {
        {7, "Alpha", "Silvermoon", true},
        {12, "Beta", "Draenor", false},
    };
    return g;
}

// Linear search by id. Only 7 and 12 match; any other id gives nullptr.
const Guild* find_guild(int id) {
    for (const auto& g : guilds())
        if (g.id == id) return &g;
    return nullptr;
}

PayloadKey session_key() { return key_from_b64(PAYLOAD_KEY); }
// The legacy key is derived from LEGACY_TOKEN through hkdf_payload_key, not decoded like the
// session key.
PayloadKey legacy_key() { return hkdf_payload_key(LEGACY_TOKEN); }

// Guilds appear in the order guilds() holds them, each with its officer flag.
json session_object() {
    json gs = json::array();
    for (const auto& g : guilds())
        gs.push_back({{"id", g.id}, {"name", g.name}, {"realm", g.realm}, {"is_officer", g.is_officer}});
    return {{"token", SESSION_TOKEN},
            {"payload_key", PAYLOAD_KEY},
            {"user", {{"name", USER_NAME}, {"email", EMAIL}}},
            {"bnet", {{"battle_tag", BATTLE_TAG}, {"linked", true}}},
            {"guilds", gs}};
}

bool switch_on(Site& site, const std::string& name) {
    std::lock_guard<std::mutex> g(site.mu);
    auto it = site.switches.find(name);
    if (it == site.switches.end()) return false;
    // The value is trimmed and lowercased, so " FALSE " and "0" count as off, while "no" or "yes"
    // count as on.
    std::string v = lower_ascii(trim(it->second));
    return !(v.empty() || v == "0" || v == "false");
}

// Unlike switch_on, this returns the raw text without trimming.
std::string switch_value(Site& site, const std::string& name) {
    std::lock_guard<std::mutex> g(site.mu);
    auto it = site.switches.find(name);
    return it == site.switches.end() ? std::string() : it->second;
}

void reply_json(httplib::Response& r, int status, const json& body) {
    r.status = status;
    r.set_content(body.dump(), "application/json");
}

bool require_session(Site& site, const httplib::Request& q, httplib::Response& r) {
    // The flag is copied under the lock, and the lock is released before replying. After a logout
    // every session route answers 401 until the next login. The header must equal "Bearer " plus
    // the token exactly.
    bool live;
    {
        std::lock_guard<std::mutex> g(site.mu);
        live = account().session_live;
    }
    if (live && q.get_header_value("Authorization") == std::string("Bearer ") + SESSION_TOKEN) return true;
    reply_json(r, 401, {{"message", "Unauthenticated."}});
    return false;
}

std::optional<std::string> open_body(const httplib::Request& q, const PayloadKey& key, httplib::Response& r) {
    // A missing body gives an empty string rather than nullopt, so callers go on. Any JSON or
    // envelope failure answers 400 instead.
    if (q.body.empty()) return std::string();
    try {
        json env = json::parse(q.body);
        return open_payload(env, key).first;
    } catch (const std::exception&) {
        reply_json(r, 400, {{"message", "Invalid encrypted payload."}});
        return std::nullopt;
    }
}

void reply_sealed(httplib::Response& r, int status, const std::string& body, const std::string& content_type,
                  const PayloadKey& key) {
    r.status = status;
    // The outer content type is always the envelope's; content_type travels sealed inside.
    r.set_content(seal_payload(body, key, content_type), site::ENVELOPE_CONTENT_TYPE);
}

namespace {

void add_account_routes(Site& site) {
    site.srv.Post("/api/v1/companion/login", [&site](const httplib::Request& q, httplib::Response& r) {
        // login429 is checked before the body is read, so it overrides any credentials.
        if (switch_on(site, "login429")) {
            r.status = 429;
            r.set_content("<html><body>Too Many Requests</body></html>", "text/html");
            return;
        }
        // Parsing without exceptions turns a malformed body into a discarded value, which becomes
        // an empty object and so ends in the email-required 422.
        json in = json::parse(q.body, nullptr, false);
        if (!in.is_object()) in = json::object();
        std::string email = in.value("email", ""), password = in.value("password", "");
        if (email.empty()) {
            reply_json(r, 422,
                       {{"message", "The email field is required."},
                        {"errors", {{"email", {"The email field is required."}}}}});
            return;
        }
        // The email is compared after lowercasing, while the password must match exactly.
        if (lower_ascii(email) != EMAIL || password != PASSWORD) {
            reply_json(r, 422,
                       {{"message", "These credentials do not match our records."},
                        {"errors", {{"email", {"These credentials do not match our records."}}}}});
            return;
        }
        {
            std::lock_guard<std::mutex> g(site.mu);
            // A successful login revives a session that logout ended.
            account().session_live = true;
        }
        reply_json(r, 200, session_object());
    });

    site.srv.Get("/api/v1/companion/me", [&site](const httplib::Request& q, httplib::Response& r) {
        // me401 answers before the token is checked, so it applies even to a live session.
        if (switch_on(site, "me401")) {
            reply_json(r, 401, {{"message", "Unauthenticated."}});
            return;
        }
        if (!require_session(site, q, r)) return;
        reply_sealed_json(r, 200, session_object(), session_key());
    });

    site.srv.Post("/api/v1/companion/bnet/sync", [&site](const httplib::Request& q, httplib::Response& r) {
        // The order is bearer check, then envelope check, then switch, so a 409 needs both a valid
        // token and a valid body.
        if (!require_session(site, q, r)) return;
        if (!open_body(q, session_key(), r)) return;
        if (switch_on(site, "bnet_unlinked")) {
            // The link uses the request's Host header, so it points back at whichever address the
            // client used.
            std::string link = "http://" + q.get_header_value("Host") + "/auth/battlenet/redirect";
            reply_sealed_json(
                r, 409, {{"message", "Battle.net account not linked."}, {"needs_link", true}, {"url", link}},
                session_key());
            return;
        }
        reply_sealed_json(r, 200,
                          {{"message", std::string("Battle.net sincronizzato: ") + BATTLE_TAG},
                           {"bnet", {{"battle_tag", BATTLE_TAG}, {"linked", true}}}},
                          session_key());
    });

    site.srv.Get("/auth/battlenet/redirect", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("<html><body>Battle.net linking happens here on the real site.</body></html>",
                      "text/html");
    });

    site.srv.Post("/api/v1/companion/logout", [&site](const httplib::Request& q, httplib::Response& r) {
        if (!require_session(site, q, r)) return;
        if (!open_body(q, session_key(), r)) return;
        {
            std::lock_guard<std::mutex> g(site.mu);
            // Once the flag is cleared, this reply is the last that the token gets before 401s.
            account().session_live = false;
        }
        reply_sealed_json(r, 200, {{"message", "Logged out."}}, session_key());
    });
}

// The Registrar adds these routes under the name "account".
Registrar reg("account", add_account_routes);

}  // namespace

}  // namespace kx::devsite::demo
