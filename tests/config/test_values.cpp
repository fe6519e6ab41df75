/*
 * Checks the small value helpers: truthiness, text and whole-number reading of json values, UTF-8
 * repair and literal quoting, the Regex wrapper's flags and its use from several threads, and how
 * Reporter hides secrets. The table tests print each input's dump on failure, so the failing row
 * can be seen in the output.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/report.hpp"
#include "core/base/text.hpp"
#include "core/base/values.hpp"

using namespace kx;

// Null, false, zero, the empty string and empty containers all count as false, with empty text. A
// non-empty array's text is its compact JSON, "[1]".
TEST(ValueRules, CountsAsTrueAndTextOf) {
    struct Case {
        json v;
        bool truthy;
        std::string text;
    };
    std::vector<Case> cases = {
        {json(), false, ""},         {json(false), false, ""},        {json(0), false, ""},
        {json(0.0), false, ""},      {json(""), false, ""},           {json::array(), false, ""},
        {json::object(), false, ""}, {json(true), true, "true"},      {json(12), true, "12"},
        {json("x"), true, "x"},      {json::array({1}), true, "[1]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(counts_as_true(c.v), c.truthy) << c.v.dump();
        EXPECT_EQ(text_of(c.v), c.text) << c.v.dump();
    }
}

// Numbers truncate toward zero (45.9 gives 45, -45.9 gives -45) and true reads as 1. A string must
// be a whole number once its spaces are trimmed, so "1.5" is rejected. 1e30 exceeds long long, so
// it also gives nullopt.
TEST(ValueRules, WholeNumberReading) {
    struct Case {
        json v;
        std::optional<long long> want;
    };
    std::vector<Case> cases = {
        {json(12), 12},
        {json(45.9), 45},
        {json(-45.9), -45},
        {json(true), 1},
        {json(" 12 "), 12},
        {json("abc"), std::nullopt},
        {json("1.5"), std::nullopt},
        {json(1e30), std::nullopt},
        {json::array(), std::nullopt},
        {json(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(whole_number(c.v), c.want) << c.v.dump();
}

TEST(Text, Utf8WithReplacement) {
    EXPECT_EQ(utf8_replace("Zo\xc3\xab"), "Zo\xc3\xab");
    // The bad byte becomes one replacement character, and the bytes around it are kept.
    EXPECT_EQ(utf8_replace("a\xff"
                           "b"),
              "a\xef\xbf\xbd"
              "b");
    // A truncated three-byte sequence is one replacement, as Python does.
    EXPECT_EQ(utf8_replace("\xe2\x82"), "\xef\xbf\xbd");
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
}

TEST(Text, Literals) {
    // Text containing a single quote is wrapped in double quotes, with the newline and non-ASCII
    // byte escaped as \n and \xff. Plain text gets single quotes.
    EXPECT_EQ(bytes_literal("a'b\n\xff"), "b\"a'b\\n\\xff\"");
    EXPECT_EQ(bytes_literal("plain"), "b'plain'");
    EXPECT_EQ(text_literal("Zo\xc3\xab"), "'Zo\xc3\xab'");
}

TEST(Regex, ModesAndGroups) {
    // DOTALL lets "." cross the newline, and the non-greedy group stops at the first c, capturing
    // "\nb".
    Regex non_greedy(R"(a(.*?)c)", Regex::DOTALL);
    auto m = non_greedy.search("xa\nbcc");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->str(1), "\nb");
    // MULTILINE anchors ^ and $ at each line, and ICASE lets "KEY" match the lowercase key, so
    // both lines match.
    Regex ml(R"(^key=(\w+)$)", Regex::MULTILINE | Regex::ICASE);
    auto all = ml.find_all("KEY=one\nkey=two\n");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].str(1), "two");
    EXPECT_TRUE(Regex("[0-9]+").fullmatch("123"));
    EXPECT_FALSE(Regex("[0-9]+").fullmatch("123a"));
}

// Large texts are matched by a compiled copy made on first use, small ones by
// the original: both must give the same answers, from several threads at once.
TEST(Regex, SameAnswersForSmallAndLargeTextsAcrossThreads) {
    const Regex pat(R"re(^\s*\["(\w+)"\]\s*=\s*(\d+),?$)re", Regex::MULTILINE);
    std::string small = "x\n  [\"alpha\"] = 12,\n";
    // 200 KiB of leading spaces make this text large, with its one match at the very end.
    std::string large(200 * 1024, ' ');
    large += "\n[\"omega\"] = 7\n";
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Threads start on opposite parities, so small and large texts are searched at the
                // same time.
                const std::string& text = (i + t) % 2 ? large : small;
                auto m = pat.search(text);
                // fullmatch must fail because both texts hold lines outside the pattern.
                bool ok = m && m->str(1) == (&text == &large ? "omega" : "alpha") &&
                          pat.find_all(text).size() == 1 && !pat.fullmatch(text);
                if (!ok) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // The large-text path must honour ICASE too: 100 KiB of 'A' matched by "a+".
    EXPECT_TRUE(Regex("a+b", Regex::ICASE).fullmatch(std::string(100 * 1024, 'A') + "b"));
}

TEST(Report, RedactionAndSwallowedStepErrors) {
    EXPECT_EQ(redact_token("tok and tok", "tok"), "*** and ***");
    // An empty secret leaves the text unchanged rather than masking anything.
    EXPECT_EQ(redact_token("tok", ""), "tok");
    std::string got;
    Reporter([&](const std::string& l) { got = l; }).hiding("sek").line("Bearer sek");
    EXPECT_EQ(got, "Bearer ***");
    // A step callback that throws is swallowed, so reporting can never stop the work it reports
    // on.
    EXPECT_NO_THROW(Reporter({}, [](auto&&...) {
                        throw std::runtime_error("x");
                    }).step(Lane::pull, "roster", StepState::run));
}

// Each copy adds its secret to those it was made from; none of them shows,
// even one inside another, and a copy that reports elsewhere keeps them.
TEST(Report, SecretsAddUpAcrossCopies) {
    std::vector<std::string> got;
    const Reporter face([&](const std::string& l) { got.push_back(l); });
    const Reporter outer = face.hiding("kx_legacy");
    // inner hides kx_legacy, kx_legacy_and_more and bearer, and the empty secret adds nothing. The
    // longer secret is masked whole, so it shows as "***" and not "***_and_more". outer hides only
    // kx_legacy, and face hides nothing.
    const Reporter inner = outer.hiding("kx_legacy_and_more").hiding("bearer").hiding("");
    inner.line("kx_legacy_and_more, kx_legacy, bearer, plain");
    outer.line("kx_legacy, bearer");
    face.line("kx_legacy");
    // through and lines_only change where lines go but keep inner's secrets, so "bearer" is masked
    // in both.
    inner.through([&](const std::string& l) { got.push_back("through: " + l); }, {}).line("bearer");
    inner.lines_only().line("bearer");
    EXPECT_EQ(got, (std::vector<std::string>{"***, ***, ***, plain", "***, bearer", "kx_legacy",
                                             "through: ***", "***"}));
}
