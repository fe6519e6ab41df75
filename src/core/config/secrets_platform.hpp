#pragma once
// The per-system half of secret protection (secrets_posix.cpp: AES-256-GCM
// under a key file; secrets_win.cpp: DPAPI).
#include <string>

namespace kx::secrets_platform {

// Opaque protected bytes of `plain`; throws when protection is unavailable.
std::string seal(const std::string& plain);
// The plain bytes of a sealed blob; false when it cannot be opened.
bool open_blob(const std::string& blob, std::string& plain);

}  // namespace kx::secrets_platform
