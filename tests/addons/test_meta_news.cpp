// Meta and news downloads: hash and stamp rules, statuses, steps, saves.
#include <gtest/gtest.h>

#include <functional>

#include "core/addons/class_meta.hpp"
#include "core/addons/news.hpp"
#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "core/config/paths.hpp"
#include "i18n/i18n.hpp"
#include "site_fixture.hpp"

using namespace kx;
using namespace kxtest;

namespace {

const char* META = "/api/v1/companion/meta";
const char* NEWS = "/api/v1/companion/news";

// Body returned by the meta endpoint. It defines ns.DB and a generated stamp, which the sync
// compares with the stamp on disk.
std::string meta_lua(const std::string& stamp) {
    return "local ADDON, ns = ...\nns.DB = {}\nns.META = { generated = \"" + stamp + "\" }";
}

class DataSync : public SiteTest {
protected:
    // Every test starts with a session token, so meta and news requests go out unless a test
    // clears it.
    void SetUp() override {
        SiteTest::SetUp();
        cfg.api_token = "sess-tok";
        steps.clear();
    }
    // Records each step report as lane/key/state/detail, for example pull/meta/ok/S1, so a whole
    // sequence can be compared as strings.
    StepFn stepper() {
        return [this](Lane lane, const std::string& step_key, StepState state, const std::string& detail) {
            steps.push_back(std::string(lane_name(lane)) + "/" + step_key + "/" + step_state_name(state) +
                            "/" + detail);
        };
    }
    // Runs the sync with the fixture's logger, stepper and config path and returns the exit code.
    // The cases below expect 0 for ok and skips, and 1 for failures.
    int meta(bool force = false) {
        return exit_code(sync_class_meta(cfg, {logger(), stepper()}, force, cfg_path));
    }
    int news(bool force = false) { return exit_code(sync_news(cfg, {logger(), stepper()}, force, cfg_path)); }
    // An empty hash leaves out X-Meta-Hash, which is the case where every run writes. The stamp
    // header is always set, and the season header only when one is given.
    Answer meta_answer(const std::string& stamp, const std::string& hash, const std::string& season = "") {
        Answer a{200, meta_lua(stamp), {}, true};
        if (!hash.empty()) a.headers["X-Meta-Hash"] = hash;
        a.headers["X-Meta-Generated"] = stamp;
        if (!season.empty()) a.headers["X-Meta-Season"] = season;
        return a;
    }
    fs::path addon_file() const { return root / "KorvaneClassTool" / "Data" / "MarletData.lua"; }
    fs::path data_file() const { return root / "KorvaneClassTool_Data" / "MarletData.lua"; }
    std::vector<std::string> steps;
};

}  // namespace

// BuildFlags.lua starts with BUILD_HAS_META = false, and a successful sync flips it to true. Both
// data files get the body plus a trailing newline, the hash is kept in cfg and saved to cfg_path,
// and season S1 becomes the step's detail.
TEST_F(DataSync, MetaWritesBothFilesSetsTheFlagAndSavesTheHash) {
    write_text(root / "KorvaneClassTool" / "BuildFlags.lua",
               "local ADDON, ns = ...\nns.BUILD_HAS_META = false\n");
    serve(META, meta_answer("2025-03-01T00:00:00Z", "h1", "S1"));
    ASSERT_EQ(meta(), 0);
    EXPECT_EQ(read_text(addon_file()), meta_lua("2025-03-01T00:00:00Z") + "\n");
    EXPECT_EQ(read_text(data_file()), meta_lua("2025-03-01T00:00:00Z") + "\n");
    EXPECT_EQ(read_text(root / "KorvaneClassTool" / "BuildFlags.lua"),
              "local ADDON, ns = ...\nns.BUILD_HAS_META = true\n");
    EXPECT_EQ(cfg.last_meta_hash, "h1");
    EXPECT_EQ(load_settings(cfg_path).last_meta_hash, "h1");
    EXPECT_TRUE(logged("Meta updated (S1) → " + path_text(addon_file())));
    EXPECT_EQ(steps, (std::vector<std::string>{"pull/meta/run/", "pull/meta/ok/S1"}));
    // The meta request sends the session token as a bearer header.
    EXPECT_EQ(auth.back(), "Bearer sess-tok");
}

// Walks through the write decision: the same hash with current files skips; a missing data file or
// a stub addon file refreshes; a newer stamp rewrites; force rewrites; and no hash header always
// writes.
TEST_F(DataSync, MetaHashAndStampRules) {
    const std::string t1 = "2025-03-01T00:00:00Z", t2 = "2025-03-02T00:00:00Z";
    serve(META, meta_answer(t1, "h1"));
    ASSERT_EQ(meta(), 0);

    // Same hash, data on disk as new as the site's: nothing written.
    write_text(addon_file(), "untouched " + meta_lua(t1));
    steps.clear();
    lines.clear();
    // The addon file differs from the served body but carries the same stamp t1, so with h1
    // unchanged nothing is written.
    ASSERT_EQ(meta(), 0);
    EXPECT_TRUE(logged("Meta unchanged (same hash) — skipped."));
    EXPECT_EQ(steps.back(), "pull/meta/skip/hash");
    EXPECT_EQ(read_text(addon_file()), "untouched " + meta_lua(t1));

    // Same hash, but the data folder's file gone and the addon's a stub: refreshed.
    fs::remove(data_file());
    write_text(addon_file(), meta_lua("free"));
    steps.clear();
    ASSERT_EQ(meta(), 0);
    // The detail refresh marks a rewrite under an unchanged hash.
    EXPECT_EQ(steps.back(), "pull/meta/ok/refresh");
    EXPECT_EQ(read_text(data_file()), meta_lua(t1) + "\n");
    EXPECT_EQ(read_text(addon_file()), meta_lua(t1) + "\n");

    // Same hash, the site's stamp newer than the one on disk: rewritten, season named.
    serve(META, meta_answer(t2, "h1", "TWW S2"));
    steps.clear();
    // t2 is one day after the t1 on disk, so the newer stamp wins even though the hash is the
    // same.
    ASSERT_EQ(meta(), 0);
    EXPECT_EQ(steps.back(), "pull/meta/ok/TWW S2");
    EXPECT_EQ(read_text(data_file()), meta_lua(t2) + "\n");

    // force rewrites even with everything current.
    steps.clear();
    ASSERT_EQ(meta(true), 0);
    EXPECT_EQ(steps.back(), "pull/meta/ok/TWW S2");

    // No hash header: every run writes, last_meta_hash stays.
    serve(META, meta_answer(t2, ""));
    write_text(data_file(), "x" + meta_lua(t2));
    steps.clear();
    ASSERT_EQ(meta(), 0);
    // With no season header, the detail is ok.
    EXPECT_EQ(steps.back(), "pull/meta/ok/ok");
    EXPECT_EQ(read_text(data_file()), meta_lua(t2) + "\n");
    // A response without a hash has nothing to store, so h1 remains.
    EXPECT_EQ(cfg.last_meta_hash, "h1");
}

TEST_F(DataSync, MetaAndNewsStatusesAndSkips) {
    struct Case {
        std::string lane;  // "meta" or "news"
        const char* what;
        Answer answer;
        int rc;
        std::string step, line;  // step = status/detail
    } cases[] = {
        {"meta",
         "404",
         {404, "{}", {}, false},
         0,
         "skip/none",
         "Meta: the site has no current snapshot — skipped."},
        {"meta",
         "500",
         {500, R"({"message":"boom"})", {}, true},
         1,
         "err/HTTP 500",
         "Meta: the site answered 500 — boom"},
        {"meta",
         "no ns.DB",
         {200, "return {}", {}, true},
         1,
         "err/lua",
         "Meta: the answer is not valid Lua data (ns.DB missing)."},
        {"news", "404", {404, "{}", {}, false}, 0, "skip/none", "News: the site has none — skipped."},
        {"news",
         "503",
         {503, "<!DOCTYPE html><p>x</p>", {}, false},
         1,
         "err/HTTP 503",
         "News: the site answered 503 — The server answered with a web page (HTTP 503) instead of data. "
         "Usually the site does not offer Korvane’s API yet, or the site address is wrong."},
        {"news",
         "no ns.DB",
         {200, "return {}", {}, true},
         1,
         "err/lua",
         "News: the answer is not valid Lua data (ns.DB missing)."},
    };
    // Each case checks the exit code, the final step, the logged line, and that no file was
    // written.
    for (const auto& c : cases) {
        bool is_news = c.lane == "news";
        serve(is_news ? NEWS : META, c.answer);
        steps.clear();
        lines.clear();
        EXPECT_EQ(is_news ? news() : meta(), c.rc) << c.lane << " " << c.what;
        EXPECT_EQ(steps.back(), "pull/" + c.lane + "/" + c.step) << c.lane << " " << c.what;
        EXPECT_TRUE(logged(c.line)) << c.lane << " " << c.what << "\n" << all_lines();
        EXPECT_FALSE(fs::exists(is_news ? news_lua_path(cfg) : addon_file())) << c.lane << " " << c.what;
    }
    // Without a session or a game folder nothing is asked of the site.
    size_t before = hit_paths().size();
    Settings saved = cfg;
    // A token of one space counts as no session.
    cfg.api_token = " ";
    steps.clear();
    EXPECT_EQ(meta(), 0);
    EXPECT_EQ(news(), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"pull/meta/skip/login", "pull/news/skip/login"}));
    cfg = saved;
    // A game folder that does not exist skips both lanes.
    cfg.wow_path = path_text(base / "nope");
    steps.clear();
    EXPECT_EQ(meta(), 0);
    EXPECT_EQ(news(), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"pull/meta/skip/wow", "pull/news/skip/wow"}));
    // Neither the blank token nor the missing folder let any request reach the site.
    EXPECT_EQ(hit_paths().size(), before);
}

// With Italian chosen the lines are Italian, and the status, the site's
// error and the data file's path are filled into them.
TEST_F(DataSync, LinesFollowTheChosenLanguage) {
    i18n::set_language("it");
    struct BackToEnglish {
        ~BackToEnglish() { i18n::set_language("en"); }
    } back;
    struct Case {
        bool news;
        Answer answer;
        std::string line;
    };
    // The last two news cases serve the same hashed body. The first writes and stores n9, and the
    // second then sees n9 stored and skips, so their order matters.
    const std::vector<Case> cases = {
        {false, {404, "{}", {}, false}, "Meta: nessuno snapshot corrente sul sito — saltato."},
        {false, {500, R"({"message":"boom"})", {}, true}, "Meta: il sito ha risposto 500 — boom"},
        {false,
         {200, "return {}", {}, true},
         "Meta: la risposta non contiene dati Lua validi (manca ns.DB)."},
        {true, {404, "{}", {}, false}, "News: nessuna notizia sul sito — saltato."},
        {true, {200, "ns.DB = {}", {{"X-News-Hash", "n9"}}, true}, "News aggiornate → "},
        {true, {200, "ns.DB = {}", {{"X-News-Hash", "n9"}}, true}, "News invariate (stesso hash) — saltate."},
    };
    for (const auto& c : cases) {
        serve(c.news ? NEWS : META, c.answer);
        lines.clear();
        c.news ? news() : meta();
        // The updated line ends with the news file's path, so the path is appended to the expected
        // text.
        const std::string want = c.line.ends_with("→ ") ? c.line + path_text(news_lua_path(cfg)) : c.line;
        EXPECT_TRUE(logged(want)) << want << "\n" << all_lines();
    }
    serve(META, meta_answer("2025-03-01T00:00:00Z", "h7", "S7"));
    lines.clear();
    meta();
    EXPECT_TRUE(logged("Meta aggiornato (S7) → " + path_text(addon_file()))) << all_lines();
}

// The stored hash alone decides the skip. Deleting the file does not cause a rewrite, and only
// force writes it again.
TEST_F(DataSync, NewsHashSkipsEvenWhenTheFileIsMissing) {
    Answer a{200, "ns.DB = { items = {} }", {{"X-News-Hash", "n1"}}, true};
    serve(NEWS, a);
    ASSERT_EQ(news(), 0);
    EXPECT_EQ(read_text(news_lua_path(cfg)), "ns.DB = { items = {} }\n");
    EXPECT_EQ(cfg.last_news_hash, "n1");
    EXPECT_EQ(load_settings(cfg_path).last_news_hash, "n1");
    EXPECT_TRUE(logged("News updated → " + path_text(news_lua_path(cfg))));
    EXPECT_EQ(steps.back(), "pull/news/ok/");

    fs::remove(news_lua_path(cfg));
    steps.clear();
    ASSERT_EQ(news(), 0);
    EXPECT_EQ(steps.back(), "pull/news/skip/hash");
    EXPECT_TRUE(logged("News unchanged (same hash) — skipped."));
    EXPECT_FALSE(fs::exists(news_lua_path(cfg)));

    ASSERT_EQ(news(true), 0);
    EXPECT_TRUE(fs::exists(news_lua_path(cfg)));

    // No hash header: written every run, the stored hash kept.
    serve(NEWS, Answer{200, "ns.DB = 2\n", {}, true});
    ASSERT_EQ(news(), 0);
    EXPECT_EQ(read_text(news_lua_path(cfg)), "ns.DB = 2\n");
    EXPECT_EQ(cfg.last_news_hash, "n1");
}

// A config path under a regular file cannot be created, yet the sync still returns ok, keeps the
// hash in memory, and writes the news file.
TEST_F(DataSync, UnsavableConfigurationIsIgnored) {
    write_text(base / "blocker", "a file where a folder should be");
    serve(NEWS, Answer{200, "ns.DB = 1", {{"X-News-Hash", "n9"}}, true});
    EXPECT_EQ(sync_news(cfg, logger(), false, base / "blocker" / "config.json"), Result::ok);
    EXPECT_EQ(cfg.last_news_hash, "n9");
    EXPECT_TRUE(fs::exists(news_lua_path(cfg)));
}

TEST_F(DataSync, EmptyConfigPathKeepsTheHashInMemoryOnly) {
    // A caller that saves its own config.json passes an empty path: neither
    // the default configuration nor any other file may be written.
    fs::path dflt = default_config_path();
    // Snapshot of the default configuration file, used to prove it is left untouched.
    auto before = kx::read_file(dflt);
    serve(META, meta_answer("2025-03-01T00:00:00Z", "m7"));
    serve(NEWS, Answer{200, "ns.DB = 1", {{"X-News-Hash", "n7"}}, true});
    struct Case {
        const char* key;
        // A pointer to member lets one loop check each lane's hash field on cfg.
        std::string Settings::*member;
        std::function<Result()> run;
        const char* hash;
    } cases[] = {
        {"last_meta_hash", &Settings::last_meta_hash,
         [&] { return sync_class_meta(cfg, logger(), false, fs::path()); }, "m7"},
        {"last_news_hash", &Settings::last_news_hash,
         [&] { return sync_news(cfg, logger(), false, fs::path()); }, "n7"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.run(), Result::ok) << c.key;
        EXPECT_EQ(cfg.*c.member, c.hash) << c.key;
    }
    EXPECT_FALSE(fs::exists(cfg_path));
    EXPECT_EQ(kx::read_file(dflt), before);
}
