// Pull against the stand-in site program.
#include <gtest/gtest.h>

#include "core/flows/pull.hpp"
#include "core/net/testing.hpp"
#include "i18n/i18n.hpp"
#include "roster_site_fixture.hpp"
#include "support/loopback_server.hpp"

#include <algorithm>
#include <map>

using namespace kx;
using namespace kx::test;

// The data file must equal a second, direct GET of the same address. With no carriage return in
// the body, the comparison also shows that line endings were left alone.
TEST_F(RosterSite, PullWritesTheSiteBodyByteForByte) {
    start();
    session();
    cfg.is_officer = false;
    ASSERT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {rec.log(), rec.step()})), 0) << rec.joined();
    Response direct = request("GET", api_url(cfg, "lua"), demo::SESSION_TOKEN, {.settings = &cfg});
    EXPECT_EQ(read_text(data_path()), direct.body);
    EXPECT_EQ(direct.body.find('\r'), std::string::npos);
    // The response's etag is saved to .kx_etag in the configuration folder.
    EXPECT_EQ(read_text(cfg_dir / ".kx_etag"), direct.header("etag"));
    EXPECT_EQ(cfg.is_officer, true) << "x-is-officer 1 turns the officer switch on";
    EXPECT_EQ(rec.lines,
              (std::vector<std::string>{
                  "Pull OK → " + path_text(data_path()) +
                      " (revision: 42, scope: user, itemLevel=15 rioScore=14 guild_dump=yes analyzer=no)",
                  "In-game: /reload to apply iLvl, score and roster."}));
    // Steps read lane/part/state/detail. The roster part runs and ends ok with its revision, and
    // the members part reports the combat summary.
    EXPECT_EQ(rec.steps, (std::vector<std::string>{
                             "pull/roster/run/", "pull/roster/ok/rev=42", "pull/members/run/",
                             "pull/members/ok/itemLevel=15 rioScore=14 guild_dump=yes analyzer=no"}));
}

// session(12) serves a different guild and realm. Both mismatches are logged first, and the data
// is still written.
TEST_F(RosterSite, PullOfAnotherGuildWarnsAndStillWrites) {
    start();
    session(12);
    cfg.is_officer = true;
    ASSERT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {rec.log(), rec.step()})), 0);
    EXPECT_EQ(rec.lines.at(0),
              "WARNING: Guild mismatch: the config expects 'Alpha' (expected_guild), the data says 'Beta'");
    EXPECT_EQ(
        rec.lines.at(1),
        "WARNING: Realm mismatch: the config expects 'Silvermoon' (expected_realm), the data says 'Draenor'");
    EXPECT_EQ(rec.lines.back(), "Data written to the addon. It applies at your next in-game login.");
    // The officer switch follows the site's answer, and here it is turned off.
    EXPECT_EQ(cfg.is_officer, false);
    EXPECT_NE(read_text(data_path()).find("guild = \"Beta\""), std::string::npos);
}

TEST_F(RosterSite, PullSpeaksTheChosenLanguageWithItsValuesFilledIn) {
    struct Row {
        const char* lang;
        std::string warning, last;
    };
    const std::vector<Row> rows = {
        {"it",
         "ATTENZIONE: Gilda diversa: la configurazione prevede 'Alpha' (expected_guild), i dati indicano "
         "'Beta'",
         "Dati scritti nell’addon. Verranno applicati al prossimo accesso in gioco."},
        {"de",
         "WARNUNG: Gilde stimmt nicht überein: Die Konfiguration erwartet 'Alpha' (expected_guild), die "
         "Daten "
         "nennen 'Beta'",
         "Daten ins Addon geschrieben. Sie gelten ab dem nächsten Einloggen im Spiel."},
        {"fr",
         "ATTENTION\u00A0: Guilde différente\u00A0: la configuration attend 'Alpha' (expected_guild), les "
         "données "
         "indiquent 'Beta'",
         "Données écrites dans l’addon. Elles s’appliquent à votre prochaine connexion en jeu."},
    };
    // Restores English when the test ends, even after a failed ASSERT, so later tests read English
    // text.
    struct English {
        ~English() { i18n::set_language("en"); }
    } english;
    start();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lang);
        i18n::set_language(r.lang);
        // The session is set again for each language. Each pull logs the mismatch warning first
        // and the written line last, translated, with Alpha and Beta filled in.
        session(12);
        Recorder said;
        ASSERT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {said.log(), said.step()})), 0);
        EXPECT_EQ(said.lines.at(0), r.warning);
        EXPECT_EQ(said.lines.back(), r.last);
    }
}

TEST_F(RosterSite, PullFailures) {
    start();
    session();
    write_text(data_path(), "old data");
    cfg.api_token = "expired-token";
    // The expired token gives exit code 401 and a single log line. The members step fails with the
    // same status without a run step, and the old data file is kept.
    EXPECT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {rec.log(), rec.step()})), 401);
    EXPECT_EQ(rec.lines, std::vector<std::string>{"Pull failed (site answered 401): Unauthenticated."});
    EXPECT_EQ(rec.steps, (std::vector<std::string>{"pull/roster/run/", "pull/roster/err/HTTP 401",
                                                   "pull/members/err/HTTP 401"}));
    EXPECT_EQ(read_text(data_path()), "old data");

    Recorder unreachable;
    // An unused local port leaves nothing to connect to. The pull gives exit code 1 and one Pull
    // failed line, and the members step ends with err/net.
    cfg.base_url = "http://127.0.0.1:" + std::to_string(kx::testing::unused_port());
    EXPECT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {unreachable.log(), unreachable.step()})), 1);
    ASSERT_EQ(unreachable.lines.size(), 1u);
    EXPECT_TRUE(unreachable.has_line_starting("Pull failed: ")) << unreachable.joined();
    EXPECT_EQ(unreachable.steps.back(), "pull/members/err/net");
    EXPECT_EQ(read_text(data_path()), "old data");
}

TEST_F(RosterSite, LegacyTokenPullUsesTheTokenPathAndRedactsIt) {
    start();
    legacy();
    // With a legacy token, the token itself is part of the roster path, and the format is asked
    // for in the query.
    EXPECT_EQ(api_url(cfg), site->base_url() + "/api/v1/kx/roster/" + demo::LEGACY_TOKEN + "?format=lua");
    ASSERT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {rec.log(), rec.step()})), 0) << rec.joined();
    EXPECT_TRUE(rec.has_line_starting("Pull OK → ")) << rec.joined();
    EXPECT_NE(rec.lines[0].find("scope: guild"), std::string::npos);
    // The written file carries revision 42, which local_data_revision reads back.
    EXPECT_EQ(local_data_revision(cfg), 42);

    Recorder bad;
    // The wrong token begins with the real one, so any echo of it in the log would also contain
    // the real token; no line may.
    cfg.token = std::string(demo::LEGACY_TOKEN) + "x";
    EXPECT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {bad.log(), bad.step()})), 401);
    for (const auto& l : bad.lines) EXPECT_EQ(l.find(demo::LEGACY_TOKEN), std::string::npos) << l;
}

namespace {

// Every file and folder of the game and configuration folders.
std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> snapshot(
    const fs::path& game, const fs::path& config) {
    return {kx::testing::tree_of(game), kx::testing::tree_of(config)};
}

// The time-out names the configured site; the case adds it once started.
const std::string TIMEOUT_SENTENCE = "Connection to the site timed out. Check the address (";

}  // namespace

// Each hostile mode is started in turn against the same game and configuration folders, which hold
// an old data file and a saved-variables file. A refused pull must leave both trees exactly as
// they were.
TEST_F(RosterSite, HostileSitesEndThePullAndTouchNothing) {
    struct Case {
        const char* mode;
        int status;
        std::string line_start;
        // A 48 MiB stream may outlast the short deadline on a slow or loaded
        // machine (wine's sockets): ended by time, it is refused as well.
        bool may_time_out = false;
    };
    const std::vector<Case> cases = {
        {"drip", 1, "Pull failed: " + TIMEOUT_SENTENCE},
        {"endless", 1, "Pull failed: The site’s answer is too large (over 48 MiB); the download was stopped.",
         true},
        {"liar", 1, "Pull failed: The site’s answer is too large (over 48 MiB); the download was stopped.",
         true},
        {"short", 1, "Pull failed: Could not connect to the site ("},
        {"redirect", 1, "Pull failed: The site redirected this request more than 10 times"},
        {"echo", 1, "Pull failed (site answered 500)"},
        {"error500", 1, "Pull failed (site answered 500)"},
    };
    write_text(data_path(), "old data");
    put_sv("ACC", "KorvaneGuildToolDB = {}\n");
    // Short deadlines here, so a site that never finishes is given up on quickly.
    kx::net_testing::set_deadline_cap(2);
    // Uncap resets the deadline cap when the test ends, even after a failed ASSERT.
    struct Uncap {
        ~Uncap() { kx::net_testing::set_deadline_cap(0); }
    } uncap;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        start({std::string("hostile=") + c.mode});
        session();
        const auto before = snapshot(wow, cfg_dir);
        Recorder out;
        EXPECT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, {out.log(), out.step()})), c.status) << out.joined();
        ASSERT_FALSE(out.lines.empty());
        // For modes that may time out, a time-out line is accepted in place of the expected one,
        // and the prefix check is skipped.
        const bool timed_out =
            c.may_time_out && out.lines.front().rfind("Pull failed: " + TIMEOUT_SENTENCE, 0) == 0;
        if (!timed_out) {
            EXPECT_EQ(out.lines.front().rfind(c.line_start, 0), 0u) << out.joined();
        }
        // The drip time-out line ends with the site's address and the advice text.
        if (std::string(c.mode) == "drip") {
            EXPECT_EQ(out.lines.front(),
                      c.line_start + site->base_url() + "), the network, VPN or firewall, then try again.");
        }
        // The session token must never reach the log.
        EXPECT_EQ(out.joined().find(demo::SESSION_TOKEN), std::string::npos) << out.joined();
        EXPECT_EQ(snapshot(wow, cfg_dir), before);
        // Stops this site so the next mode starts a fresh one.
        site.reset();
    }
}

// The class tool and the news addon, whose data the whole pull refreshes.
static void install_data_addons(const fs::path& wow) {
    // Writes a .toc file for each of the two addons so the pull finds them installed.
    const fs::path addons = wow / "Interface" / "AddOns";
    write_text(addons / "KorvaneClassTool" / "KorvaneClassTool.toc", "## Version: 1.0\n");
    write_text(addons / "KorvaneNews" / "KorvaneNews.toc", "## Version: 1.0\n");
}

// The whole pull of the window's Pull button and `korvane pull`.
TEST_F(RosterSite, WholePullSkipsThePushLaneThenRefreshesMetaAndNews) {
    start();
    session();
    install_data_addons(wow);
    const fs::path cfg_path = cfg_dir / "config.json";
    // cmd_pull_all takes the settings file path, so the settings are saved there first.
    save_settings(cfg, cfg_path);
    ASSERT_EQ(cmd_pull_all(cfg, cfg_path, {rec.log(), rec.step()}), Result::ok) << rec.joined();
    // Every part of the push lane is skipped, with the reason pull.
    EXPECT_EQ(lane("push/"), (std::vector<std::string>{"push/events/skip/pull", "push/roster/skip/pull",
                                                       "push/members/skip/pull"}));
    EXPECT_EQ(lane("pull/roster/").back(), "pull/roster/ok/rev=42");
    // Meta and news come after the roster, and each ends in a final state.
    const auto first_meta = std::find_if(rec.steps.begin(), rec.steps.end(),
                                         [](const std::string& s) { return s.rfind("pull/meta/", 0) == 0; });
    const auto last_roster = std::find(rec.steps.begin(), rec.steps.end(), "pull/roster/ok/rev=42");
    // The first meta step must come after the roster's ok step.
    EXPECT_LT(last_roster, first_meta);
    for (const char* key : {"pull/meta/", "pull/news/"}) {
        ASSERT_FALSE(lane(key).empty()) << key;
        const std::string last = lane(key).back();
        // Each lane must end in ok or skip; a run or err step last would fail the check.
        EXPECT_TRUE(last.find("/ok/") != std::string::npos || last.find("/skip/") != std::string::npos)
            << last << "\n"
            << rec.joined();
    }
}

TEST_F(RosterSite, WholePullKeepsTheRosterResultWhateverMetaAndNewsDo) {
    start();
    session();
    install_data_addons(wow);
    const fs::path cfg_path = cfg_dir / "config.json";

    // The site refuses the session: meta and news are not asked for.
    Recorder expired;
    // An expired token ends the whole pull with session_expired, and no meta or news step is
    // recorded.
    cfg.api_token = "expired-token";
    EXPECT_EQ(cmd_pull_all(cfg, cfg_path, {expired.log(), expired.step()}), Result::session_expired);
    for (const auto& s : expired.steps) {
        EXPECT_NE(s.rfind("pull/meta/", 0), 0u) << s;
        EXPECT_NE(s.rfind("pull/news/", 0), 0u) << s;
    }

    // The site is gone: the roster fails, meta and news fail on their own
    // steps with a log line each, and nothing is thrown.
    session();
    // Pointed at an unused port, every part fails. The result is failed, meta and news each record
    // an err step and log a refresh-failed line, and no exception escapes.
    cfg.base_url = "http://127.0.0.1:" + std::to_string(kx::testing::unused_port());
    Recorder gone;
    Result result = Result::ok;
    ASSERT_NO_THROW(result = cmd_pull_all(cfg, cfg_path, {gone.log(), gone.step()}));
    EXPECT_EQ(result, Result::failed);
    for (const char* key : {"meta", "news"}) {
        bool failed = false;
        for (const auto& s : gone.steps)
            failed = failed || s.rfind(std::string("pull/") + key + "/err/", 0) == 0;
        EXPECT_TRUE(failed) << key;
    }
    EXPECT_TRUE(gone.has_line_starting("Meta refresh failed: ")) << gone.joined();
    EXPECT_TRUE(gone.has_line_starting("News refresh failed: ")) << gone.joined();
}

// The Settings page saves config.json while a pull runs (here: at the pull's
// first line, before the meta and news hashes are saved). The job writes
// back only the hashes it owns, so the page's change survives the job.
TEST_F(RosterSite, WholePullKeepsWhatTheSettingsPageSavedMeanwhile) {
    start();
    session();
    install_data_addons(wow);
    const fs::path cfg_path = cfg_dir / "config.json";
    save_settings(cfg, cfg_path);
    bool saved_by_page = false;
    // On the first log line only, the callback loads config.json, sets the pull interval to 900
    // and saves it, as the Settings page would, before the job saves anything.
    const LogFn log = [&](const std::string& line) {
        rec.lines.push_back(line);
        if (saved_by_page) return;
        Settings page = load_settings(cfg_path);
        page.pull_interval_seconds = 900;
        save_settings(page, cfg_path);
        saved_by_page = true;
    };
    ASSERT_EQ(cmd_pull_all(cfg, cfg_path, {log, rec.step()}), Result::ok) << rec.joined();
    ASSERT_TRUE(saved_by_page);
    const Settings after = load_settings(cfg_path);
    // The page's 900 survives, and the hashes on disk match those the job set in memory. So the
    // job wrote its own fields without undoing the page's change.
    EXPECT_EQ(after.pull_interval_seconds, 900);
    EXPECT_FALSE(after.last_news_hash.empty()) << rec.joined();
    EXPECT_EQ(after.last_news_hash, cfg.last_news_hash);
    EXPECT_EQ(after.last_meta_hash, cfg.last_meta_hash);
}
