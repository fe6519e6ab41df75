#pragma once
// The stand-in site's demo data, in one place, and the small helpers every
// route file uses: the bearer check and sealed answers.
//
// Test switches (--switch name=value, or Site::switches):
//   login429=1       login answers 429 with an HTML page
//   me401=1          the profile answers 401 as if the session had expired
//   bnet_unlinked=1  Battle.net sync answers 409 with needs_link and a URL
#include <httplib.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/values.hpp"
#include "core/net/envelope.hpp"
#include "devsite.hpp"

namespace kx::devsite::demo {

// A made-up account for demos and tests; this program is never shipped.
inline constexpr const char* EMAIL = "demo@korvane.test";
inline constexpr const char* PASSWORD = "demo-password";
inline constexpr const char* USER_NAME = "Demo Officer";
inline constexpr const char* BATTLE_TAG = "Demo#1234";
inline constexpr const char* SESSION_TOKEN = "demo-session-token-7Qm2xV9c";
// Base64 of the 32 bytes 0x40..0x5f.
inline constexpr const char* PAYLOAD_KEY = "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl8=";
// Legacy guild token of the officer guild: the prefix and 33 letters and digits.
inline constexpr const char* LEGACY_TOKEN = "kx_DemoLegacyToken0123456789abcdefgh";

struct Guild {
    int id;
    const char* name;
    const char* realm;
    bool is_officer;
};
// Guild 7 (officer) and guild 12 (member).
const std::vector<Guild>& guilds();
const Guild* find_guild(int id);
inline constexpr int LEGACY_GUILD_ID = 7;

// The key of the session and the key of the legacy token.
PayloadKey session_key();
PayloadKey legacy_key();

// The session object of login and profile answers.
json session_object();

// Whether the switch is set to something other than "", "0" or "false".
bool switch_on(Site& site, const std::string& name);
// The switch's text, "" when it is not set.
std::string switch_value(Site& site, const std::string& name);

// Bearer check for session routes: true when the request carries the live
// demo session token; otherwise answers 401 (plain JSON) and returns false.
bool require_session(Site& site, const httplib::Request& q, httplib::Response& r);

// The request body opened with `key` (a request without body gives "").
// A body that is not a valid envelope answers 400 and gives nullopt.
std::optional<std::string> open_body(const httplib::Request& q, const PayloadKey& key, httplib::Response& r);

// Seals `body` (inner type `content_type`) as the answer, whatever the status.
void reply_sealed(httplib::Response& r, int status, const std::string& body, const std::string& content_type,
                  const PayloadKey& key);
inline void reply_sealed_json(httplib::Response& r, int status, const json& body, const PayloadKey& key) {
    reply_sealed(r, status, body.dump(), "application/json", key);
}
void reply_json(httplib::Response& r, int status, const json& body);

}  // namespace kx::devsite::demo
