// OpenSSL opened at the first secret, digest or envelope (see
// library_posix.hpp); libssl only for a test's own authority, once libcurl
// has opened it.
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "core/base/library_posix.hpp"

namespace {
// The SSL_ functions live in libssl and use LIBSSL; every other wrapper, the X509 and ASN1 ones
// included, uses CRYPTO.
constexpr const char* CRYPTO = "libcrypto.so.3";
constexpr const char* LIBSSL = "libssl.so.3";
}  // namespace

#define KX_CRYPTO(fn, ...) KX_FORWARD(CRYPTO, fn, __VA_ARGS__)

extern "C" {

// Returns 1 when num random bytes were written; any other value leaves buf unusable.
int RAND_bytes(unsigned char* buf, int num) { return KX_CRYPTO(RAND_bytes, buf, num); }
// Overwrites len bytes in a way the compiler does not remove, for wiping secrets after use.
void OPENSSL_cleanse(void* ptr, size_t len) { KX_CRYPTO(OPENSSL_cleanse, ptr, len); }
unsigned char* SHA256(const unsigned char* d, size_t n, unsigned char* md) {
    return KX_CRYPTO(SHA256, d, n, md);
}
// Writes base64 plus a terminating NUL and returns the length without the NUL; 3 input bytes give
// 4 characters.
int EVP_EncodeBlock(unsigned char* t, const unsigned char* f, int n) {
    return KX_CRYPTO(EVP_EncodeBlock, t, f, n);
}
// Returns -1 on bad input. The returned length also counts the zero bytes that stand for '='
// padding, so 4 characters ending in '==' give 3 bytes, of which only 1 is data.
int EVP_DecodeBlock(unsigned char* t, const unsigned char* f, int n) {
    return KX_CRYPTO(EVP_DecodeBlock, t, f, n);
}

const EVP_MD* EVP_sha256(void) { return KX_CRYPTO(EVP_sha256); }
// A context from EVP_MD_CTX_new goes back through EVP_MD_CTX_free. In between, the order is
// Init_ex, any number of Update calls, then Final_ex.
EVP_MD_CTX* EVP_MD_CTX_new(void) { return KX_CRYPTO(EVP_MD_CTX_new); }
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) { KX_CRYPTO(EVP_MD_CTX_free, ctx); }
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
    return KX_CRYPTO(EVP_DigestInit_ex, ctx, type, impl);
}
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) {
    return KX_CRYPTO(EVP_DigestUpdate, ctx, d, cnt);
}
// s receives the digest length, which is 32 for EVP_sha256.
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
    return KX_CRYPTO(EVP_DigestFinal_ex, ctx, md, s);
}
int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
               ENGINE* impl) {
    return KX_CRYPTO(EVP_Digest, data, count, md, size, type, impl);
}

const EVP_CIPHER* EVP_aes_256_gcm(void) { return KX_CRYPTO(EVP_aes_256_gcm); }
EVP_CIPHER* EVP_CIPHER_fetch(OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties) {
    return KX_CRYPTO(EVP_CIPHER_fetch, ctx, algorithm, properties);
}
EVP_CIPHER_CTX* EVP_CIPHER_CTX_new(void) { return KX_CRYPTO(EVP_CIPHER_CTX_new); }
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* c) { KX_CRYPTO(EVP_CIPHER_CTX_free, c); }
// For GCM, this control call sets the IV length and sets or reads the authentication tag.
int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    return KX_CRYPTO(EVP_CIPHER_CTX_ctrl, ctx, type, arg, ptr);
}
int EVP_EncryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                       const unsigned char* iv) {
    return KX_CRYPTO(EVP_EncryptInit_ex, ctx, cipher, impl, key, iv);
}
int EVP_EncryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
    return KX_CRYPTO(EVP_EncryptUpdate, ctx, out, outl, in, inl);
}
// For GCM, this writes no bytes but must run before the tag is read through the control call.
int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
    return KX_CRYPTO(EVP_EncryptFinal_ex, ctx, out, outl);
}
int EVP_DecryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                       const unsigned char* iv) {
    return KX_CRYPTO(EVP_DecryptInit_ex, ctx, cipher, impl, key, iv);
}
int EVP_DecryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
    return KX_CRYPTO(EVP_DecryptUpdate, ctx, out, outl, in, inl);
}
// For GCM, this fails when the tag set beforehand does not match; the plaintext DecryptUpdate
// already wrote must then be thrown away.
int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl) {
    return KX_CRYPTO(EVP_DecryptFinal_ex, ctx, outm, outl);
}

EVP_KDF* EVP_KDF_fetch(OSSL_LIB_CTX* libctx, const char* algorithm, const char* properties) {
    return KX_CRYPTO(EVP_KDF_fetch, libctx, algorithm, properties);
}
void EVP_KDF_free(EVP_KDF* kdf) { KX_CRYPTO(EVP_KDF_free, kdf); }
EVP_KDF_CTX* EVP_KDF_CTX_new(EVP_KDF* kdf) { return KX_CRYPTO(EVP_KDF_CTX_new, kdf); }
void EVP_KDF_CTX_free(EVP_KDF_CTX* ctx) { KX_CRYPTO(EVP_KDF_CTX_free, ctx); }
// Writes keylen bytes into key. params, closed by OSSL_PARAM_construct_end, carry the KDF's
// inputs; returns 1 on success.
int EVP_KDF_derive(EVP_KDF_CTX* ctx, unsigned char* key, size_t keylen, const OSSL_PARAM params[]) {
    return KX_CRYPTO(EVP_KDF_derive, ctx, key, keylen, params);
}
// These constructors keep the buffer pointer, not a copy, so buf must outlive the call that reads
// the parameters.
OSSL_PARAM OSSL_PARAM_construct_octet_string(const char* key, void* buf, size_t bsize) {
    return KX_CRYPTO(OSSL_PARAM_construct_octet_string, key, buf, bsize);
}
// A bsize of 0 makes OpenSSL take the length from the string's terminating NUL.
OSSL_PARAM OSSL_PARAM_construct_utf8_string(const char* key, char* buf, size_t bsize) {
    return KX_CRYPTO(OSSL_PARAM_construct_utf8_string, key, buf, bsize);
}
OSSL_PARAM OSSL_PARAM_construct_end(void) { return KX_CRYPTO(OSSL_PARAM_construct_end); }

// Returns the context's store without a new reference; certificates loaded into it with
// X509_STORE_load_file are used to verify that context's peers.
X509_STORE* SSL_CTX_get_cert_store(const SSL_CTX* ctx) {
    return KX_FORWARD(LIBSSL, SSL_CTX_get_cert_store, ctx);
}
// What a connection check reads from an open TLS session.
const char* SSL_get_version(const SSL* ssl) { return KX_FORWARD(LIBSSL, SSL_get_version, ssl); }
// get1 means the caller owns a reference and releases it with X509_free; the result is null when
// the peer sent no certificate.
X509* SSL_get1_peer_certificate(const SSL* ssl) { return KX_FORWARD(LIBSSL, SSL_get1_peer_certificate, ssl); }
// get0 means the time belongs to the certificate, so read it before X509_free.
const ASN1_TIME* X509_get0_notAfter(const X509* x) { return KX_CRYPTO(X509_get0_notAfter, x); }
// Returns 1 and fills tm from the certificate time, in UTC.
int ASN1_TIME_to_tm(const ASN1_TIME* s, struct tm* tm) { return KX_CRYPTO(ASN1_TIME_to_tm, s, tm); }
void X509_free(X509* x) { KX_CRYPTO(X509_free, x); }
int X509_STORE_load_file(X509_STORE* store, const char* file) {
    return KX_CRYPTO(X509_STORE_load_file, store, file);
}

}  // extern "C"
