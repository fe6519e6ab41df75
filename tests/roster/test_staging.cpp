/*
 * Tests read the staged push and calendar requests, which are JSON held in Lua string literals
 * inside an addon's SavedVariables file, and pick which account's file to use.
 * extract_push_request_json and unescape_lua_string cover the literal's escaping, line ends and
 * bad bytes. find_savedvariables, staged_pushprep and staged_calendar_push cover the choice among
 * accounts and file names. clear_push_request_json rewrites the entry to nil: it changes only that
 * entry, keeps file modes and symlinks, and refuses when the file is read-only or a newer request
 * was saved. The GameFolder fixture supplies put_sv, sv_file, set_mtime and the temporary game
 * folder.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "core/game/staging.hpp"
#include "roster_fixture.hpp"

using namespace kx;
using namespace kx::test;

namespace {

// The quote in the name and the backslash in the notes make the value carry two layers of
// escaping: JSON first, then the Lua literal.
const std::string PUSH =
    R"({"guild":"Alpha","base_revision":3,"players":[{"name":"Ao\"ki","notes":"a\\b"}]})";
// Calendar payload, written through sv_file's second argument.
const std::string CAL = R"({"events":[{"title":"Raid","invitees":["A","B"]}],"exported_at":5})";

using Staging = GameFolder;

}  // namespace

TEST(StagedField, EscapedQuoteAndBackslashInAName) {
    // The JSON escape \" of a name stands in the file as three backslashes and a quote.
    std::string sv = sv_file(PUSH);
    ASSERT_NE(sv.find(R"(Ao\\\"ki)"), std::string::npos);
    auto v = extract_push_request_json(sv);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["players"][0]["name"], "Ao\"ki");
    EXPECT_EQ((*v)["players"][0]["notes"], "a\\b");
}

// When a bare top-level assignment and a table entry both exist, the table entry is read:
// players[0] is 2, not 1. A bare assignment alone is still read: "{}" parses to an object whose
// players is null.
TEST(StagedField, TableFormPreferredOverBareForm) {
    std::string sv =
        "pushRequestJson = \"{\\\"players\\\":[1]}\"\nX = { [\"pushRequestJson\"] = "
        "\"{\\\"players\\\":[2]}\" }\n";
    EXPECT_EQ((*extract_push_request_json(sv))["players"][0], 2);
    EXPECT_EQ((*extract_push_request_json("pushRequestJson=\"{}\""))["players"], nullptr);
}

// Each text yields nothing: JSON that is not an object, text that does not parse, an unterminated
// literal, a backslash before a line break, a nil entry, and an empty file.
TEST(StagedField, UnusableTextGivesNothing) {
    const std::string cases[] = {
        sv_file("not json"),
        sv_file("[1,2,3]"),
        sv_file("\"text\""),
        // Cut off in the middle of the literal.
        "X = {\n\t[\"pushRequestJson\"] = \"{\\\"players\\\":[{\\\"name\\\":\\\"A",
        // A backslash right before a line break does not continue a literal.
        "X = {\n\t[\"pushRequestJson\"] = \"{}\\\n\",\n}",
        "X = { [\"pushRequestJson\"] = nil, }",
        "",
    };
    for (const auto& c : cases) EXPECT_FALSE(extract_push_request_json(c)) << c;
}

TEST(StagedField, UnescapeTakesTheNextCharacterLiterally) {
    // Each backslash keeps the next character as it is, so \n becomes "n" rather than a newline,
    // and a lone trailing backslash is kept.
    EXPECT_EQ(unescape_lua_string(R"(a\"b\\c\nd\)"), "a\"b\\cnd\\");
}

TEST(StagedField, NotUtf8AndCrLfFilesStillRead) {
    std::string sv =
        "\xff\xfe junk \xc3\n" +
        sv_file(std::string(R"({"players":[{"name":"Zo\u00eb"}],"n":")") + "\xe9\"}", "", "\r\n");
    auto v = extract_push_request_json(sv);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["players"][0]["name"], "Zoë");
    EXPECT_EQ((*v)["n"], "\xEF\xBF\xBD");  // undecodable byte read as U+FFFD
}

// With an account set, only that folder is searched, so OTHER's staged file is never chosen.
// GuildMarlet.lua is used only until KorvaneGuildTool.lua exists there, and an unknown account
// gives nothing.
TEST_F(Staging, AccountSetLooksOnlyThere) {
    put_sv("OTHER", sv_file(PUSH));
    put_sv("MINE", sv_file(""), "GuildMarlet.lua");
    cfg.account = "MINE";
    EXPECT_EQ(find_savedvariables(cfg), sv_path("MINE", "GuildMarlet.lua"));
    put_sv("MINE", sv_file(""), "KorvaneGuildTool.lua");
    EXPECT_EQ(find_savedvariables(cfg), sv_path("MINE"));
    cfg.account = "NOPE";
    EXPECT_FALSE(find_savedvariables(cfg));
}

// With no account set, every account is scored. Going by the assertion messages, a smaller
// set_mtime value means a newer file.
TEST_F(Staging, AccountScoringOrder) {
    cfg.account = "";
    EXPECT_FALSE(find_savedvariables(cfg));
    auto old_staged = put_sv("A", sv_file(PUSH));
    auto newer_empty = put_sv("B", sv_file(""));
    set_mtime(old_staged, 500);
    set_mtime(newer_empty, 10);
    EXPECT_EQ(find_savedvariables(cfg), old_staged) << "a staged request beats a newer file";

    auto newest_staged = put_sv("C", sv_file(PUSH));
    set_mtime(newest_staged, 5);
    EXPECT_EQ(find_savedvariables(cfg), newest_staged) << "between two staged files the newer wins";

    // File D is the oldest of all (900), yet it wins with both a push and a calendar request
    // staged.
    auto both = put_sv("D", sv_file(PUSH, CAL));
    set_mtime(both, 900);
    EXPECT_EQ(find_savedvariables(cfg), both) << "two staged kinds beat one";

    // Equal scores: the earlier file name wins, then the account folder order.
    fs::path root2 = wow / "WTF" / "Account";
    // Removing the Account folder drops A to D, so only the tie below is compared.
    fs::remove_all(root2);
    auto marlet = put_sv("A", sv_file(PUSH), "GuildMarlet.lua");
    auto current = put_sv("B", sv_file(PUSH));
    set_mtime(marlet, 100);
    set_mtime(current, 100);
    // Copying the exact timestamp makes the two times identical, so only file name and folder
    // order can decide the tie.
    fs::last_write_time(marlet, fs::last_write_time(current));
    EXPECT_EQ(find_savedvariables(cfg), current);
}

// An empty players array counts as nothing staged even though the path is reported, while the
// calendar in the same file counts. With PUSH alone the result flips. With no WTF folder, neither
// a path nor a payload is given.
TEST_F(Staging, StagedChecks) {
    auto p = put_sv("A", sv_file(R"({"players":[],"guild":"Alpha"})", CAL));
    auto push = staged_pushprep(cfg);
    EXPECT_EQ(push.path, p);
    EXPECT_FALSE(push.payload) << "an empty players array is nothing staged";
    auto cal = staged_calendar_push(cfg);
    EXPECT_EQ(cal.path, p);
    ASSERT_TRUE(cal.payload);
    EXPECT_EQ((*cal.payload)["exported_at"], 5);

    put_sv("A", sv_file(PUSH));
    EXPECT_TRUE(staged_pushprep(cfg).payload);
    EXPECT_FALSE(staged_calendar_push(cfg).payload);

    fs::remove_all(wow / "WTF");
    auto none = staged_pushprep(cfg);
    EXPECT_FALSE(none.path);
    EXPECT_FALSE(none.payload);
}

TEST_F(Staging, BlankingChangesExactlyOneEntryOnce) {
    std::string before = sv_file(PUSH, CAL);
    auto p = put_sv("A", before);
    // An unusual mode (rw-r-----) is set so the later check can show the rewrite keeps it.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Recorder rec;
    ASSERT_TRUE(clear_push_request_json(p, rec.log()));
    std::string after = read_text(p);
    std::string expected = before;
    // The expected text replaces the span from the entry's tab to the end of its line, so any
    // other change to the file fails the comparison.
    size_t b = expected.find("\t[\"pushRequestJson\"]");
    size_t e = expected.find('\n', b);
    expected.replace(b, e - b, "\t[\"pushRequestJson\"] = nil,");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(rec.lines,
              std::vector<std::string>{
                  "Cleared the staged edits in KorvaneGuildTool.lua, so they are not pushed again."});
#ifndef _WIN32  // file modes beyond read-only are POSIX only
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif

    // A second call finds nothing to clear: it returns false, logs nothing, and leaves the file
    // unchanged. A missing file also returns false and is not created.
    Recorder again;
    EXPECT_FALSE(clear_push_request_json(p, again.log()));
    EXPECT_TRUE(again.lines.empty());
    EXPECT_EQ(read_text(p), expected);
    EXPECT_FALSE(clear_push_request_json(wow / "missing.lua", again.log()));
    EXPECT_FALSE(fs::exists(wow / "missing.lua"));
}

// Every CRLF and the lone final CR become LF, while the Latin-1 comment and the \xff in Y keep
// their bytes. The last 8 bytes are Y = "\xff" followed by a newline.
TEST_F(Staging, BlankingNormalisesLineEndsAndKeepsOtherBytes) {
    std::string before = "-- \xe9t\xe9\r\n" + sv_file(PUSH, "", "\r\n") + "Y = \"\xff\"\r";
    auto p = put_sv("A", before);
    ASSERT_TRUE(clear_push_request_json(p));
    std::string after = read_text(p);
    EXPECT_EQ(after.find('\r'), std::string::npos);
    EXPECT_NE(after.find("-- \xe9t\xe9\n"), std::string::npos) << "bytes of other entries are left alone";
    EXPECT_NE(after.find("\t[\"pushRequestJson\"] = nil,\n\t[\"lastScan\"]"), std::string::npos);
    EXPECT_EQ(after.substr(after.size() - 8), "Y = \"\xff\"\n");
}

// The link stays a link, and the target file is the one rewritten.
TEST_F(Staging, LinkedFileIsRewrittenInPlaceOfItsTarget) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
    fs::path shared = root / "shared" / "KorvaneGuildTool.lua";
    write_text(shared, sv_file(PUSH));
    fs::create_directories(sv_path("A").parent_path());
    fs::create_symlink(shared, sv_path("A"));
    ASSERT_TRUE(clear_push_request_json(sv_path("A")));
    EXPECT_TRUE(fs::is_symlink(sv_path("A")));
    EXPECT_NE(read_text(shared).find("[\"pushRequestJson\"] = nil,"), std::string::npos);
}

// Only the string literal becomes nil, and what follows it stays. The bare line gets no comma, and
// the table entry keeps its own ", x = 1".
TEST_F(Staging, BareTopLevelAssignmentStaysLoadable) {
    auto p = put_sv("A", "pushRequestJson = \"{\\\"players\\\":[1]}\"\nOther = 1\n");
    ASSERT_TRUE(clear_push_request_json(p));
    EXPECT_EQ(read_text(p), "pushRequestJson = nil\nOther = 1\n");
    auto q = put_sv("B", "T = { pushRequestJson = \"{}\", x = 1 }\n");
    ASSERT_TRUE(clear_push_request_json(q));
    EXPECT_EQ(read_text(q), "T = { pushRequestJson = nil, x = 1 }\n");
}

// The refusal logs one line, leaves the bytes unchanged, and leaves only the file itself in its
// folder.
TEST_F(Staging, ReadOnlyFileIsNotRewritten) {
    std::string before = sv_file(PUSH);
    auto p = put_sv("A", before);
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Recorder rec;
    EXPECT_FALSE(clear_push_request_json(p, rec.log()));
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_TRUE(rec.has_line_starting("Could not clear the staged edits in SavedVariables: "))
        << rec.joined();
    EXPECT_EQ(read_text(p), before);
    size_t entries = 0;
    for (auto it = fs::directory_iterator(p.parent_path()); it != fs::directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

// The blanking removes only the request that was pushed: what the game
// saved in the meantime, before the read or while the new text is prepared,
// stays staged.
TEST_F(Staging, BlankingLeavesANewerRequestStaged) {
    const std::string newer = R"({"players":[{"name":"B"}]})";
    // Treats a request as the pushed one when its players array serialises the same as PUSH's.
    auto ours = [](const std::optional<Config>& now) {
        return now && (*now)["players"].dump() == Config::parse(PUSH)["players"].dump();
    };
    auto p = put_sv("A", sv_file(newer));
    Recorder rec;
    EXPECT_FALSE(clear_push_request_json(p, rec.log(), ours));
    EXPECT_EQ(read_text(p), sv_file(newer));
    EXPECT_EQ(rec.lines,
              std::vector<std::string>{
                  "Newer edits are staged in KorvaneGuildTool.lua — they stay for the next push."});

    // The game saves while the rewrite is prepared (here: as the request is
    // looked at): the rewrite starts again from the game's text.
    put_sv("A", sv_file(PUSH, CAL));
    // On the first look the predicate overwrites the file, so the clear reads it again. It then
    // sees the newer request and stops, which makes looks exactly 2.
    int looks = 0;
    Recorder saved;
    EXPECT_FALSE(clear_push_request_json(p, saved.log(), [&](const std::optional<Config>& now) {
        if (++looks == 1) write_text(p, sv_file(newer, CAL) + "-- saved again\n");
        return ours(now);
    }));
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(read_text(p), sv_file(newer, CAL) + "-- saved again\n");

    // Still the pushed one: blanked.
    put_sv("A", sv_file(PUSH));
    // An empty log callback is accepted. With the pushed request still staged, the entry is
    // blanked.
    EXPECT_TRUE(clear_push_request_json(p, {}, ours));
    EXPECT_NE(read_text(p).find("[\"pushRequestJson\"] = nil,"), std::string::npos);
}
