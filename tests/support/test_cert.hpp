#pragma once
// A self-signed certificate made at test time (OpenSSL), written as PEM
// files, to be trusted only by the test that made it.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kx::testing {

struct TestCert {
    std::string cert_path;  // PEM certificate (also the CA file to trust)
    std::string key_path;   // PEM private key
};

// `names` are DNS names, `ips` IP addresses, both put in subjectAltName.
inline TestCert make_test_cert(const std::filesystem::path& dir, const std::vector<std::string>& names,
                               const std::vector<std::string>& ips = {"127.0.0.1"}) {
    std::filesystem::create_directories(dir);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    if (!key || !x) throw std::runtime_error("certificate: no key");
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), (long)std::rand() + 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24);
    X509_set_pubkey(x, key);
    X509_NAME* n = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC,
                               (const unsigned char*)(names.empty() ? "test" : names[0].c_str()), -1, -1, 0);
    X509_set_issuer_name(x, n);
    std::string san;
    for (const auto& d : names) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const auto& i : ips) san += (san.empty() ? "" : ",") + std::string("IP:") + i;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] :
         std::vector<std::pair<int, std::string>>{{NID_basic_constraints, "critical,CA:TRUE"},
                                                  {NID_key_usage, "critical,digitalSignature,keyCertSign"},
                                                  {NID_ext_key_usage, "serverAuth"},
                                                  {NID_subject_key_identifier, "hash"},
                                                  {NID_subject_alt_name, san}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext) throw std::runtime_error("certificate: bad extension " + value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (!X509_sign(x, key, EVP_sha256())) throw std::runtime_error("certificate: sign failed");
    TestCert out{(dir / "cert.pem").string(), (dir / "key.pem").string()};
    FILE* f = std::fopen(out.cert_path.c_str(), "wb");
    if (!f) throw std::runtime_error("certificate: cannot write");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(out.key_path.c_str(), "wb");
    if (!f) throw std::runtime_error("certificate: cannot write");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

}  // namespace kx::testing
