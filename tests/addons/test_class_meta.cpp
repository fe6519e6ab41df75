/*
 * Checks the class tool's meta data rules: spotting the free stub and reading the generated stamp
 * in the data text, ordering stamps, deciding whether an installed class tool is full, whether its
 * data is missing or stale, and rewriting the BUILD_HAS_META flag. The ClassTool fixture's full()
 * writes a complete install that each case then spoils in one way.
 */
#include <gtest/gtest.h>

#include "addon_fixture.hpp"
#include "core/addons/class_meta.hpp"
#include "core/base/json.hpp"

using namespace kx;
using namespace kxtest;

// Stub means the stamp is exactly "free", case-sensitive; spaces and newlines may surround '=',
// the stamp is trimmed, the first generated assignment wins and text without one gives an empty
// stamp.
TEST(ClassMetaText, StubAndStamp) {
    struct Case {
        std::string raw;
        bool stub;
        std::string stamp;
    } cases[] = {
        {"ns.DB={} generated=\"free\"", true, "free"},
        {"ns.DB={} generated   =  \"free\"", true, "free"},
        {"generated\n=\n\"free\"", true, "free"},
        {"ns.DB={} generated = \"FREE\"", false, "FREE"},
        {"ns.DB={} generated = \" 2025-03-01T10:00:00Z \"", false, "2025-03-01T10:00:00Z"},
        {"ns.DB={}", false, ""},
        {"generated = \"2025-01-01\" generated = \"free\"", true, "2025-01-01"},
        {"generated = \"\xff\"", false, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_free_class_meta_stub(c.raw), c.stub) << c.raw;
        EXPECT_EQ(class_meta_generated(c.raw), c.stamp) << c.raw;
    }
}

// Stamps compare as text, except that "free", "-" and an empty local stamp count as older than any
// nonblank remote; a blank remote never makes the local one older.
TEST(ClassMetaText, StampComparison) {
    struct Case {
        const char* local;
        const char* remote;
        bool older;
    } cases[] = {
        {"2025-03-01T10:00:00Z", "2025-03-02T10:00:00Z", true},
        {"2025-03-02T10:00:00Z", "2025-03-01T10:00:00Z", false},
        {"2025-03-01T10:00:00Z", "2025-03-01T10:00:00Z", false},
        {"-", "2000-01-01", true},
        {"free", "2000-01-01", true},
        {"", "x", true},
        {"", "", false},
        {"2025-01-01", "  ", false},
        {"FREE", "2025-01-01", false},  // compared as text: 'F' sorts after '2'
    };
    for (const auto& c : cases)
        EXPECT_EQ(generated_is_older(c.local, c.remote), c.older) << c.local << " / " << c.remote;
}

class ClassTool : public AddonFolder {
protected:
    fs::path folder() const { return root / "KorvaneClassTool"; }
    // The default data is real, not the stub; the flag is written as TRUE, which still counts, so
    // its value is matched in any case.
    void full(const std::string& data = "ns.DB={} generated=\"2025-03-01\"") {
        write_text(folder() / "KorvaneClassTool.toc", toc("5.0"));
        write_text(folder() / "BuildFlags.lua", "local ADDON, ns = ...\nns.BUILD_HAS_META = TRUE\n");
        write_text(root / "KorvaneClassTool_Data" / "MarletData.lua", data);
    }
};

// Full needs BuildFlags.lua with the flag true and nonempty, non-stub data in the sibling
// KorvaneClassTool_Data folder; data inside the addon's own Data folder is not enough.
TEST_F(ClassTool, FullOnlyWithFlagAndRealDataBeside) {
    full();
    EXPECT_TRUE(class_tool_is_full(folder()));
    struct Case {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"flag false", [&] { write_text(folder() / "BuildFlags.lua", "ns.BUILD_HAS_META = false\n"); }},
        {"no flags file", [&] { fs::remove(folder() / "BuildFlags.lua"); }},
        {"stub data",
         [&] { write_text(root / "KorvaneClassTool_Data" / "MarletData.lua", "generated = \"free\""); }},
        {"empty data", [&] { write_text(root / "KorvaneClassTool_Data" / "MarletData.lua", ""); }},
        {"data only inside the addon",
         [&] {
             fs::remove_all(root / "KorvaneClassTool_Data");
             write_text(folder() / "Data" / "MarletData.lua", "ns.DB={} generated=\"2025\"");
         }},
    };
    for (const auto& c : cases) {
        // Rebuilt before each spoil, so every case breaks exactly one condition.
        full();
        c.spoil();
        EXPECT_FALSE(class_tool_is_full(folder())) << c.what;
    }
}

TEST_F(ClassTool, MissingOrStale) {
    // Not installed counts as neither missing nor stale.
    EXPECT_FALSE(class_meta_missing_or_stale(cfg)) << "not installed";
    write_text(folder() / "KorvaneClassTool.toc", toc("5.0"));
    EXPECT_TRUE(class_meta_missing_or_stale(cfg)) << "no data";
    write_text(folder() / "Data" / "MarletData.lua", "generated = \"free\"");
    EXPECT_TRUE(class_meta_missing_or_stale(cfg)) << "stub only";
    write_text(folder() / "Data" / "MarletData.lua", "ns.DB={} generated = \"2025-03-01\"");
    EXPECT_FALSE(class_meta_missing_or_stale(cfg));
    // A remote stamp newer than the local one makes the data stale; an equal one does not.
    EXPECT_TRUE(class_meta_missing_or_stale(cfg, "2025-03-02"));
    EXPECT_FALSE(class_meta_missing_or_stale(cfg, "2025-03-01"));
    // The data folder's file is found first.
    write_text(root / "KorvaneClassTool_Data" / "MarletData.lua", "ns.DB={} generated = \"2025-04-01\"");
    EXPECT_FALSE(class_meta_missing_or_stale(cfg, "2025-03-15"));
    // class_meta_bytes reads the same file the check found first.
    EXPECT_EQ(class_meta_bytes(cfg), "ns.DB={} generated = \"2025-04-01\"");
    Settings c = cfg;
    c.wow_path = "";
    // An empty game path gives false rather than an error.
    EXPECT_FALSE(class_meta_missing_or_stale(c));
}

// Only the first assignment changes, matched in any case and written lowercase with its spacing
// and trailing comment kept. A rewrite turns CRLF into LF, while a file with no assignment keeps
// its CRLF untouched.
TEST_F(ClassTool, BuildFlagRewrite) {
    fs::path flags = folder() / "BuildFlags.lua";
    struct Case {
        std::string before, after;
    } cases[] = {
        {"local ADDON, ns = ...\r\nns.BUILD_HAS_META = false\r\n",
         "local ADDON, ns = ...\nns.BUILD_HAS_META = true\n"},
        {"ns.build_has_meta=FALSE -- x\nns.BUILD_HAS_META = false\n",
         "ns.build_has_meta=true -- x\nns.BUILD_HAS_META = false\n"},
        {"ns.BUILD_HAS_META = true\n", "ns.BUILD_HAS_META = true\n"},
        {"-- no assignment\r\n", "-- no assignment\r\n"},
    };
    for (const auto& c : cases) {
        write_text(flags, c.before);
        set_build_has_meta(flags, true);
        EXPECT_EQ(read_text(flags), c.after) << c.before;
    }
    write_text(flags, "ns.BUILD_HAS_META = true\n");
    set_build_has_meta(flags, false);
    EXPECT_EQ(read_text(flags), "ns.BUILD_HAS_META = false\n");
    // The value argument defaults to true; a missing file is not created.
    set_build_has_meta(folder() / "Missing.lua");
    EXPECT_FALSE(fs::exists(folder() / "Missing.lua"));
}
