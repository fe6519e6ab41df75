#pragma once
// Protection of the session secrets stored in config.json. Windows uses the
// per-user data protection API; other systems use AES-256-GCM under a random
// key kept in a file only the user can read, in the per-user data folder.
#include <string>

namespace kx {

// Marker that begins every protected value ("kxp1:" + Base64).
inline constexpr const char* SECRET_MARKER = "kxp1:";
// Name of the key file inside app_data_dir() (systems other than Windows).
inline constexpr const char* SECRET_KEY_FILE = ".kx_secret.key";

// True when the stored text is in protected form.
bool is_protected_secret(const std::string& stored);

// Protected form of a plain value; "" stays "". Creates the key on first use.
// Throws std::runtime_error (or std::filesystem::filesystem_error) when the
// protection facility or the key file cannot be used: a secret is never
// written in the clear instead.
std::string protect_secret(const std::string& plain);

// Plain value of a stored text. A text without the marker is an old plain
// value and is returned as it is; a protected value that cannot be opened
// (lost key, another user's file, damaged text) gives "". Never throws.
std::string unprotect_secret(const std::string& stored);

}  // namespace kx
