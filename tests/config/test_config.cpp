/*
 * Checks how the client's settings are read, normalised, saved and validated: field clean-up,
 * token and address extraction from pasted text, the https rule, the file's on-disk form with
 * protected secrets and its key file, validation messages and the login session helpers. The
 * helpers below turn JSON into typed Settings and back, so every JSON-level expectation passes
 * through the same conversion that load and save use. The ConfigFile fixture gives each test its
 * own temporary home, in which the key file reached through app_data_dir does not yet exist. The
 * first save that protects a secret creates that key, so tests that inspect or spoil the key save
 * first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/config/paths.hpp"
#include "core/config/secrets.hpp"
#include "core/config/site_values.hpp"
#include "support/expect_error.hpp"
#include "support/temp_home.hpp"

using namespace kx;
using kx::testing::error_of;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The saved file uses the platform's line ending, and the text checks on the saved form build
// their expectations from this.
const std::string NL = "\r\n";
#else
const std::string NL = "\n";
#endif

// The file's fields as JSON, as a load and a save see them: what these tests
// assert is the file's form.
Config load_config(const fs::path& path, bool create_if_missing = false) {
    // Loading goes through typed Settings and back to JSON, so what a test compares is the
    // normalised form, never the raw bytes of the file.
    return settings_to_json(load_settings(path, create_if_missing));
}
// Returns whatever save_settings returns; one test below expects this to be the same path it was
// given.
fs::path save_config(const Config& stored, const fs::path& path) {
    return save_settings(settings_from_json(stored), path);
}
// A round trip through Settings: unknown keys are dropped, missing ones get defaults, and odd
// values are coerced as the edge cases below list.
Config normalize_config(const Config& stored) { return settings_to_json(settings_from_json(stored)); }
// The default Settings as JSON; this is also what a load with create_if_missing writes and
// returns.
Config example_config() { return settings_to_json(Settings{}); }

// The exact keys, in order, that a normalised config has; a field added to Settings must be added
// here at its place, or the order test fails.
const char* const FIELD_ORDER[] = {"base_url",
                                   "email",
                                   "api_token",
                                   "payload_key",
                                   "guild_id",
                                   "is_officer",
                                   "user_name",
                                   "battle_tag",
                                   "bnet_linked",
                                   "guilds",
                                   "token",
                                   "wow_path",
                                   "account",
                                   "realm",
                                   "character",
                                   "pull_interval_seconds",
                                   "expected_guild",
                                   "expected_realm",
                                   "start_watch_on_launch",
                                   "notifications",
                                   "ui_language",
                                   "last_push_ack_hash",
                                   "last_push_ack_revision",
                                   "last_meta_hash",
                                   "last_news_hash",
                                   "last_calendar_ack_hash"};

class ConfigFile : public ::testing::Test {
protected:
    // A fresh temporary home per test keeps config files and the key file from leaking between
    // tests.
    kx::testing::TempHome home;
    fs::path cfg_path() const { return home.path() / "cfg" / "config.json"; }
    void write_raw(const std::string& bytes) { write_file_atomic(cfg_path(), bytes); }
    // An absent file reads as "<missing>", so a comparison against expected bytes fails with a
    // readable value instead of throwing.
    std::string read_raw() const { return read_file(cfg_path()).value_or("<missing>"); }
};

}  // namespace

TEST(Normalize, EdgeCases) {
    struct Case {
        const char* stored;
        const char* field;
        Config want;
    };
    // The default address, expected for an empty file and for a pasted token whose host loses to
    // the configured address.
    const std::string def = site::DEFAULT_BASE_URL;
    // Worked examples from the list: an interval of 10 or -90 becomes 30 and 45.9 becomes 45,
    // while 0 or null becomes 120; guild_id "12" gives 12, while 1e30 or an array gives 0;
    // ui_language "  DE " gives "de", but an unknown code gives "auto"; http on a public host
    // turns into https, unless the address has a port or is localhost.
    std::vector<Case> cases = {
        {R"({})", "start_watch_on_launch", true},
        {R"({})", "pull_interval_seconds", 120},
        {R"({})", "base_url", def},
        {R"({})", "wow_path", default_wow_path()},
        {R"({"start_watch_on_launch": null})", "start_watch_on_launch", false},
        {R"({"start_watch_on_launch": "yes"})", "start_watch_on_launch", true},
        {R"({})", "notifications", true},
        {R"({"notifications": false})", "notifications", false},
        {R"({"notifications": "no"})", "notifications", true},
        {R"({"pull_interval_seconds": 10})", "pull_interval_seconds", 30},
        {R"({"pull_interval_seconds": 0})", "pull_interval_seconds", 120},
        {R"({"pull_interval_seconds": null})", "pull_interval_seconds", 120},
        {R"({"pull_interval_seconds": 45.9})", "pull_interval_seconds", 45},
        {R"({"pull_interval_seconds": " 600 "})", "pull_interval_seconds", 600},
        {R"({"pull_interval_seconds": -90})", "pull_interval_seconds", 30},
        {R"({"guild_id": "12"})", "guild_id", 12},
        {R"({"guild_id": "abc"})", "guild_id", 0},
        {R"({"guild_id": 1e30})", "guild_id", 0},
        {R"({"guild_id": 7.8})", "guild_id", 7},
        {R"({"guild_id": true})", "guild_id", 1},
        {R"({"guild_id": [5]})", "guild_id", 0},
        {R"({"ui_language": "  DE "})", "ui_language", "de"},
        {R"({"ui_language": "nl"})", "ui_language", "auto"},
        {R"({"ui_language": null})", "ui_language", "auto"},
        {R"({"ui_language": 5})", "ui_language", "auto"},
        {R"({"email": "  a@b.example  "})", "email", "a@b.example"},
        {R"({"user_name": 42})", "user_name", "42"},
        {R"({"api_token": null})", "api_token", ""},
        {R"({"bnet_linked": "x"})", "bnet_linked", true},
        {R"({"is_officer": 0})", "is_officer", false},
        {R"({"guilds": "junk"})", "guilds", Config::array()},
        {R"({"guilds": {"id": 1}})", "guilds", Config::array()},
        {R"({"guilds": [1, "a", {"id": 2}]})", "guilds", Config::parse(R"([1, "a", {"id": 2}])")},
        {R"({"wow_path": "  /games/wow  "})", "wow_path", "/games/wow"},
        {R"({"wow_path": null})", "wow_path", ""},
        {R"({"account": {"x": 1}})", "account", Config::parse(R"({"x": 1})")},
        {R"({"realm": null})", "realm", nullptr},
        {R"({"expected_guild": 3})", "expected_guild", 3},
        {R"({"last_meta_hash": 0})", "last_meta_hash", ""},
        {R"({"last_push_ack_revision": 17})", "last_push_ack_revision", "17"},
        {R"({"base_url": "http://site.example/"})", "base_url", "https://site.example"},
        {R"({"base_url": "http://site.example:8080/"})", "base_url", "http://site.example:8080"},
        {R"({"base_url": "http://localhost/"})", "base_url", "http://localhost"},
        {R"({"base_url": ""})", "base_url", ""},
        {R"({"base_url": null})", "base_url", ""},
        // A pasted export URL: only the token stays, the configured address wins...
        {R"({"token": "https://other.example/api/v1/kx/roster/kx_abc123"})", "token", "kx_abc123"},
        {R"({"token": "https://other.example/api/v1/kx/roster/kx_abc123"})", "base_url", def},
        // ...unless it is empty, a placeholder or a local development address.
        {R"({"base_url": "http://127.0.0.1:8000", "token": "http://other.example/x/api/v1/kx/roster/kx_abc"})",
         "base_url", "https://other.example"},
        {R"({"base_url": "https://REPLACE.me", "token": "https://a.example/api/v1/kx/roster/kx_q1"})",
         "base_url", "https://a.example"},
        {R"({"base_url": "", "token": "http://127.0.0.1:8000/api/v1/kx/roster/kx_q1"})", "base_url",
         "http://127.0.0.1:8000"},
    };
    // Each case checks only its one field; the other fields of the result are not compared.
    for (const auto& c : cases) {
        Config out = normalize_config(Config::parse(c.stored));
        EXPECT_EQ(out[c.field], c.want) << c.stored << " -> " << c.field;
    }
}

TEST(Normalize, KeepsExactlyTheFieldsInOrderAndLeavesInputAlone) {
    // The unknown "zzz" key must vanish from the output, and the copy shows the input object
    // itself is left unchanged.
    Config in = Config::parse(R"({"zzz": 1, "email": "x", "token": " kx_a "})");
    Config copy = in;
    Config out = normalize_config(in);
    EXPECT_EQ(in, copy);
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, std::vector<std::string>(std::begin(FIELD_ORDER), std::end(FIELD_ORDER)));
    // The default config has the same number of keys, so defaults and normalisation cover the same
    // field set.
    EXPECT_EQ(example_config().size(), keys.size());
}

// Unlike guild_id, which falls back to 0, an interval that cannot become a whole number stops
// normalisation with a one-line error naming the field.
TEST(Normalize, IntervalThatIsNoWholeNumberIsAnError) {
    for (const char* stored : {R"({"pull_interval_seconds": "abc"})", R"({"pull_interval_seconds": 1e30})",
                               R"({"pull_interval_seconds": [1]})"}) {
        std::string msg = error_of([&] { normalize_config(Config::parse(stored)); });
        EXPECT_NE(msg.find("pull_interval_seconds"), std::string::npos) << stored << ": " << msg;
        EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
    }
}

TEST(LegacyToken, Extraction) {
    // A kx_ token with twenty characters after the prefix, used to show it is found as a whole
    // word inside longer text.
    const std::string t20 = "kx_ABCDEFGHIJ0123456789";
    struct Case {
        std::string raw, token;
        std::optional<std::string> base;
    };
    std::vector<Case> cases = {
        {"", "", std::nullopt},
        {"   ", "", std::nullopt},
        {"https://site.example/api/v1/kx/roster/kx_abc123", "kx_abc123", "https://site.example"},
        {"see http://h.example:8000/app/api/v1/kx/roster/kx_Z9?x=1 now", "kx_Z9", "http://h.example:8000"},
        {"ftp://h.example/api/v1/kx/roster/kx_abc", "ftp://h.example/api/v1/kx/roster/kx_abc", std::nullopt},
        {"token: " + t20 + ".", t20, std::nullopt},
        {"x" + t20, "x" + t20, std::nullopt},          // not a whole word
        {t20 + "_tail", t20 + "_tail", std::nullopt},  // not a whole word, kept up to ? or #
        {"kx_short?ref=1#top", "kx_short", std::nullopt},
        {"kx_short#top?x", "kx_short", std::nullopt},
        {"  kx_abc  ", "kx_abc", std::nullopt},
        {"something else", "something else", std::nullopt},
    };
    for (const auto& c : cases) {
        auto [tok, base] = extract_token_and_base(c.raw);
        EXPECT_EQ(tok, c.token) << c.raw;
        EXPECT_EQ(base, c.base) << c.raw;
    }
}

TEST(PreferHttps, Rule) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"http://site.example/", "https://site.example"},
        {"  http://site.example/sub//  ", "https://site.example/sub"},
        {"http://site.example:80", "http://site.example:80"},
        {"http://localhost", "http://localhost"},
        {"http://LOCALHOST/x", "http://LOCALHOST/x"},
        {"http://127.0.0.1/", "http://127.0.0.1"},
        {"http://guild.test", "http://guild.test"},
        {"https://site.example/", "https://site.example"},
        {"HTTP://site.example", "HTTP://site.example"},
        {"site.example", "site.example"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(prefer_https(in), want) << in;
}

// A plain load of an absent file reports "Missing config: " with the path, and it leaves nothing
// on disk.
TEST_F(ConfigFile, MissingFileIsAnErrorAndNothingIsCreated) {
    EXPECT_EQ(error_of([&] { load_config(cfg_path()); }), "Missing config: " + path_text(cfg_path()));
    EXPECT_FALSE(fs::exists(cfg_path()));
}

TEST_F(ConfigFile, CreateIfMissingWritesTheDefaults) {
    // With create_if_missing, the defaults are written, and a later plain load reads back the same
    // values.
    Config c = load_config(cfg_path(), true);
    EXPECT_EQ(c, example_config());
    EXPECT_EQ(load_config(cfg_path()), c);
}

TEST_F(ConfigFile, BadFilesFailWithOneLineAndStayAsTheyWere) {
    struct Case {
        std::string bytes;
        std::string want_start;
    };
    // Every message starts with the file name and stays on one line; numbers too large for the
    // JSON library, such as 1e400, are reported as invalid JSON.
    std::vector<Case> cases = {
        {"{\"email\": \"\xff\xfe\"}", "config.json is not valid UTF-8: "},
        {"{\"email\": ", "config.json is not valid JSON ("},
        {"", "config.json is not valid JSON ("},
        {"{\"a\": 1} trailing", "config.json is not valid JSON ("},
        // Numbers the library cannot hold must not escape as its own exception.
        {"{\"x\":1e400}", "config.json is not valid JSON ("},
        {"{\"guild_id\": -1e999}", "config.json is not valid JSON ("},
        {"[1, 2]", "config.json must be a JSON object"},
        {"\"text\"", "config.json must be a JSON object"},
        {"{\"pull_interval_seconds\": \"abc\"}", "config.json: pull_interval_seconds"},
        {"{\"pull_interval_seconds\": 1e30}", "config.json: pull_interval_seconds"},
    };
    for (const auto& c : cases) {
        write_raw(c.bytes);
        std::string msg = error_of([&] { load_config(cfg_path()); });
        EXPECT_EQ(msg.rfind(c.want_start, 0), 0u) << c.bytes << ": " << msg;
        EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
        // A failed load never rewrites the file: the broken bytes are still there afterwards.
        EXPECT_EQ(read_raw(), c.bytes);
    }
}

TEST_F(ConfigFile, SavedFormAndRoundTrip) {
    Config c = example_config();
    c["user_name"] = "Zo\u00eb \u2014 \u5f71";
    c["api_token"] = "secret-bearer-123";
    c["payload_key"] = "S2V5S2V5S2V5";
    c["token"] = "kx_legacy42";
    c["guild_id"] = 9;
    c["guilds"] = Config::parse(R"([{"id": 9, "name": "G"}])");
    c["unknown"] = "dropped";
    // Saving returns the path it wrote to.
    EXPECT_EQ(save_config(c, cfg_path()), cfg_path());

    std::string text = read_raw();
    // The saved form indents by two spaces, opens with base_url and ends with a line break;
    // non-ASCII names are written as themselves, and nested arrays get deeper indentation.
    EXPECT_EQ(text.rfind("{" + NL + "  \"base_url\": \"", 0), 0u) << text;
    EXPECT_TRUE(ends_with(text, NL + "}" + NL)) << text;
    EXPECT_NE(text.find("\"user_name\": \"Zo\u00eb \u2014 \u5f71\""), std::string::npos);
    EXPECT_NE(text.find("\"guilds\": [" + NL + "    {" + NL + "      \"id\": 9,"), std::string::npos) << text;
    EXPECT_EQ(text.find("unknown"), std::string::npos);
    // None of the three secrets may appear in plain text anywhere in the file.
    for (const char* plain : {"secret-bearer-123", "S2V5S2V5S2V5", "kx_legacy42"})
        EXPECT_EQ(text.find(plain), std::string::npos) << plain;

    Config raw = Config::parse(text);
    // Read raw, each secret field holds protected text rather than its value.
    for (const char* k : {"api_token", "payload_key", "token"})
        EXPECT_TRUE(is_protected_secret(raw[k].get<std::string>())) << k;
    // Fresh nonces: the same secret never gives the same stored text twice.
    EXPECT_NE(protect_secret("same"), protect_secret("same"));

    // A load opens the protected values again, so the round trip returns every known field; only
    // the unknown key is lost.
    Config back = load_config(cfg_path());
    c.erase("unknown");
    EXPECT_EQ(back, c);
}

// Every member away from its default: a row wired to the wrong member, or a
// member that no row reads or writes, comes back different.
TEST_F(ConfigFile, TypedSettingsRoundTripEveryField) {
    // An empty object gives default Settings, and default Settings give the example config, so the
    // typed and JSON defaults agree.
    EXPECT_EQ(settings_from_json(Config::object()), Settings{});
    EXPECT_EQ(settings_to_json(Settings{}), example_config());

    // Every member is set away from its default, so a member that is lost or swapped in the round
    // trip shows up as a difference.
    Settings s;
    s.base_url = "https://other.example";
    s.email = "e@x.example";
    s.api_token = "bearer";
    s.payload_key = "key";
    s.guild_id = 7;
    s.is_officer = true;
    s.user_name = "Ann";
    s.battle_tag = "Ann#1";
    s.bnet_linked = true;
    s.guilds = Config::parse(R"([{"id": 7}])");
    s.token = "kx_t";
    s.wow_path = "/games/wow";
    s.account = "ACC";
    s.realm = 5;
    s.character = "Char";
    s.pull_interval_seconds = 45;
    s.expected_guild = "G";
    s.expected_realm = "R";
    s.start_watch_on_launch = false;
    s.notifications = false;
    s.ui_language = "de";
    s.last_push_ack_hash = "h1";
    s.last_push_ack_revision = "3";
    s.last_meta_hash = "h2";
    s.last_news_hash = "h3";
    s.last_calendar_ack_hash = "h4";
    save_settings(s, cfg_path());
    EXPECT_EQ(load_settings(cfg_path()), s);
    // "key" is searched with its quotes, because the bare word would also match the field name
    // payload_key.
    for (const char* plain : {"bearer", "\"key\"", "kx_t"})
        EXPECT_EQ(read_raw().find(plain), std::string::npos);

    // A save runs the normalisation on typed values too.
    s.pull_interval_seconds = 5;
    // Worked example: 5 is below the minimum and is raised to MIN_PULL_INTERVAL_SECONDS, the
    // spaced http address becomes https without the slash, and "XX" becomes "auto".
    s.base_url = " http://site.example/ ";
    s.ui_language = "XX";
    save_settings(s, cfg_path());
    Settings back = load_settings(cfg_path());
    EXPECT_EQ(back.pull_interval_seconds, MIN_PULL_INTERVAL_SECONDS);
    EXPECT_EQ(back.base_url, "https://site.example");
    EXPECT_EQ(back.ui_language, "auto");
}

// An empty secret is stored as an empty string, not as protected text, so an empty field stays
// recognisable in the file.
TEST_F(ConfigFile, EmptySecretsStayEmpty) {
    save_config(example_config(), cfg_path());
    Config raw = Config::parse(read_raw());
    EXPECT_EQ(raw["api_token"], "");
    EXPECT_EQ(raw["token"], "");
}

#ifndef _WIN32
// The key file appears only once a secret is saved: 32 bytes, readable and writable by the owner
// alone.
TEST_F(ConfigFile, KeyFileIsPrivateAndMadeAtFirstSave) {
    fs::path key = app_data_dir() / SECRET_KEY_FILE;
    EXPECT_FALSE(fs::exists(key));
    Config c = example_config();
    c["api_token"] = "t";
    save_config(c, cfg_path());
    ASSERT_TRUE(fs::exists(key));
    EXPECT_EQ(fs::file_size(key), 32u);
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Each round widens the key file's permissions; a load tightens them back to owner-only while
// keeping the key's bytes, and the secret still opens.
TEST_F(ConfigFile, KeyFileOpenToOthersIsTightenedAndStillUsed) {
    Config c = example_config();
    c["api_token"] = "bearer-kept";
    save_config(c, cfg_path());
    fs::path key = app_data_dir() / SECRET_KEY_FILE;
    const std::string key_bytes = *read_file(key);
    for (fs::perms open : {fs::perms::group_read | fs::perms::others_read, fs::perms::others_write}) {
        fs::permissions(key, open, fs::perm_options::add);
        EXPECT_EQ(load_config(cfg_path())["api_token"], "bearer-kept");
        EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(*read_file(key), key_bytes);
    }
}
#endif

TEST_F(ConfigFile, PlainSecretsFromAnOlderFileAreUsedThenProtected) {
    write_raw(R"({"api_token": " plain-bearer ", "guild_id": 3, "token": "kx_oldtoken"})");
    Config c = load_config(cfg_path());
    EXPECT_EQ(c["api_token"], "plain-bearer");
    EXPECT_EQ(c["token"], "kx_oldtoken");
    save_config(c, cfg_path());
    std::string text = read_raw();
    EXPECT_EQ(text.find("plain-bearer"), std::string::npos);
    EXPECT_EQ(text.find("kx_oldtoken"), std::string::npos);
    EXPECT_EQ(load_config(cfg_path())["api_token"], "plain-bearer");
}

// A secret that cannot be opened loads as an empty string instead of failing the whole load, so
// the user can log in again.
TEST_F(ConfigFile, ProtectedValueThatCannotBeOpenedLoadsEmpty) {
    Config c = example_config();
    c["api_token"] = "bearer-x";
    c["payload_key"] = "key-x";
    save_config(c, cfg_path());
    const std::string saved = read_raw();

    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    std::vector<Case> cases = {
#ifndef _WIN32
        {"key file lost", [&] { fs::remove(app_data_dir() / SECRET_KEY_FILE); }},
        {"another key", [&] { write_file_atomic(app_data_dir() / SECRET_KEY_FILE, std::string(32, 'k')); }},
        {"short key file", [&] { write_file_atomic(app_data_dir() / SECRET_KEY_FILE, "short"); }},
#endif
        {"damaged text",
         [&] {
             Config raw = Config::parse(saved);
             std::string v = raw["api_token"];
             // The middle character is set to 'A', or to 'B' when it already was 'A', so the text
             // changes in every case.
             v[v.size() / 2] = v[v.size() / 2] == 'A' ? 'B' : 'A';
             raw["api_token"] = v;
             // The marker makes the value look protected while the text after it is not base64.
             raw["payload_key"] = std::string(SECRET_MARKER) + "!!not base64!!";
             write_raw(raw.dump());
         }},
    };
    for (const auto& cs : cases) {
        // Each case starts again from the good saved bytes; the key cases leave a different or
        // missing key, which the next save has to cope with.
        write_raw(saved);
        cs.spoil();
        Config back = load_config(cfg_path());
        EXPECT_EQ(back["api_token"], "") << cs.name;
        EXPECT_EQ(back["payload_key"], "") << cs.name;
        // The user logs in again: the next save works and opens again.
        back["api_token"] = "fresh";
        // The save after the failed load must still work, since secrets are protected again with
        // whatever key exists now.
        save_config(back, cfg_path());
        EXPECT_EQ(load_config(cfg_path())["api_token"], "fresh") << cs.name;
    }
}

// Six writers each save fifteen times while a reader loads without pause; any exception in the
// reader counts as a torn read.
TEST_F(ConfigFile, ConcurrentSavesNeverInterleave) {
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    save_config(example_config(), cfg_path());
    std::thread reader([&] {
        while (!done) {
            try {
                load_config(cfg_path());
            } catch (const std::exception&) {
                ++bad_reads;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t) {
        writers.emplace_back([&, t] {
            Config c = example_config();
            for (int i = 0; i < 15; ++i) {
                // Each writer's name has its own length, 7 + 200·(t+1) characters, and goes with
                // its own token, so a file mixed from two saves would be caught.
                c["user_name"] = "writer" + std::to_string(t) + std::string(200 * (t + 1), 'x');
                c["api_token"] = "tok" + std::to_string(t);
                save_config(c, cfg_path());
            }
        });
    }
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
    Config last = load_config(cfg_path());
    std::string name = last["user_name"];
    ASSERT_EQ(name.rfind("writer", 0), 0u);
    // The digit after "writer" tells which writer saved last; for t = 2 the name must be 607
    // characters and the token "tok2".
    int t = name[6] - '0';
    EXPECT_EQ(last["api_token"], "tok" + std::to_string(t));
    EXPECT_EQ(name.size(), 7 + 200u * (t + 1));
    // Only config.json may be left in its folder after all the saves.
    size_t files = 0;
    for (auto& e : fs::directory_iterator(cfg_path().parent_path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);  // no temporary file left behind
}

TEST_F(ConfigFile, ValidateConfigMessages) {
    const std::string wow = path_text(home.path());
    const std::string gone = path_text(home.path() / "no_such_folder");
    // Builds a stored config whose wow_path is an existing folder, so the checks after the folder
    // check can be reached.
    auto with_wow = [&](std::string body) {
        return R"({"wow_path": )" + json(wow).dump() + (body.empty() ? "" : ", " + body) + "}";
    };
    // The cases follow the checks in order: address, folder, folder existence, then login. An
    // api_token with a guild passes; the same token with guild 0 asks for a guild even when a kx_
    // token is also set.
    std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"base_url": ""})", "The Site URL is required."},
        {R"({"wow_path": ""})", "The WoW _retail_ folder is required."},
        {R"({"wow_path": )" + json(gone).dump() + "}", "The WoW _retail_ folder does not exist: " + gone},
        {with_wow(R"("api_token": "t", "guild_id": 4)"), ""},
        {with_wow(R"("api_token": "t", "guild_id": 0, "token": "kx_abc")"),
         "Choose a guild after logging in."},
        {with_wow(""), "Log in (email/password) or use a legacy kx_\u2026 token."},
        {with_wow(R"("token": "abc")"),
         "Invalid token: log in as a user or use a kx_\u2026 secret (not the whole /api/v1/kx/roster/\u2026 "
         "URL)."},
        {with_wow(R"("token": "kx_abc")"), ""},
    };
    for (const auto& [stored, want] : cases) {
        const Settings s = settings_from_json(Config::parse(stored));
        // The second argument is the text expected when validate_settings throws nothing, which
        // the passing cases rely on.
        EXPECT_EQ(error_of([&] { validate_settings(s); }, ""), want) << stored;
    }
}

TEST(Session, UsesUserAuth) {
    // User auth needs a non-blank api_token and a positive guild_id after normalisation; a numeric
    // string such as "5" counts.
    std::vector<std::pair<const char*, bool>> cases = {
        {R"({"api_token": "t", "guild_id": 5})", true},
        {R"({"api_token": "t", "guild_id": "5"})", true},
        {R"({"api_token": "  ", "guild_id": 5})", false},
        {R"({"api_token": "t", "guild_id": 0})", false},
        {R"({"api_token": "t", "guild_id": "x"})", false},
        {R"({"api_token": "t", "guild_id": -2})", false},
        {R"({"guild_id": 5})", false},
    };
    for (const auto& [c, want] : cases)
        EXPECT_EQ(uses_user_auth(settings_from_json(Config::parse(c))), want) << c;
}

TEST(Session, LoginChoosesTheFirstGuildWhenNoneIsSet) {
    Settings c;
    c.payload_key = "oldkey";
    // The answer's first guild id is the string "44", and linked is 1, so both are converted; the
    // Settings start with guild_id 0, so the first guild is chosen.
    json answer = json::parse(R"({
        "token": "tok1", "user": {"name": "Ann", "email": "ann@x.example"},
        "bnet": {"battle_tag": "Ann#1", "linked": 1},
        "guilds": [{"id": "44", "name": "Alpha", "realm": "Silvermoon", "is_officer": true},
                   {"id": 45, "name": "Beta", "realm": "Draenor"}]})");
    apply_session_from_login(c, answer);
    EXPECT_EQ(c.api_token, "tok1");
    // The login answer carries no payload_key, and the old one is kept.
    EXPECT_EQ(c.payload_key, "oldkey");
    EXPECT_EQ(c.user_name, "Ann");
    EXPECT_EQ(c.email, "ann@x.example");
    EXPECT_EQ(c.battle_tag, "Ann#1");
    EXPECT_EQ(c.bnet_linked, true);
    EXPECT_EQ(c.guild_id, 44);
    EXPECT_EQ(c.is_officer, true);
    EXPECT_EQ(c.expected_guild, "Alpha");
    EXPECT_EQ(c.expected_realm, "Silvermoon");
    EXPECT_EQ(c.guilds.size(), 2u);
}

TEST(Session, ProfileRefreshKeepsOrUpdatesTheChosenGuild) {
    auto base = [] {
        Settings c;
        c.api_token = "tok";
        c.user_name = "Old";
        c.battle_tag = "Old#9";
        c.bnet_linked = true;
        c.guild_id = 45;
        c.is_officer = true;
        c.expected_guild = "Beta";
        c.expected_realm = "Draenor";
        return c;
    };
    // The chosen guild left the list: the choice stays as it was.
    Settings gone = base();
    // "user" is null and there is no "bnet", so the name and battle tag stay as they were while
    // bnet_linked becomes false; guild 45 is not in the list, so the choice and the officer flag
    // stay too.
    apply_session_from_login(gone, json::parse(R"({"user": null, "guilds": [{"id": 44, "name": "Alpha"}]})"));
    EXPECT_EQ(gone.api_token, "tok");
    EXPECT_EQ(gone.user_name, "Old");
    EXPECT_EQ(gone.battle_tag, "Old#9");
    EXPECT_EQ(gone.bnet_linked, false);
    EXPECT_EQ(gone.guild_id, 45);
    EXPECT_EQ(gone.is_officer, true);
    EXPECT_EQ(gone.expected_guild, "Beta");
    EXPECT_EQ(gone.guilds.size(), 1u);

    // Still there: the officer flag follows the site, empty names keep the old ones.
    Settings kept = base();
    // The non-object "junk" entry does not stop the search for id "45"; the empty name keeps
    // "Beta" while the realm and officer flag take the site's values.
    apply_session_from_login(kept,
                             json::parse(R"({"guilds": ["junk", {"id": "45", "name": "", "realm": "Argent",
                                                     "is_officer": false}]})"));
    EXPECT_EQ(kept.guild_id, 45);
    EXPECT_EQ(kept.is_officer, false);
    EXPECT_EQ(kept.expected_guild, "Beta");
    EXPECT_EQ(kept.expected_realm, "Argent");

    // An answer without guilds empties the list and keeps the choice.
    Settings none = base();
    // A guilds value that is not an array empties the stored list but keeps the chosen guild_id.
    apply_session_from_login(none, json::parse(R"({"guilds": "junk"})"));
    EXPECT_EQ(none.guilds, Config::array());
    EXPECT_EQ(none.guild_id, 45);
}

TEST(Session, ClearSessionKeepsEverythingElse) {
    Settings c;
    c.api_token = "t";
    c.payload_key = "k";
    c.user_name = "u";
    c.battle_tag = "b#1";
    c.bnet_linked = true;
    c.guilds = Config::parse(R"([{"id": 1}])");
    c.guild_id = 1;
    c.is_officer = true;
    c.email = "e@x.example";
    c.token = "kx_t";
    c.expected_guild = "G";
    // Only email, the legacy token and expected_guild survive the clear; every other session field
    // returns to its default.
    Settings want;
    want.email = "e@x.example";
    want.token = "kx_t";
    want.expected_guild = "G";
    EXPECT_EQ(clear_session(c), want);
}
