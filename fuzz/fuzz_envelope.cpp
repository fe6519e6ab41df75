// Envelope opening: any JSON opens or fails with CompanionError, and what
// is sealed opens to the same bytes and media type.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/net/envelope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kx::PayloadKey key;
    key.fill(7);
    kx::json env = kx::json::parse(bytes, nullptr, false);
    if (!env.is_discarded()) {
        try {
            (void)kx::open_payload(env, key);
        } catch (const kx::CompanionError&) {
        }
    }
    (void)kx::looks_like_envelope(bytes, {{"content-type", "application/vnd.korvane.enc+json"}});
    (void)kx::b64decode(bytes);
    const std::string sealed = kx::seal_payload(bytes, key, std::string("text/plain"));
    auto [plain, type] = kx::open_payload(kx::json::parse(sealed), key);
    if (plain != bytes || type != "text/plain") std::abort();
    return 0;
}
