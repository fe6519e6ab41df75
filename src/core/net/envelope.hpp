#pragma once
// The payload envelope: AES-256-GCM bodies carried as a small JSON object,
// keyed by the session key or by a key derived from a legacy guild token.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/errors.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"

namespace kx {

using PayloadKey = std::array<unsigned char, 32>;
using Nonce = std::array<unsigned char, 12>;

// Whether requests to this URL carry and expect envelopes.
bool needs_envelope(const std::string& url);

// The key for this URL (legacy token in the path, the configured legacy
// token, or the session's payload_key). settings may be null. Throws
// CompanionError "Aggiorna Korvane a 2.5.2 e rifai il login.".
PayloadKey payload_raw_key(const std::string& url, const Settings* settings);

// Sets up the cipher for this process (the first set-up costs about a
// millisecond); seal and open do it themselves when it has not been done.
// Safe from any thread.
void prepare_envelope_cipher();
bool envelope_cipher_prepared();

// HKDF-SHA256 key of a legacy guild token.
PayloadKey hkdf_payload_key(const std::string& token);

// Sealed body bytes (compact JSON). content_type absent or empty: "application/json".
std::string seal_payload(std::string_view plain, const PayloadKey& key,
                         const std::optional<std::string>& content_type = std::nullopt);
// The same with a given nonce; only for reproducible checks.
std::string seal_payload(std::string_view plain, const PayloadKey& key,
                         const std::optional<std::string>& content_type, const Nonce& nonce);

// Plaintext and inner media type (absent when the envelope names none).
// Throws CompanionError "Payload cifrato non valido.".
std::pair<std::string, std::optional<std::string>> open_payload(const json& envelope, const PayloadKey& key);

// Whether an answer (body bytes, lower-cased headers) is an envelope.
bool looks_like_envelope(std::string_view body, const std::map<std::string, std::string>& headers);

// Standard Base64 with padding.
std::string b64encode(std::string_view bytes);
// Lenient standard Base64: characters outside the alphabet are skipped,
// decoding stops at a complete padding; a truncated quad fails (nullopt).
std::optional<std::string> b64decode(std::string_view text);

// Path of a URL ("" when it has none), without query and fragment.
std::string url_path(const std::string& url);

inline constexpr const char* ENVELOPE_KEY_ERROR = "Aggiorna Korvane a 2.5.2 e rifai il login.";
inline constexpr const char* ENVELOPE_OPEN_ERROR = "Payload cifrato non valido.";

}  // namespace kx
