#pragma once
// The companion's settings and session, typed: one member per field of
// config.json, in the file's order, each with its default. The field's name
// in the file and its normalisation are its row of the field table
// (config.cpp), which loading, normalising and saving all walk.
#include <string>

#include "core/base/json.hpp"
#include "core/config/paths.hpp"
#include "core/config/site_values.hpp"

namespace kx {

// The watch never polls more often than this.
inline constexpr long long MIN_PULL_INTERVAL_SECONDS = 30;

struct Settings {
    std::string base_url = site::DEFAULT_BASE_URL;
    std::string email;
    std::string api_token;    // secret
    std::string payload_key;  // secret
    long long guild_id = 0;
    bool is_officer = false;
    std::string user_name;
    std::string battle_tag;
    bool bnet_linked = false;
    // The user's guilds as the site sent them (objects with id, name,
    // realm, is_officer in normal use).
    Config guilds = Config::array();
    std::string token;  // secret: the legacy guild token
    // Worked out at each construction: the first game folder found.
    std::string wow_path = default_wow_path();
    // Kept as stored: whatever JSON value the file holds (a text in normal
    // use); text_of() reads them.
    Config account = "";
    Config realm = "";
    Config character = "";
    long long pull_interval_seconds = 120;
    Config expected_guild = "";
    Config expected_realm = "";
    bool start_watch_on_launch = true;
    bool notifications = true;  // tray notifications
    std::string ui_language = "auto";
    std::string last_push_ack_hash;
    std::string last_push_ack_revision;
    std::string last_meta_hash;
    std::string last_news_hash;
    std::string last_calendar_ack_hash;

    bool operator==(const Settings&) const = default;
};

// The session's bearer (api_token, trimmed); "" when signed out.
std::string session_token(const Settings& s);
// Signed in: there is a session bearer.
bool has_session(const Settings& s);
// Signed in and a guild chosen: roster calls use the session paths.
bool uses_user_auth(const Settings& s);
// Throws CompanionError naming the first thing that keeps a sync from
// running (site, game folder, login or legacy token).
void validate_settings(const Settings& s);
// Merges a login or profile answer into the session fields; does not save.
Settings& apply_session_from_login(Settings& s, const json& answer);
// The fields a login or profile answer sets, from one settings into another.
Settings& copy_session(const Settings& from, Settings& to);
// Empties the session; e-mail, legacy token, site, folders and names stay.
Settings& clear_session(Settings& s);

}  // namespace kx
