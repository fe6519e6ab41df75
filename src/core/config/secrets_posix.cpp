#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/config/paths.hpp"
#include "core/config/secrets.hpp"
#include "core/config/secrets_platform.hpp"
#include "i18n/i18n.hpp"

namespace kx::secrets_platform {

namespace fs = std::filesystem;

namespace {

constexpr size_t KEY_LEN = 32, NONCE_LEN = 12, TAG_LEN = 16;
const char AAD[] = "korvane-config-secret-1";

std::mutex& key_mutex() {
    static std::mutex mu;
    return mu;
}

fs::path key_path() { return app_data_dir() / SECRET_KEY_FILE; }

// A key others can read protects nothing from them: close it to the owner
// (once, with one line on standard error, so the user knows it was open).
void tighten_key_mode(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return;
    if (::chmod(p.c_str(), 0600) == 0)
        std::cerr << i18n::t("config.key_tightened", {{"path", path_text(p)}}) << "\n";
    else
        std::cerr << i18n::t("config.key_open", {{"path", path_text(p)}}) << "\n";
}

bool read_key(const fs::path& p, std::string& key) {
    tighten_key_mode(p);
    auto data = read_file(p);
    if (!data || data->size() != KEY_LEN) return false;
    key = *data;
    return true;
}

// Writes a fresh key next to the final name with mode 0600, then publishes
// it: link() when no key exists yet (another process may win the race, and
// then its key is used), rename() over a damaged one.
std::string create_key(const fs::path& p, bool replace) {
    std::string key(KEY_LEN, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), KEY_LEN) != 1)
        throw std::runtime_error(i18n::t("config.seal_failed", {{"err", i18n::t("net.no_random")}}));
    // Named as write_file_atomic names its own, so leftovers of a killed run go the same way.
    remove_write_leftovers(p);
    const fs::path tmp = write_temp_path(p);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw fs::filesystem_error(i18n::t("files.cannot_create"), tmp,
                                   std::error_code(errno, std::generic_category()));
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), KEY_LEN) == static_cast<ssize_t>(KEY_LEN) &&
              ::fsync(fd) == 0;
    int err = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        throw fs::filesystem_error(i18n::t("files.cannot_write"), tmp,
                                   std::error_code(err, std::generic_category()));
    }
    int rc = replace ? ::rename(tmp.c_str(), p.c_str()) : ::link(tmp.c_str(), p.c_str());
    err = errno;
    ::unlink(tmp.c_str());
    if (rc == 0) return key;
    std::string existing;
    if (!replace && err == EEXIST && read_key(p, existing)) return existing;
    throw fs::filesystem_error(i18n::t("files.cannot_create"), p,
                               std::error_code(err, std::generic_category()));
}

std::string key_for_sealing() {
    std::lock_guard<std::mutex> lock(key_mutex());
    fs::path p = key_path();
    std::string key;
    if (read_key(p, key)) return key;
    std::error_code ec;
    // A key file of the wrong size opens nothing any more: replace it.
    bool damaged = fs::exists(p, ec);
    return create_key(p, damaged);
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

std::string seal(const std::string& plain) {
    std::string key = key_for_sealing();
    std::string nonce(NONCE_LEN, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), NONCE_LEN) != 1)
        throw std::runtime_error(i18n::t("config.seal_failed", {{"err", i18n::t("net.no_random")}}));
    CipherCtx c;
    std::string ct(plain.size(), '\0');
    std::string tag(TAG_LEN, '\0');
    int len = 0, fin = 0;
    auto* k = reinterpret_cast<const unsigned char*>(key.data());
    auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_LEN, nullptr) == 1 &&
              EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, k, n) == 1 &&
              EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(AAD),
                                static_cast<int>(sizeof(AAD) - 1)) == 1 &&
              EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(ct.data()), &len,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(ct.data()) + len, &fin) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TAG_LEN, tag.data()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok)
        throw std::runtime_error(
            i18n::t("config.seal_failed", {{"err", i18n::t("config.encryption_failed")}}));
    ct.resize(static_cast<size_t>(len + fin));
    return nonce + ct + tag;
}

bool open_blob(const std::string& blob, std::string& plain) {
    if (blob.size() < NONCE_LEN + TAG_LEN) return false;
    std::string key;
    {
        std::lock_guard<std::mutex> lock(key_mutex());
        if (!read_key(key_path(), key)) return false;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
    size_t ct_len = blob.size() - NONCE_LEN - TAG_LEN;
    std::string out(ct_len, '\0');
    std::string tag = blob.substr(NONCE_LEN + ct_len);
    CipherCtx c;
    int len = 0, fin = 0;
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_LEN, nullptr) == 1 &&
              EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 b) == 1 &&
              EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(AAD),
                                static_cast<int>(sizeof(AAD) - 1)) == 1 &&
              EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &len, b + NONCE_LEN,
                                static_cast<int>(ct_len)) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TAG_LEN, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &fin) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) return false;
    out.resize(static_cast<size_t>(len + fin));
    plain = std::move(out);
    return true;
}

}  // namespace kx::secrets_platform
