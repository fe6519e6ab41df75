#pragma once
// Values the companion shares with the site, byte for byte.

namespace kx::site {

inline constexpr const char* DEFAULT_BASE_URL = "https://korvane.example";
inline constexpr const char* DEFAULT_HOST = "korvane.example";
inline constexpr const char* LEGACY_TOKEN_PREFIX = "kx_";
inline constexpr const char* ENVELOPE_AAD = "korvane-envelope1";
inline constexpr const char* ENVELOPE_HKDF_SALT = "korvane-salt-1";
inline constexpr const char* ENVELOPE_HKDF_INFO = "korvane-kx-payload-key-1";
inline constexpr const char* ENVELOPE_CONTENT_TYPE = "application/vnd.korvane.enc+json";

}  // namespace kx::site
