// The addon and client manifests and the version compare: no version is
// newer than itself, and of two versions never each newer than the other.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/base/version.hpp"
#include "core/update/client_update.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto split = text.find('\n');
    const std::string a = text.substr(0, split), b = split == std::string::npos ? "" : text.substr(split + 1);
    (void)kx::parse_version_tuple(a);
    if (kx::version_is_newer(a, a)) std::abort();
    if (kx::version_is_newer(a, b) && kx::version_is_newer(b, a)) std::abort();
    kx::json doc = kx::json::parse(text, nullptr, false);
    if (!doc.is_discarded()) {
        try {
            (void)kx::parse_client_manifest(doc);
        } catch (const kx::CompanionError&) {
        }
    }
    return 0;
}
