#pragma once
// Account calls: login, profile refresh, Battle.net link check; and the
// default web browser.
#include <functional>
#include <string>

#include "core/base/errors.hpp"
#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/config/settings.hpp"

namespace kx {

inline constexpr const char* LOGIN_DEVICE_NAME = "kx-companion";

// Signs in; on success the site address, e-mail and session land in the
// settings (not saved), then the addons, class meta and news are refreshed (their
// failures are only logged). Returns the decoded answer.
json cmd_login(Settings& s, const std::string& email, const std::string& password,
               const Reporter& report = {});

// Refreshes the session from the profile (not saved). Throws CompanionError
// "SESSION_EXPIRED" (kind session_expired) when the site answers 401.
json cmd_me(Settings& s, const Reporter& report = {});

// ok, or needs_user: Battle.net linking needed (the browser is opened when asked).
// Changes battle_tag (not saved).
Result cmd_bnet_sync(Settings& s, const Reporter& report = {}, bool open_browser = true);

// Ends the session: tells the site (a short, best-effort request: its
// answer and any failure are ignored) when one is held, then clears it
// from the settings (not saved).
void cmd_logout(Settings& s);

// The login request body: email, password, device_name, with a blank after
// each comma and colon and non-ASCII characters as themselves.
std::string login_body(const std::string& email, const std::string& password);

// Opens an http or https address in the user's default browser without a
// shell; anything else is refused with a log line. True when handed over.
bool open_in_browser(const std::string& url, const Reporter& report = {});

// The system's browser opener (tests replace it). Returns whether the
// address was handed over.
using BrowserOpener = std::function<bool(const std::string& url)>;
// Installs `opener` (empty: the system's) and returns the previous one.
BrowserOpener set_browser_opener(BrowserOpener opener);

}  // namespace kx
