// The sync journal: bounded, readable after a crash cut a line, never
// interleaved by two processes, and written by real ticks against the
// stand-in site.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/base/files.hpp"
#include "core/config/journal.hpp"
#include "core/config/paths.hpp"
#include "core/flows/sync.hpp"
#include "core/net/downloads.hpp"
#include "core/net/testing.hpp"
#include "roster_site_fixture.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace kx {
namespace {

// Builds a small record tagged with n. pad adds that many x characters, so a test can make each
// line large enough to reach the byte bound.
json numbered(int i, size_t pad = 0) {
    return {{"action", "pull"}, {"result", "ok"}, {"n", i}, {"pad", std::string(pad, 'x')}};
}

// Pulls n out of each record in read order, so whole sequences can be compared at once.
std::vector<long long> numbers(const std::vector<json>& records) {
    std::vector<long long> out;
    for (const auto& r : records) out.push_back(r.at("n").get<long long>());
    return out;
}

TEST(Journal, KeepsTheNewestRecordsWithinBothBounds) {
    testing::TempDir dir;
    const fs::path path = dir.path() / "journal.jsonl";
    // Appending 25 records past JOURNAL_MAX_RECORDS drops records 0 to 24, so the read returns
    // exactly the cap, oldest first. The last n is 1024, which puts the cap at 1000. Each append
    // also adds a time field of 20 characters.
    for (int i = 0; i < int(JOURNAL_MAX_RECORDS) + 25; ++i) ASSERT_TRUE(journal_append(numbered(i), path));
    std::vector<json> all = journal_read(5000, path);
    ASSERT_EQ(all.size(), JOURNAL_MAX_RECORDS);
    EXPECT_EQ(all.front().at("n"), 25);
    EXPECT_EQ(all.back().at("n"), int(JOURNAL_MAX_RECORDS) + 24);
    EXPECT_EQ(all.back().at("time").get<std::string>().size(), 20u);  // 2026-12-17T02:40:00Z
    // A limit of 3 returns the newest three records, still in file order.
    EXPECT_EQ(numbers(journal_read(3, path)), (std::vector<long long>{1022, 1023, 1024}));

    // Large records: the byte bound drops the oldest first, never the newest.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(journal_append(numbered(i, 50'000), path));
    EXPECT_LE(fs::file_size(path), JOURNAL_MAX_BYTES);
    std::vector<json> big = journal_read(5000, path);
    ASSERT_FALSE(big.empty());
    EXPECT_EQ(big.back().at("n"), 39);
    // The newest record, 39, survives, while older lines are dropped until the file fits within
    // JOURNAL_MAX_BYTES.
    EXPECT_EQ(big.size(), JOURNAL_MAX_BYTES / 50'000);
}

TEST(Journal, ALineCutShortByACrashIsSkippedAndTheNextRecordStartsClean) {
    testing::TempDir dir;
    const fs::path path = dir.path() / "journal.jsonl";
    for (int i = 0; i < 3; ++i) journal_append(numbered(i), path);
    const std::string whole = read_file(path).value();
    const std::string fourth = numbered(3).dump();
    // The file now ends in half a record with no newline, as if the process had died mid-write.
    write_file_atomic(path, whole + fourth.substr(0, fourth.size() / 2));  // the crash
    EXPECT_EQ(numbers(journal_read(10, path)), (std::vector<long long>{0, 1, 2}));
    // The next append must first end the cut line. Otherwise record 4 would join the fragment and
    // neither would be readable.
    journal_append(numbered(4), path);
    EXPECT_EQ(numbers(journal_read(10, path)), (std::vector<long long>{0, 1, 2, 4}));
    // Garbage in the middle and no file at all read the same way: skipped, empty.
    write_file_atomic(path, whole + "not json\n[1,2]\n" + numbered(5).dump() + "\n");
    // A line that is not JSON and a line that is JSON but not an object are both skipped, and the
    // records around them are still read.
    EXPECT_EQ(numbers(journal_read(10, path)), (std::vector<long long>{0, 1, 2, 5}));
    EXPECT_TRUE(journal_read(10, dir.path() / "none.jsonl").empty());
}

// Worker threads (the window's jobs, a sync run on its own thread) journal
// nested operations inside a download progress scope and then end: the
// per-thread bookkeeping must survive thread exit on every C++ runtime
// (mingw-w64's freed it before destroying it, which crashed some exits).
TEST(Journal, ThreadsThatJournalAndReportProgressEndCleanly) {
    testing::TempDir dir;
    const fs::path path = dir.path() / "journal.jsonl";
    std::atomic<int> inner_runs{0};
    // Each run opens a tick scope that records only on error, then a push scope inside it that
    // records. A second push scope for the same action adds nothing, so a successful run leaves
    // exactly one push record.
    auto work = [&] {
        DownloadProgressScope progress([](std::uint64_t, std::uint64_t) {});
        journaled({.action = "tick", .only_errors = true, .path = path}, {},
                  [&](const Reporter& report, JournalFacts&) {
                      return journaled({.action = "push", .path = path}, report,
                                       [&](const Reporter& r, JournalFacts&) {
                                           // The same action again (a retry) adds no record.
                                           return journaled({.action = "push", .path = path}, r,
                                                            [&](const Reporter&, JournalFacts&) {
                                                                ++inner_runs;
                                                                return Result::ok;
                                                            });
                                       });
                  });
    };
    // 20 rounds of 4 threads give 80 runs, hence 80 inner calls and 80 push records. There is no
    // tick record, because every tick ends ok.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back(work);
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(inner_runs, 80);
    std::vector<json> records = journal_read(1000, path);
    ASSERT_EQ(records.size(), 80u);
    for (const auto& r : records) EXPECT_EQ(r.at("action"), "push");
}

// The child half of the next test: appends records with long lines to the
// journal its parent names.
TEST(JournalChild, Appends) {
    // The test skips itself unless the parent set KX_JOURNAL_CHILD, so a normal run of the suite
    // does nothing here.
    const char* path = std::getenv("KX_JOURNAL_CHILD");
    if (!path) GTEST_SKIP() << "run by Journal.TwoProcessesAppendingNeverInterleaveALine";
    const char* who = std::getenv("KX_JOURNAL_WHO");
    // Writes 200 records of about 2,000 bytes each, tagged with KX_JOURNAL_WHO. Long lines make a
    // write torn by the other process more likely to show.
    for (int i = 0; i < 200; ++i) {
        json r = numbered(i, 2000);
        r["who"] = who;
        ASSERT_TRUE(journal_append(r, path_from_text(path)));
    }
}

TEST(Journal, TwoProcessesAppendingNeverInterleaveALine) {
    testing::TempDir dir;
    const fs::path path = dir.path() / "journal.jsonl";
    // Runs this same test program as a child, filtered to JournalChild.Appends. The journal path
    // and a writer tag are passed in the environment.
    auto child = [&](const std::string& who) {
        kx::testing::RunOptions opt;
        opt.env["KX_JOURNAL_CHILD"] = path_text(path);
        opt.env["KX_JOURNAL_WHO"] = who;
        return kx::testing::run_program(path_text(executable_path()), {"--gtest_filter=JournalChild.Appends"},
                                        opt);
    };
    kx::testing::ProgramResult a, b;
    // Both children run at the same time, each one waited on from its own thread.
    std::thread ta([&] { a = child("a"); }), tb([&] { b = child("b"); });
    ta.join();
    tb.join();
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0) << b.out;
    const std::string text = read_file(path).value();
    // Exactly 400 newlines means no line was merged with, or split by, the other process's write.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 400);
    std::vector<json> all = journal_read(1000, path);
    ASSERT_EQ(all.size(), 400u);
    // next counts each writer's records from 0, and each record's n must equal that count. So
    // every process's 200 records must appear in the order they were written.
    std::map<std::string, long long> next;
    for (const auto& r : all) {
        const std::string who = r.at("who");
        EXPECT_EQ(r.at("n").get<long long>(), next[who]++) << "each process's records stay in order";
    }
}

struct JournalTicks : test::RosterSite {
    // Removes the default journal file, which records() reads through journal_read(100), so each
    // case sees only its own records.
    void SetUp() override {
        RosterSite::SetUp();
        std::error_code ec;
        fs::remove(journal_path(), ec);
    }
    SyncTimes times;
    // Runs one watch tick with the fixture's settings. times lives on the fixture, so consecutive
    // ticks share it.
    Result tick() { return watch_once(cfg, cfg_dir, {rec.log(), rec.step()}, times); }
    static std::vector<json> records() { return journal_read(100); }
};

TEST_F(JournalTicks, APushWithMergeRecordsRevisionsPlayersAndTheMerge) {
    start();
    legacy();
    cfg.is_officer = true;
    ASSERT_EQ(exit_code(cmd_pull(cfg, cfg_dir, true, rec.log())), 0);
    Config staged = Config::parse(test::STAGED);
    staged["base_revision"] = 3;  // stale: the site answers 409, the tick merges
    put_sv("ACC", test::sv_file(staged.dump()));
    ASSERT_EQ(exit_code(tick()), 0) << rec.joined();

    std::vector<json> all = records();
    // The earlier cmd_pull, the pull inside the push and the push itself give at least three
    // records.
    ASSERT_GE(all.size(), 3u) << json(all).dump(1);
    const json& push = all.back();
    EXPECT_EQ(push["action"], "push");
    EXPECT_EQ(push["result"], "ok");
    // Revisions are stored as strings, while players is stored as a number.
    EXPECT_EQ(push["rev_before"], "42");
    EXPECT_EQ(push["rev_after"], "43");
    EXPECT_EQ(push["players"], 12);  // the merged roster that was sent
    EXPECT_EQ(push["merged"], true);
    EXPECT_FALSE(push.contains("error"));
    // The pull inside the push has its own record, and the push was not
    // recorded twice for its retry.
    EXPECT_EQ(all[all.size() - 2]["action"], "pull");
    EXPECT_EQ(all[all.size() - 2]["rev_after"], "43");
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const json& r) { return r["action"] == "push"; }), 1);
    // journal_summary renders the push record as one line with its revisions, its player count and
    // the merge.
    EXPECT_EQ(journal_summary(push), "Push: done \u2014 rev 42 \u2192 43, 12 players, merged");
}

TEST_F(JournalTicks, AnExpiredSessionAndATimeOutAreRecordedWithTheirText) {
    start();
    session();
    cfg.is_officer = false;
    cfg.api_token = "expired-token";
    // As a non-officer the tick only pulls. The expired session gives exit code 401 and one record
    // whose result is expired.
    EXPECT_EQ(exit_code(tick()), 401);
    std::vector<json> all = records();
    ASSERT_EQ(all.size(), 1u) << json(all).dump(1);
    EXPECT_EQ(all[0]["action"], "pull");
    EXPECT_EQ(all[0]["result"], "expired");
    EXPECT_EQ(all[0]["code"], 401);
    EXPECT_EQ(all[0]["error"], "Pull failed (site answered 401): Unauthenticated.");
    // The token must appear nowhere in the stored record.
    EXPECT_EQ(all[0].dump().find("expired-token"), std::string::npos);

    // Caps network deadlines at 2 so the dripping site is given up on quickly. Uncap sets the cap
    // back to 0 at scope end, even when an ASSERT leaves early.
    kx::net_testing::set_deadline_cap(2);
    struct Uncap {
        ~Uncap() { kx::net_testing::set_deadline_cap(0); }
    } uncap;
    start({"hostile=drip"});
    session();
    cfg.is_officer = false;
    EXPECT_EQ(exit_code(tick()), 1);
    all = records();
    ASSERT_EQ(all.size(), 2u) << json(all).dump(1);
    EXPECT_EQ(all[1]["result"], "failed");
    // rfind with position 0 matches only at the start, so this checks that the error text begins
    // with the time-out sentence.
    EXPECT_EQ(all[1]["error"].get<std::string>().rfind("Pull failed: Connection to the site timed out", 0),
              0u)
        << all[1].dump();
}

TEST_F(JournalTicks, AnErrorThatEndsATickIsRecordedOnce) {
    // Points the game folder at a path that does not exist, so validation throws inside the tick.
    cfg.wow_path = path_text(root / "gone");  // the pull's validation throws
    legacy();
    cfg.is_officer = false;
    // The error leaves tick as an exception, yet the journal still holds exactly one record for
    // it, with result error.
    EXPECT_THROW(tick(), CompanionError);
    std::vector<json> all = records();
    ASSERT_EQ(all.size(), 1u) << json(all).dump(1);
    EXPECT_EQ(all[0]["result"], "error");
    EXPECT_EQ(all[0]["error"].get<std::string>().rfind("The WoW _retail_ folder does not exist", 0), 0u)
        << all[0].dump();
}

}  // namespace
}  // namespace kx
