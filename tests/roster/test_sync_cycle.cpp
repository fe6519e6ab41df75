// The sync tick: order of the operations, the step reports and log lines,
// the timestamps of the timed refreshes, and the watch loop's interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "core/flows/sync.hpp"
#include "core/flows/sync_lock.hpp"
#include "support/expect_error.hpp"

namespace kx {
namespace {

namespace fs = std::filesystem;

const std::string BUSY = "Another Korvane sync is running — try again in a moment.";

// The message thrown by the busy-watch test under two error kinds, so only the ErrorKind can
// decide how the watch logs it.
struct TickFixture : ::testing::Test {
    // Every tick clears these. calls holds each operation in order with its arguments, steps holds
    // "lane/key/state/detail" strings, and logs holds the reporter's lines.
    std::vector<std::string> calls, steps, logs;
    // Recording::now returns this value, and the tests move it by hand between ticks.
    double clock = 100000;  // far from 0, so the first tick finds both refreshes due
    // Recording converts these with static_cast to Result. A test can therefore set a raw code
    // such as 401 and compare it with exit_code of the tick.
    int push_result = 0, pull_result = 0, bnet_result = 0;
    // meta_throws makes the meta refresh throw CompanionError("meta broke"). meta_stale is what
    // refresh_stale answers for a step that has a staleness check.
    bool meta_throws = false, meta_stale = false;
    // What staged_pushprep hands back as the staged payload; empty means nothing is staged.
    std::optional<Config> staged;
    // Returned by local_data_revision. The table row with no revision expects the ack to carry
    // "ok" instead of a number.
    std::optional<long long> revision = 42;
    std::vector<double> waits;
    // wait returns true once this many pauses are recorded, and the watch then ends. With 3, the
    // watch test sees waits {30, 30, 30} after three ticks.
    int waits_before_stop = 1;
    Settings cfg;
    // The calendar call prints this path, and the meta and news refreshes receive dir /
    // "config.json".
    fs::path dir = "/cfgdir";

    LogFn log = [this](const std::string& l) { logs.push_back(l); };
    bool probed = false;
    // A "probe" step only sets probed and leaves no entry, so steps_of can test a reporter without
    // disturbing steps. Other steps become strings such as "push/roster/skip/member".
    StepFn step = [this](Lane lane, const std::string& key, StepState st, const std::string& detail) {
        if (key == "probe") {
            probed = true;
            return;
        }
        steps.push_back(std::string(lane_name(lane)) + "/" + key + "/" + step_state_name(st) + "/" + detail);
    };

    // tick() never resets this, so the timestamps it keeps carry from one tick to the next and the
    // 900-second gating can be watched.
    SyncTimes times;
    static constexpr std::size_t META = 1;  // the class meta data's place in the refresh steps

    void SetUp() override {
        // Stops the test if REFRESH_STEPS is reordered, since checks on times.refresh.began[META]
        // would then read another step.
        ASSERT_STREQ(REFRESH_STEPS[META].key, "meta");
        // "tok-secret" is what LogLinesHideTheBearerToken expects to see masked as "***".
        cfg.api_token = "tok-secret";
        cfg.bnet_linked = true;
        // Starting as a member sends each tick down the pull-only roster branch unless a test
        // makes cfg an officer.
        cfg.is_officer = false;
        cfg.last_push_ack_hash = "";
    }

    // Records each operation the tick calls, with what the fixture's fields say.
    struct Recording : SyncOperations {
        // Only a reference is stored. The fields declared after ops are read only when an
        // operation runs, never while ops is being built.
        TickFixture& f;
        explicit Recording(TickFixture& fixture) : f(fixture) {}
        // " steps" when the reporter an operation got reaches the lanes.
        std::string steps_of(const Reporter& r) {
            // Reset first, so a reporter that drops steps leaves probed false rather than true
            // from an earlier check.
            f.probed = false;
            r.step(Lane::pull, "probe", StepState::run);
            // " steps" means the reporter reached the fixture's step callback. A lines-only
            // reporter, as the watch uses, gives "".
            return f.probed ? " steps" : "";
        }
        double now() override { return f.clock; }
        Result bnet_sync(Settings&, const Reporter&, bool open) override {
            f.calls.push_back(std::string("bnet open=") + (open ? "1" : "0"));
            // The check on bnet_error comes before the result, so an error wins over bnet_result.
            if (f.bnet_error) throw CompanionError(*f.bnet_error);
            return static_cast<Result>(f.bnet_result);
        }
        Result push_calendar(Settings&, const fs::path& p, const Reporter& r) override {
            // The suffix shows whether the calendar push received the full reporter, for example
            // "calendar /cfgdir steps".
            f.calls.push_back("calendar " + p.string() + steps_of(r));
            return Result::ok;
        }
        StagedRequest staged_pushprep(const Settings&) override {
            f.calls.push_back("staged");
            // The path is fixed. Only the payload varies, and nullopt stands for nothing staged.
            return StagedRequest{fs::path("/sv.lua"), f.staged};
        }
        std::string pushprep_hash(const Config& payload) override {
            // With this hash, id "a" against last_push_ack_hash "hash-a" counts as already sent.
            // Id "b" against "hash-a" is new and gets pushed.
            return "hash-" + payload.value("id", std::string());
        }
        Result push(Settings&, const fs::path&, const PushOptions& o, const Reporter&) override {
            // The table expects the tick's push to ask for force=0, require=1, merge=1 and
            // calendar=0.
            f.calls.push_back(std::string("push force=") + (o.force ? "1" : "0") +
                              " require=" + (o.require_pushprep ? "1" : "0") + " merge=" +
                              (o.merge_on_conflict ? "1" : "0") + " calendar=" + (o.do_calendar ? "1" : "0"));
            return static_cast<Result>(f.push_result);
        }
        void persist_push_ack(Settings&, const fs::path&, const Config& payload,
                              const std::optional<std::string>& rev) override {
            f.calls.push_back("ack " + payload.value("id", std::string()) + " rev=" + rev.value_or("<none>"));
        }
        std::optional<long long> local_data_revision(const Settings&) override {
            f.calls.push_back("revision");
            return f.revision;
        }
        Result refresh(const RefreshStep& step, const RefreshRun& run) override {
            const std::string key = step.key;
            if (key == "roster") {
                // The roster step is the pull. It records whether its reporter forwards steps,
                // then throws pull_error if set, or returns pull_result.
                f.calls.push_back("pull" + steps_of(run.report));
                if (f.pull_error) throw CompanionError(*f.pull_error);
                return static_cast<Result>(f.pull_result);
            }
            // Other refreshes record their config path, or "<default>" when the run gives none.
            f.calls.push_back(key + " " + run.cfg_path.value_or("<default>").string());
            if (key == "meta" && f.meta_throws) throw CompanionError("meta broke");
            return Result::ok;
        }
        bool refresh_stale(const RefreshStep& step, const Settings&) override {
            // Only steps that have a stale check record "stale?". The tests expect that entry only
            // on ticks where meta is not already due by time or force.
            if (!step.stale) return false;
            f.calls.push_back("stale?");
            return f.meta_stale;
        }
        // Always installed, so news is never skipped here for a missing addon.
        bool addon_installed(const Settings&, const char*) override { return true; }
        void tick(Settings& c, const fs::path& d, const Reporter& r, SyncTimes& t) override {
            // When tick_body is set it replaces the real tick. Otherwise a normal, unforced
            // watch_once runs with the SyncTimes the watch passed in, not the fixture's times.
            if (f.tick_body)
                f.tick_body();
            else
                watch_once(c, d, r.lines_only(), t, false, *this);
        }
        bool wait(double s) override {
            f.waits.push_back(s);
            // The pause is recorded before the count is checked, so the pause that stops the watch
            // is in waits too.
            return static_cast<int>(f.waits.size()) >= f.waits_before_stop;
        }
        // Checked by the watch. When it is true from the start, no tick begins.
        bool stop_requested() override { return f.stopped; }
    };
    Recording ops{*this};
    std::optional<std::string> bnet_error, pull_error;
    std::function<void()> tick_body;  // replaces the whole tick when set
    bool stopped = false;

    // Gives cmd_watch only a log callback, so the watch's ticks report through it.
    int watch(const LogFn& l) { return exit_code(cmd_watch(cfg, dir, l, ops)); }

    // Clears the recorders so that each assertion sees only this tick. times is left as it is.
    int tick(bool force = false) {
        calls.clear();
        steps.clear();
        logs.clear();
        return exit_code(watch_once(cfg, dir, {log, step}, times, force, ops));
    }
};

using Strings = std::vector<std::string>;

// One row per roster situation: what is staged, what push and pull answer,
// and everything the tick must do and report, in order. Meta and news are
// kept out of the way (not due) so each row shows the roster branch alone.
struct RosterCase {
    const char* name;
    bool officer;
    const char* staged_id;  // nullptr: nothing staged
    // The last_push_ack_hash before the tick, compared against "hash-" plus the staged id.
    const char* ack_hash;
    int push_result, pull_result;
    std::optional<long long> revision;
    // The tick's exit code. It is 2 for the push conflict, or the pull's code whenever a pull
    // runs.
    int expect_result;
    Strings calls;
    Strings steps;
    Strings logs;
};

TEST_F(TickFixture, RosterBranchOrderStepsAndLogs) {
    const std::string cal = "calendar /cfgdir steps";
    const std::string pull = "pull steps";
    const std::string push = "push force=0 require=1 merge=1 calendar=0";
    const Strings not_due = {"pull/meta/skip/interval", "pull/news/skip/interval"};
    // Rows where the roster branch skips the push list the two skip steps first, then meta and
    // news not due. Rows that push report no roster steps, because this fixture's push reports
    // none.
    auto with_meta_skip = [&](Strings s) {
        s.insert(s.end(), not_due.begin(), not_due.end());
        return s;
    };
    // Results to read from the rows. A conflict (2) ends without a pull. A failed push (1) falls
    // back to a pull whose result becomes the tick's. Nothing staged with pull 1 gives 1.
    std::vector<RosterCase> cases = {
        {"member",
         false,
         nullptr,
         "",
         0,
         0,
         42,
         0,
         {cal, pull, "stale?"},
         with_meta_skip({"push/roster/skip/member", "push/members/skip/member"}),
         {"Pulling the site’s data (members do not push)."}},
        {"officer, same hash",
         true,
         "a",
         "hash-a",
         0,
         0,
         42,
         0,
         {cal, "staged", pull, "stale?"},
         with_meta_skip({"push/roster/skip/hash", "push/members/skip/hash"}),
         {"The staged edits were already sent (same hash) — pull only.", "Pulling the site’s data."}},
        {"officer, nothing staged",
         true,
         nullptr,
         "hash-a",
         0,
         1,
         42,
         1,
         {cal, "staged", pull, "stale?"},
         with_meta_skip({"push/roster/skip/none", "push/members/skip/none"}),
         {"Pulling the site’s data."}},
        {"officer, new request pushed",
         true,
         "b",
         "hash-a",
         0,
         0,
         42,
         0,
         {cal, "staged", push, "revision", "ack b rev=42", "stale?"},
         not_due,
         {"Edits staged in-game — pushing them first."}},
        {"officer, pushed, data file without revision",
         true,
         "b",
         "hash-a",
         0,
         0,
         std::nullopt,
         0,
         {cal, "staged", push, "revision", "ack b rev=ok", "stale?"},
         not_due,
         {"Edits staged in-game — pushing them first."}},
        {"officer, push conflict",
         true,
         "b",
         "",
         2,
         0,
         42,
         2,
         {cal, "staged", push, "stale?"},
         not_due,
         {"Edits staged in-game — pushing them first."}},
        {"officer, push fails then pull",
         true,
         "b",
         "",
         1,
         0,
         42,
         0,
         {cal, "staged", push, pull, "stale?"},
         not_due,
         {"Edits staged in-game — pushing them first.",
          "Push failed — pulling the site’s data, which is the reference."}},
        {"officer, push fails, pull fails too",
         true,
         "b",
         "",
         1,
         1,
         42,
         1,
         {cal, "staged", push, pull, "stale?"},
         not_due,
         {"Edits staged in-game — pushing them first.",
          "Push failed — pulling the site’s data, which is the reference."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both refreshes just happened: only the roster part is live.
        times.bnet_at = clock - 10;
        // Every refresh began 10 s ago, well inside the 900-second interval.
        times.refresh.began.fill(clock - 10);
        cfg.is_officer = c.officer;
        cfg.last_push_ack_hash = c.ack_hash;
        // Fixture state carries over from row to row, so each row resets what it sets.
        staged.reset();
        // Only "id" matters for the hash and the ack. The players array just makes the payload
        // non-empty.
        if (c.staged_id) staged = Config{{"id", c.staged_id}, {"players", Config::array({1})}};
        push_result = c.push_result;
        pull_result = c.pull_result;
        revision = c.revision;
        EXPECT_EQ(tick(), c.expect_result);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(logs, c.logs);
    }
}

TEST_F(TickFixture, SessionExpiredPullSkipsMetaAndNewsEntirely) {
    pull_result = 401;
    EXPECT_EQ(tick(), 401);
    // After a 401 the tick stops at the pull: no staleness question, no meta, no news.
    EXPECT_EQ(calls, (Strings{"bnet open=0", "calendar /cfgdir steps", "pull steps"}));
    // rfind with position 0 tests for the "push/" prefix. Every step reported came from the roster
    // branch.
    for (const auto& s : steps) EXPECT_EQ(s.rfind("push/", 0), 0u) << s;
    // The meta refresh was not begun, so its timestamp did not move.
    EXPECT_EQ(times.refresh.began[META], 0);
}

// Timeline. At 100000 everything runs. At 100120 nothing is due. At 100130 stale meta runs alone.
// At 100140 a forced tick refreshes meta and news without asking about staleness, but does not
// force Battle.net. At 100900 only Battle.net is due. At 101040 meta and news are due again.
TEST_F(TickFixture, TimestampsGateBattleNetAndMetaEvery900Seconds) {
    const std::string meta = "meta " + (dir / "config.json").string();
    const std::string news = "news " + (dir / "config.json").string();

    // First tick after start: both refreshes.
    EXPECT_EQ(tick(), 0);
    EXPECT_EQ(calls, (Strings{"bnet open=0", "calendar /cfgdir steps", "pull steps", meta, news}));

    // Two minutes later: neither; meta and news reported as not due.
    clock += 120;
    tick();
    EXPECT_EQ(calls, (Strings{"calendar /cfgdir steps", "pull steps", "stale?"}));
    EXPECT_EQ(steps, (Strings{"push/roster/skip/member", "push/members/skip/member",
                              "pull/meta/skip/interval", "pull/news/skip/interval"}));

    // Missing or stale class meta makes the meta refresh due before the
    // interval; the news keeps its own.
    clock += 10;
    meta_stale = true;
    tick();
    EXPECT_EQ(calls, (Strings{"calendar /cfgdir steps", "pull steps", "stale?", meta}));
    EXPECT_EQ(steps.back(), "pull/news/skip/interval");
    meta_stale = false;

    // A forced tick refreshes and moves the meta timestamp...
    clock += 10;
    tick(true);
    EXPECT_EQ(calls, (Strings{"calendar /cfgdir steps", "pull steps", meta, news}));
    const double forced_at = clock;

    // ...so at 900 s after the first tick only Battle.net is due again.
    clock = 100000 + 900;
    tick();
    EXPECT_EQ(calls, (Strings{"bnet open=0", "calendar /cfgdir steps", "pull steps", "stale?"}));
    clock = forced_at + 900;
    tick();
    EXPECT_EQ(calls, (Strings{"calendar /cfgdir steps", "pull steps", meta, news}));
}

TEST_F(TickFixture, FailingBattleNetRefreshStillWaitsForTheNextInterval) {
    bnet_error = "site down";
    EXPECT_EQ(tick(), 0);
    EXPECT_EQ(logs.at(0), "Battle.net: site down — going on with the sync.");
    // The attempt's time is stored even though it failed, so 60 s later Battle.net is not tried
    // again.
    EXPECT_EQ(times.bnet_at, clock);
    clock += 60;
    tick();
    EXPECT_EQ(calls.front(), "calendar /cfgdir steps");

    bnet_error.reset();
    // A result of 2 is logged as needing linking, and the sync still goes on.
    bnet_result = 2;
    clock += 900;
    tick();
    EXPECT_EQ(logs.at(0), "Battle.net needs linking — going on with the sync.");
}

TEST_F(TickFixture, BattleNetNeedsSessionAndLink) {
    cfg.bnet_linked = false;
    tick();
    EXPECT_EQ(calls.front(), "calendar /cfgdir steps");
    cfg.bnet_linked = true;
    // A token made of spaces counts as no session for Battle.net.
    cfg.api_token = "   ";
    tick();
    EXPECT_EQ(calls.front(), "calendar /cfgdir steps");
}

TEST_F(TickFixture, WithoutSessionNewsIsSkippedButMetaRuns) {
    cfg.api_token = "";
    tick();
    EXPECT_EQ(calls.back(), "meta " + (dir / "config.json").string());
    // With no session the news step is skipped with detail "login", while meta still runs.
    EXPECT_EQ(steps.back(), "pull/news/skip/login");
}

TEST_F(TickFixture, MetaErrorIsLoggedReportedAndDoesNotChangeTheResult) {
    meta_throws = true;
    pull_result = 1;
    // The meta failure leaves the tick's result as the pull's 1.
    EXPECT_EQ(tick(), 1);
    EXPECT_EQ(logs.back(), "Meta refresh failed: meta broke");
    EXPECT_EQ(steps.back(), "pull/meta/err/meta broke");
    // The news refresh does not depend on the meta data: it still runs.
    EXPECT_EQ(calls.back(), "news " + (dir / "config.json").string());
}

TEST_F(TickFixture, PullErrorsEndTheTick) {
    pull_error = "The WoW _retail_ folder is required.";
    // A pull that throws ends the tick before meta begins, so its timestamp stays 0.
    EXPECT_THROW(tick(), CompanionError);
    EXPECT_EQ(times.refresh.began[META], 0);
}

TEST_F(TickFixture, LogLinesHideTheBearerToken) {
    bnet_error = "bad token tok-secret";
    tick();
    EXPECT_EQ(logs.at(0), "Battle.net: bad token *** — going on with the sync.");
}

TEST_F(TickFixture, WatchIntervalRule) {
    struct Row {
        Config value;
        int seconds;
    };
    for (const auto& r :
         std::vector<Row>{{10, 30}, {0, 120}, {nullptr, 120}, {45, 45}, {"90", 90}, {29.9, 30}}) {
        Config stored = Config::object();
        // The null row leaves the key out, so it tests the default for a missing setting.
        if (!r.value.is_null()) stored["pull_interval_seconds"] = r.value;
        EXPECT_EQ(watch_interval_seconds(settings_from_json(stored)), r.seconds) << r.value.dump();
    }
}

TEST_F(TickFixture, WatchAnnouncesTheIntervalAndPausesAfterEveryTick) {
    cfg.pull_interval_seconds = 10;
    // The api_token is empty and only the older token field is set, yet all three ticks pull as a
    // member.
    cfg.token = "kx_legacysecret";
    cfg.api_token = "";
    waits_before_stop = 3;
    std::vector<std::string> seen;
    LogFn watch_log = [&](const std::string& l) { seen.push_back(l); };
    EXPECT_EQ(watch(watch_log), 0);
    // The announcement puts a no-break space between the number and "s".
    EXPECT_EQ(seen.at(0), "Watching every 30\u00A0s (Ctrl+C to stop).");
    EXPECT_EQ(waits, (std::vector<double>{30, 30, 30}));
    // Three ticks, each followed by its pause; the watch passes no step callback.
    int pulls = 0;
    for (const auto& l : seen) pulls += l == "Pulling the site’s data (members do not push).";
    EXPECT_EQ(pulls, 3);
}

TEST_F(TickFixture, WatchSkipsATickAnotherSyncHoldsAndLogsOtherErrorsAsFailedTicks) {
    // The kind decides, not the text: the same sentence as a plain error is
    // a failed tick, logged as one; the watch goes on after both.
    std::vector<ErrorKind> throws = {ErrorKind::sync_busy, ErrorKind::generic};
    int ticks = 0;
    // ticks picks the kind for each throw and then counts the tick, so the first tick is sync_busy
    // and the second is generic.
    tick_body = [&] { throw CompanionError(BUSY, throws.at(ticks++)); };
    waits_before_stop = 2;
    std::vector<std::string> seen;
    EXPECT_EQ(watch([&](const std::string& l) { seen.push_back(l); }), 0);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(waits.size(), 2u);
    // A sync_busy error is logged as its bare message, while a generic error with the same text
    // gets the "Watch error: " prefix.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string(BUSY)), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Watch error: " + std::string(BUSY)), 1);
}

TEST_F(TickFixture, WatchDoesNotStartATickOnceStopped) {
    stopped = true;
    std::vector<std::string> seen;
    EXPECT_EQ(watch([&](const std::string& l) { seen.push_back(l); }), 0);
    // Only the announcement line is logged: no tick and no pause.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(waits.empty());
}

// A tick that fails in any way (the site gone mid-answer, a full disk, an
// unexpected error) is one log line; the watch goes on to its next tick.
TEST_F(TickFixture, AFailedTickIsLoggedAndTheWatchGoesOn) {
    int ticks = 0;
    tick_body = [&] {
        ++ticks;
        // A CompanionError and a std::runtime_error are both logged with the same prefix. The
        // third tick throws nothing and logs nothing.
        if (ticks == 1) throw CompanionError("Connessione al sito fallita (connection closed).");
        if (ticks == 2) throw std::runtime_error("No space left on device");
    };
    waits_before_stop = 3;
    std::vector<std::string> seen;
    EXPECT_EQ(watch([&](const std::string& l) { seen.push_back(l); }), 0);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(waits.size(), 3u);
    // The announced 120 s comes from cfg's interval, which this test leaves as SetUp left it.
    EXPECT_EQ(seen, (std::vector<std::string>{"Watching every 120\u00A0s (Ctrl+C to stop).",
                                              "Watch error: Connessione al sito fallita (connection closed).",
                                              "Watch error: No space left on device"}));
}
}  // namespace
}  // namespace kx
