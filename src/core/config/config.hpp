#pragma once
// config.json: fields, defaults, normalisation, load/save, session merge.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/base/errors.hpp"
#include "core/base/values.hpp"

namespace kx {

Config example_config();
Config normalize_config(const Config& data);

// path absent: default_config_path(). Throws CompanionError
// ("Missing config: <path>", "config.json must be a JSON object", or a
// one-line reason for a file that is not UTF-8 JSON).
Config load_config(const std::optional<std::filesystem::path>& path = std::nullopt,
                   bool create_if_missing = false);
// Normalises (without changing cfg) and writes atomically under one
// process-wide lock. Returns the path written.
std::filesystem::path save_config(const Config& cfg,
                                  const std::optional<std::filesystem::path>& path = std::nullopt);

void validate_config(const Config& cfg);
// The session's bearer (api_token, trimmed); "" when signed out.
std::string session_token(const Config& cfg);
// Signed in: there is a session bearer.
bool has_session(const Config& cfg);
// Signed in and a guild chosen: roster calls use the session paths.
bool uses_user_auth(const Config& cfg);
Config& apply_session_from_login(Config& cfg, const json& data);
Config& clear_session(Config& cfg);

// Legacy token and, when one was found, the site address.
std::pair<std::string, std::optional<std::string>> extract_token_and_base(const std::string& raw);
std::string prefer_https(const std::string& base_url);

}  // namespace kx
