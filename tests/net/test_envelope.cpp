// The payload envelope: known answers, key choice, and refusal of anything
// that does not authenticate.
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "core/net/envelope.hpp"
#include "support/expect_error.hpp"

using namespace kx;
using kx::testing::error_of;

namespace {

PayloadKey counting_key() {
    PayloadKey k;
    for (int i = 0; i < 32; ++i) k[i] = (unsigned char)i;
    return k;
}

Nonce counting_nonce() {
    Nonce n;
    for (int i = 0; i < 12; ++i) n[i] = (unsigned char)i;
    return n;
}

std::string hex(const PayloadKey& k) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : k) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

const char* KNOWN_SEAL =
    R"({"v":1,"iv":"AAECAwQFBgcICQoL","tag":"ZG7+5KFk0uc4gYeldgpSVw==","ct":"PCC+fqmJrTm3Y+Dkw4UcT6/06RbKSiI=","cty":"application/json"})";
const char* KNOWN_KEY_B64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

}  // namespace

TEST(Envelope, SealsToTheKnownAnswer) {
    EXPECT_EQ(seal_payload(R"({"hello":"world","n":1})", counting_key(), std::nullopt, counting_nonce()),
              KNOWN_SEAL);
    // An empty inner type is written as application/json too.
    EXPECT_EQ(seal_payload(R"({"hello":"world","n":1})", counting_key(), std::string(), counting_nonce()),
              KNOWN_SEAL);
}

TEST(Envelope, OpensTheKnownAnswer) {
    auto [plain, cty] = open_payload(json::parse(KNOWN_SEAL), counting_key());
    EXPECT_EQ(plain, R"({"hello":"world","n":1})");
    EXPECT_EQ(cty, "application/json");
}

TEST(Envelope, HkdfKeyOfALegacyToken) {
    EXPECT_EQ(hex(hkdf_payload_key("kx_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6")),
              "becc77e2672e7fd7ce7c014d4038812b11c04906637cbcbd5fc90a66bb5f5086");
}

TEST(Envelope, FreshNonceForEverySealAndRoundTrip) {
    PayloadKey k = counting_key();
    std::string a = seal_payload("same body", k, std::string("text/plain"));
    std::string b = seal_payload("same body", k, std::string("text/plain"));
    json ja = json::parse(a), jb = json::parse(b);
    EXPECT_NE(ja["iv"], jb["iv"]);
    EXPECT_NE(ja["tag"], jb["tag"]);
    EXPECT_NE(ja["ct"], jb["ct"]);
    EXPECT_EQ(ja["iv"].get<std::string>().size(), 16u);
    EXPECT_EQ(ja["tag"].get<std::string>().size(), 24u);
    EXPECT_TRUE(a.starts_with(R"({"v":1,"iv":")"));
    EXPECT_TRUE(a.ends_with(R"(,"cty":"text/plain"})"));
    EXPECT_EQ(open_payload(ja, k).first, "same body");
    // Empty plaintext and binary bytes survive too.
    EXPECT_EQ(open_payload(json::parse(seal_payload("", k)), k).first, "");
    std::string bin("\x00\xff\x10zip", 6);
    EXPECT_EQ(open_payload(json::parse(seal_payload(bin, k)), k).first, bin);
}

TEST(Envelope, AnythingThatDoesNotAuthenticateIsRefused) {
    json good = json::parse(KNOWN_SEAL);
    auto tampered = [&](const char* member, const std::string& value) {
        json e = good;
        e[member] = value;
        return e;
    };
    PayloadKey other = counting_key();
    other[0] ^= 1;
    json no_ct = good;
    no_ct.erase("ct");
    const std::vector<std::pair<std::string, json>> cases = {
        {"tampered tag", tampered("tag", "ZG7+5KFk0uc4gYeldgpSVQ==")},
        {"tampered ciphertext", tampered("ct", "PCC+fqmJrTm3Y+Dkw4UcT6/06RbKSiM=")},
        {"other nonce", tampered("iv", "AQECAwQFBgcICQoL")},
        {"bad Base64 padding", tampered("tag", "ZG7+5KFk0uc4gYeldgpSV")},
        {"missing member", no_ct},
        {"member not a text",
         [&] {
             json e = good;
             e["iv"] = 5;
             return e;
         }()},
        {"not an object", json::array({1, 2})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { open_payload(c.second, counting_key()); }), "Payload cifrato non valido.")
            << c.first;
    EXPECT_EQ(error_of([&] { open_payload(good, other); }), "Payload cifrato non valido.");
}

TEST(Envelope, EmptyInnerTypeIsAbsent) {
    json e = json::parse(seal_payload("x", counting_key()));
    e["cty"] = "";
    EXPECT_FALSE(open_payload(e, counting_key()).second.has_value());
}

TEST(Envelope, WhichUrlsUseIt) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://korvane.example/api/v1/kx/roster/kx_abc", true},
        {"https://korvane.example/api/v1/companion/login", false},
        {"https://korvane.example/api/v1/companion/addons/class-tool", false},
        {"https://korvane.example/api/v1/companion/me", true},
        {"https://korvane.example/api/v1/companion/guild/7/kx/roster?format=lua", true},
        {"https://korvane.example/downloads/korvane-addons.json", false},
        {"https://korvane.example", false},
        // Only the path decides, not the query.
        {"https://korvane.example/downloads/x.zip?next=/api/v1/companion/me", false},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(needs_envelope(url), want) << url;
}

TEST(Envelope, KeyChoice) {
    const std::string legacy = "kx_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6";
    const std::string base = "https://korvane.example";
    Settings cfg;
    cfg.payload_key = KNOWN_KEY_B64;

    // The token in the legacy path wins over payload_key.
    EXPECT_EQ(payload_raw_key(base + "/api/v1/kx/roster/" + legacy, &cfg), hkdf_payload_key(legacy));
    // A token too short to be one falls back to the configured token...
    Settings with_token = cfg;
    with_token.token = "kx_configured";
    EXPECT_EQ(payload_raw_key(base + "/api/v1/kx/roster/kx_short", &with_token),
              hkdf_payload_key("kx_configured"));
    // ...and without one to the session key.
    EXPECT_EQ(payload_raw_key(base + "/api/v1/kx/roster/kx_short", &cfg), counting_key());
    EXPECT_EQ(payload_raw_key(base + "/api/v1/companion/me", &cfg), counting_key());
    // Outside-alphabet characters (line breaks of a pasted key) are skipped.
    Settings wrapped;
    wrapped.payload_key = "AAECAwQFBgcICQoLDA0O\nDxAREhMUFRYXGBkaGxwdHh8=";
    EXPECT_EQ(payload_raw_key(base + "/api/v1/companion/me", &wrapped), counting_key());
}

TEST(Envelope, UnusableSessionKeysAreRefusedAlike) {
    std::string key31 = b64encode(std::string(31, 'k'));
    std::string key33 = b64encode(std::string(33, 'k'));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"blank", "   "},
        {"31 bytes", key31},
        {"33 bytes", key33},
        {"truncated padding", std::string(KNOWN_KEY_B64).substr(0, 43)},
        {"one char too many", std::string(KNOWN_KEY_B64).substr(0, 42) + "A"},
    };
    for (const auto& [name, value] : cases) {
        Settings cfg;
        cfg.payload_key = value;
        EXPECT_EQ(error_of([&] { payload_raw_key("https://korvane.example/api/v1/companion/me", &cfg); }),
                  "Aggiorna Korvane a 2.5.2 e rifai il login.")
            << name;
    }
    EXPECT_EQ(error_of([&] { payload_raw_key("https://korvane.example/api/v1/companion/me", nullptr); }),
              "Aggiorna Korvane a 2.5.2 e rifai il login.");
}

TEST(Envelope, RecognisingAnEnvelopeAnswer) {
    const std::map<std::string, std::string> plain_json = {{"content-type", "application/json"}};
    const std::map<std::string, std::string> enc = {
        {"content-type", "Application/VND.korvane.enc+json; charset=x"}};
    EXPECT_TRUE(looks_like_envelope("not json at all", enc));
    EXPECT_TRUE(looks_like_envelope(KNOWN_SEAL, plain_json));
    EXPECT_FALSE(looks_like_envelope(R"({"message":"Unauthenticated."})", plain_json));
    EXPECT_FALSE(looks_like_envelope(R"({"v":2,"iv":"","tag":"","ct":""})", plain_json));
    EXPECT_FALSE(looks_like_envelope(R"({"v":"1","iv":"","tag":"","ct":""})", plain_json));
    EXPECT_FALSE(looks_like_envelope(R"({"v":1,"iv":"","tag":""})", plain_json));
    EXPECT_FALSE(looks_like_envelope("<!DOCTYPE html>", plain_json));
    EXPECT_FALSE(looks_like_envelope("[1]", {}));
}

TEST(Envelope, Base64DecodingRules) {
    EXPECT_EQ(b64decode("aGk="), "hi");
    EXPECT_EQ(b64decode("aGk=ignored after padding"), "hi");
    EXPECT_EQ(b64decode("a G\tk ="), "hi");
    EXPECT_EQ(b64decode(""), "");
    EXPECT_FALSE(b64decode("aGk").has_value());    // missing padding
    EXPECT_FALSE(b64decode("aGkAb").has_value());  // one data character too many
    EXPECT_EQ(b64encode("hi"), "aGk=");
    EXPECT_EQ(b64encode("h"), "aA==");
    EXPECT_EQ(b64encode("hi!"), "aGkh");
}
