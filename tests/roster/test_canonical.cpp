/*
 * Checks the canonical JSON text and the two push hashes built on it. canonical_json sorts object
 * members by key at every depth, keeps array order, and fixes how numbers and strings are written.
 * Both hashes are taken over that text rather than over the input layout. calendar_push_hash
 * leaves out exported_at, which is why the two known hashes of one payload differ.
 */
#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "core/roster/calendar.hpp"
#include "core/roster/canonical.hpp"

using namespace kx;

namespace {

// Known answer computed outside this project.
const char* KNOWN_PAYLOAD =
    R"({"players":[{"name":"Zoë","notes":"a\"b\\c\nd","attendance":0,"offRoles":["tank"],"ratio":0.1}],)"
    R"("base_revision":12,"guild":"Alpha","deleted":[],"exported_at":1734000000,"big":1e16,"t":true,"z":null})";

}  // namespace

// The expected text shows the rules at once: keys are sorted at each level and 1e16 becomes 1e+16.
// Whole integers keep no fraction, non-ASCII letters are written raw, and the only escapes are
// those the string needs.
TEST(PushHash, KnownAnswer) {
    Config payload = Config::parse(KNOWN_PAYLOAD);
    EXPECT_EQ(
        canonical_json(payload),
        R"({"base_revision":12,"big":1e+16,"deleted":[],"exported_at":1734000000,"guild":"Alpha",)"
        R"("players":[{"attendance":0,"name":"Zoë","notes":"a\"b\\c\nd","offRoles":["tank"],"ratio":0.1}],)"
        R"("t":true,"z":null})");
    EXPECT_EQ(pushprep_hash(payload), "04aa9d30fe0ca983ac9893de773c835dd4a53a2cf238960617f78050cba6fea0");
    EXPECT_EQ(calendar_push_hash(payload),
              "d2ed2023ee56d6e97ed3ffbe7f2c1b77f89fdf87bff8062a14349fe391305f12");
}

TEST(PushHash, LayoutAndMemberOrderDoNotMatter) {
    Config a = Config::parse(R"({"b":1,"a":{"y":[1,2],"x":"é"}})");
    Config b = Config::parse("{ \"a\" : { \"x\" : \"\\u00e9\" , \"y\" : [ 1 , 2 ] } ,\n \"b\" : 1 }");
    EXPECT_EQ(pushprep_hash(a), pushprep_hash(b));
    EXPECT_NE(pushprep_hash(a), pushprep_hash(Config::parse(R"({"b":2,"a":{"y":[1,2],"x":"é"}})")));
}

// Only exported_at differs between a and b, so the calendar hash stays equal while the plain push
// hash moves. The extra invitee in c changes the calendar hash.
TEST(PushHash, CalendarHashIgnoresOnlyExportedAt) {
    Config a = Config::parse(R"({"events":[{"id":1,"invitees":["A"]}],"exported_at":1})");
    Config b = Config::parse(R"({"events":[{"id":1,"invitees":["A"]}],"exported_at":2})");
    Config c = Config::parse(R"({"events":[{"id":1,"invitees":["A","B"]}],"exported_at":1})");
    EXPECT_EQ(calendar_push_hash(a), calendar_push_hash(b));
    EXPECT_NE(calendar_push_hash(a), calendar_push_hash(c));
    EXPECT_NE(pushprep_hash(a), pushprep_hash(b));
}

TEST(CanonicalJson, NumbersAndEscapes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Doubles are written in positional form while the decimal exponent lies between -4 and 15,
    // with a trailing .0 on whole values (1E2 becomes 100.0). Outside that range they use exponent
    // form with a sign and at least two digits (0.00001 becomes 1e-05). Integer input stays
    // integral, even the largest unsigned 64-bit value. Keys sort by code point, so a and z come
    // before É and é.
    const Case cases[] = {
        {"0.1", "0.1"},
        {"1e16", "1e+16"},
        {"1e15", "1000000000000000.0"},
        {"1.0", "1.0"},
        {"100.0", "100.0"},
        {"1E2", "100.0"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"-2.5e-7", "-2.5e-07"},
        {"1.5e300", "1.5e+300"},
        {"-0.0", "-0.0"},
        {"123456789.125", "123456789.125"},
        {"-12", "-12"},
        {"18446744073709551615", "18446744073709551615"},
        {R"("\u0001\b\f\t\r\n")", R"("\u0001\b\f\t\r\n")"},
        {R"("\u007f/ü")", "\"\x7f/ü\""},
        {R"({"é":1,"z":2,"É":3,"a":4})", R"({"a":4,"z":2,"É":3,"é":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical_json(Config::parse(c.in)), c.out) << c.in;
}
