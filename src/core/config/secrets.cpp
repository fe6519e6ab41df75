#include "core/config/secrets.hpp"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/config/paths.hpp"

#include "core/config/secrets_platform.hpp"

namespace kx {

namespace {

std::string base64_encode(const std::string& raw) {
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Strict standard Base64 (with padding); nullopt-like failure as false.
bool base64_decode(const std::string& text, std::string& out) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '/' || c == '=';
        if (!ok) return false;
    }
    size_t pad = 0;
    if (text.back() == '=') ++pad;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
    if (text.find('=') < text.size() - pad) return false;
    out.assign(3 * (text.size() / 4), '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0 || static_cast<size_t>(n) < pad) return false;
    out.resize(static_cast<size_t>(n) - pad);
    return true;
}

}  // namespace

bool is_protected_secret(const std::string& stored) { return starts_with(stored, SECRET_MARKER); }

std::string protect_secret(const std::string& plain) {
    if (plain.empty()) return "";
    return SECRET_MARKER + base64_encode(secrets_platform::seal(plain));
}

std::string unprotect_secret(const std::string& stored) {
    if (!is_protected_secret(stored)) return stored;
    try {
        std::string blob, plain;
        if (!base64_decode(stored.substr(std::strlen(SECRET_MARKER)), blob)) return "";
        if (!secrets_platform::open_blob(blob, plain)) return "";
        // A secret is a text: anything else is not ours to hand out.
        if (!is_valid_utf8(plain)) return "";
        return plain;
    } catch (...) {
        return "";
    }
}

}  // namespace kx
