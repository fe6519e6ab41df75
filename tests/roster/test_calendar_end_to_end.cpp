// Calendar push against the stand-in site program.
#include <gtest/gtest.h>

#include "roster_site_fixture.hpp"
#include "support/loopback_server.hpp"

using namespace kx;
using namespace kx::test;

// Pushes the staged calendar to a DevsiteProcess site through try_push_calendar_officer. It then
// checks the log lines, the step reports, the site's stored copy, and that the acknowledgement
// hash was saved both in cfg and in config.json. A table of setups then covers each reason a later
// call skips, expecting exactly one step and no log lines. Each setup changes the shared cfg or
// SavedVariables file, and later cases start from that state. The second test makes the site
// refuse calendar pushes and checks that the roster push still succeeds, then points at an unused
// port to see a connection failure.
TEST_F(RosterSite, CalendarPush) {
    start();
    session();
    auto sv = put_sv("ACC", sv_file("", CALENDAR));
    ASSERT_EQ(try_push_calendar_officer(cfg, cfg_dir, {rec.log(), rec.step()}), Result::ok) << rec.joined();
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"Calendar staged in-game — pushing it (3 invitees).",
                                                   "Calendar push OK (events: 2, invitees: 3)."}));
    EXPECT_EQ(rec.steps, (std::vector<std::string>{"push/events/run/3", "push/events/ok/3"}));
    EXPECT_EQ(view()["calendar"]["events"].size(), 2u);
    const std::string ack = calendar_push_hash(Config::parse(CALENDAR));
    EXPECT_EQ(cfg.last_calendar_ack_hash, ack);
    EXPECT_EQ(load_settings(cfg_dir / "config.json").last_calendar_ack_hash, ack)
        << "saved for the next start";
    EXPECT_EQ(read_text(sv), sv_file("", CALENDAR)) << "the staged calendar is never changed";

    struct Case {
        const char* name;
        std::function<void(RosterSite&)> setup;
        std::string step;
    };
    const Case skips[] = {
        {"same calendar", [](RosterSite&) {}, "push/events/skip/hash"},
        {"only exported_at changed",
         [](RosterSite& t) {
             // Only exported_at differs here, and the expected step is still skip/hash, so
             // exported_at has no effect on the hash.
             Config c = Config::parse(CALENDAR);
             c["exported_at"] = 99;
             t.put_sv("ACC", sv_file("", c.dump()));
         },
         "push/events/skip/hash"},
        {"no invitees",
         [](RosterSite& t) {
             // The hash is cleared so that the invitee check decides. The three events have an
             // empty list, no list at all, and a bare number in place of an event.
             t.cfg.last_calendar_ack_hash = "";
             t.put_sv("ACC", sv_file("", R"({"events":[{"title":"x","invitees":[]},{"title":"y"},3]})"));
         },
         "push/events/skip/invitees"},
        {"nothing staged", [](RosterSite& t) { t.put_sv("ACC", sv_file("")); }, "push/events/skip/none"},
        {"member", [](RosterSite& t) { t.cfg.is_officer = false; }, "push/events/skip/member"},
        {"legacy token", [](RosterSite& t) { t.legacy(); }, "push/events/skip/login"},
    };
    for (const auto& c : skips) {
        SCOPED_TRACE(c.name);
        Recorder r;
        c.setup(*this);
        EXPECT_EQ(try_push_calendar_officer(cfg, cfg_dir, {r.log(), r.step()}), Result::ok);
        EXPECT_EQ(r.steps, std::vector<std::string>{c.step});
        EXPECT_TRUE(r.lines.empty()) << r.joined();
    }
}

TEST_F(RosterSite, CalendarFailuresDoNotStopTheRosterPush) {
    start({"calendar_status=403"});
    session();
    put_sv("ACC", sv_file(STAGED, CALENDAR));
    ASSERT_EQ(push(), 0) << rec.joined();
    // The second log line reports the refusal, while push() as a whole still returns 0.
    EXPECT_EQ(rec.lines.at(1), "Calendar push refused by the site (status 403).");
    EXPECT_EQ(lane("push/events"), (std::vector<std::string>{"push/events/run/3", "push/events/err/"}));
    // The refused calendar leaves no acknowledgement hash, so the next run will try it again.
    EXPECT_EQ(cfg.last_calendar_ack_hash, "");
    // The site recorded one roster PUT, so the roster push went through despite the calendar
    // failure.
    EXPECT_EQ(view()["puts"], 1);

    Recorder down;
    cfg.base_url = "http://127.0.0.1:" + std::to_string(kx::testing::unused_port());
    EXPECT_EQ(try_push_calendar_officer(cfg, cfg_dir, {down.log(), down.step()}), Result::failed);
    ASSERT_EQ(down.lines.size(), 2u);
    EXPECT_TRUE(down.has_line_starting("Calendar push: ")) << down.joined();
    // The err step's detail is the second log line with the "Calendar push: " prefix removed.
    EXPECT_EQ(down.steps.back(),
              "push/events/err/" + down.lines[1].substr(std::string("Calendar push: ").size()));
}
