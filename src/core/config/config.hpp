#pragma once
// config.json: fields, defaults, normalisation, load/save, session merge.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/base/errors.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"

namespace kx {

// The only place JSON meets the typed settings: every field of the table,
// normalised; keys outside it are dropped.
Settings settings_from_json(const Config& data);
Config settings_to_json(const Settings& s);
// The settings as a save would write them (normalised again).
Settings normalized(const Settings& s);

// path absent: default_config_path(). Throws CompanionError
// ("Missing config: <path>", "config.json must be a JSON object", or a
// one-line reason for a file that is not UTF-8 JSON).
Settings load_settings(const std::optional<std::filesystem::path>& path = std::nullopt,
                       bool create_if_missing = false);
// Normalises and writes atomically, the secrets protected, under one
// process-wide lock. Returns the path written.
std::filesystem::path save_settings(const Settings& s,
                                    const std::optional<std::filesystem::path>& path = std::nullopt);

// Changes only what `change` changes: the file as it is now (with what
// the window saved meanwhile) gets the change, under the same lock. A job
// that owns a few fields writes them so, never its start-of-job copy of
// the others. No file yet: `whole`, changed, is written.
void update_saved_settings(const Settings& whole, const std::function<void(Settings&)>& change,
                           const std::optional<std::filesystem::path>& path = std::nullopt);

// Saves the named fields of `s` and leaves the others as the file has them.
template <auto... Members>
void save_fields(const Settings& s, const std::optional<std::filesystem::path>& path = std::nullopt) {
    update_saved_settings(
        s, [&s](Settings& saved) { ((saved.*Members = s.*Members), ...); }, path);
}

// Saves the session's fields (those a login or profile answer sets:
// bearer, keys, names, Battle.net, guilds and the chosen guild's role).
void save_session(const Settings& s, const std::optional<std::filesystem::path>& path = std::nullopt);

// Legacy token and, when one was found, the site address.
std::pair<std::string, std::optional<std::string>> extract_token_and_base(const std::string& raw);
std::string prefer_https(const std::string& base_url);

}  // namespace kx
