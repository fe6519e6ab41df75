// The addon commands of the korvane program against the stand-in site
// program, end to end.
#include <gtest/gtest.h>

#include <sstream>

#include "addon_fixture.hpp"
#include "core/addons/archive.hpp"
#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "support/build_paths.hpp"
#include "support/devsite_process.hpp"
#include "support/run_program.hpp"

using namespace kx;
using namespace kxtest;
using kx::testing::DevsiteProcess;
using kx::testing::ProgramResult;

namespace {

// getline drops each newline, and a trailing newline adds no empty row, which the row counts below
// rely on.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class AddonCommands : public AddonFolder {
protected:
    // Starts the site as a separate process with the given switches, then saves a config.json that
    // points the program at it with a session, payload key and guild id. This must run before
    // run().
    void start(std::vector<std::string> switches = {}) {
        site = std::make_unique<DevsiteProcess>(kx::testing::DevsiteOptions{false, "", "", "", switches, {}});
        Settings c = cfg;
        c.base_url = site->external_base_url();
        c.api_token = "demo-session-token-7Qm2xV9c";
        c.payload_key = "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl8=";
        c.guild_id = 7;
        c.ui_language = "en";  // whatever the machine's language, the lines below are English
        save_settings(c, base / "config.json");
    }
    // Runs the built program with the saved config passed as --config, and with TMPDIR set to the
    // fixture's temp folder so the program's temporary files land there.
    ProgramResult run(std::vector<std::string> args) {
        args.insert(args.end(), {"--config", path_text(base / "config.json")});
        kx::testing::RunOptions opt;
        opt.env["TMPDIR"] = path_text(tmp);
        return kx::testing::run_program(KX_KORVANE_EXE, args, opt);
    }
    std::unique_ptr<DevsiteProcess> site;
};

}  // namespace

// Full cycle through the program: install all, list, repair a broken .toc through update, then
// uninstall.
TEST_F(AddonCommands, InstallListUpdateUninstall) {
    start();
    ProgramResult r = run({"install"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The output is piped rather than a terminal, so stderr must stay empty.
    EXPECT_EQ(r.err, "") << "no progress bar when standard error is not a terminal";
    EXPECT_NE(r.out.find("Installed KorvaneNews v1.0.4 -> " + path_text(root / "KorvaneNews")),
              std::string::npos);
    EXPECT_NE(r.out.find("Meta updated (TWW S3) → "), std::string::npos) << r.out;
    EXPECT_TRUE(staging_clean());
    // The meta refresh saved its hash into the chosen config.json.
    EXPECT_FALSE(load_settings(base / "config.json").last_meta_hash.empty());

    r = run({"addons"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = split_lines(r.out);
    // Nine rows: the manifest status line plus one row for each of the eight catalog addons.
    ASSERT_EQ(rows.size(), 9u) << r.out;
    EXPECT_EQ(rows[0].rfind("Manifest OK (", 0), 0u);
    EXPECT_EQ(rows[1], "Korvane Suite: v1.4.6 / remote v1.4.6 [ok] (" + path_text(root / "Korvane") + ")");
    EXPECT_EQ(rows[3], "Korvane Class Tool (Meta Builds): v2.5.0 / remote v2.5.0 [ok] (" +
                           path_text(root / "KorvaneClassTool") + ")");

    // An addon whose .toc lost its version shows as missing and outdated.
    write_text(root / "KorvaneLoot" / "KorvaneLoot.toc", "## Title: KorvaneLoot\n");
    r = run({"addons"});
    // A .toc with no version reads as missing, so the addon is flagged [UPDATE] against remote
    // 2.0.1.
    EXPECT_NE(r.out.find("KorvaneLoot: missing / remote v2.0.1 [UPDATE] ("), std::string::npos) << r.out;
    r = run({"update"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Updating KorvaneLoot: not installed -> 2.0.1"), std::string::npos) << r.out;
    // The meta hash saved by install still matches, so the update skips the meta rewrite.
    EXPECT_NE(r.out.find("Meta unchanged (same hash) — skipped."), std::string::npos) << r.out;

    r = run({"uninstall", "all"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Removed KorvaneShared"), std::string::npos);
    // The whole root is empty afterwards, including the shared library folder.
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(AddonCommands, UnknownTargetAndSiteTrouble) {
    // The site answers 404 for every manifest request and for meta.
    start({"manifest404=all", "meta404=1"});
    ProgramResult r = run({"install", "Bogus"});
    EXPECT_EQ(r.status, 1);
    // An unknown target exits 1 before anything is written, and the message on stderr lists the
    // valid targets.
    EXPECT_EQ(r.err, "Unknown addon: Bogus (use hub|guild|class|news|wayline|whispers|loot|wardrobe|all)\n");
    EXPECT_TRUE(fs::is_empty(root));

    r = run({"addons"});
    EXPECT_EQ(r.status, 0);
    auto rows = split_lines(r.out);
    ASSERT_EQ(rows.size(), 9u) << r.out;
    EXPECT_EQ(rows[0].rfind("Remote version check skipped: Manifest fetch failed: Manifest HTTP 404: ", 0),
              0u);
    // With no manifest, every addon's remote version is unknown.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_NE(rows[i].find(" / remote ? ["), std::string::npos) << rows[i];
    EXPECT_NE(rows[1].find("[UPDATE]"), std::string::npos) << "the shared library is missing";

    // Without a manifest the class tool still comes from its fixed path; no meta snapshot is a skip.
    r = run({"install", "class"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Meta: the site has no current snapshot — skipped."), std::string::npos) << r.out;
}

// The wardrobe archive nests its files in a folder with another name. That folder is placed under
// the catalog folder, and with no .toc where one is expected, the version shows as ?.
TEST_F(AddonCommands, SingleFolderOfAnotherNameLandsInsideTheAddonFolder) {
    start({"nested_wardrobe=1"});
    ProgramResult r = run({"install", "loomwell"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_regular_file(root / "KorvaneWardrobe" / "Loomwell" / "KorvaneWardrobe.toc"));
    EXPECT_NE(r.out.find("Installed Korvane Loomwell v? -> "), std::string::npos) << r.out;
}

// A data folder given to the site replaces its built-in manifest and archives. Both a flat guild
// version string and a zip whose .toc sits at the archive's top level are honoured.
TEST_F(AddonCommands, DataFolderFilesReplaceTheBuiltInOnes) {
    fs::path data = base / "site-data";
    write_text(data / "korvane-addons.json", R"({"addons":{"guild":"9.9"}})");
    write_text(data / "downloads" / "KorvaneLoot.zip", build_zip({{"KorvaneLoot.toc", toc("7.7")}}));
    site =
        std::make_unique<DevsiteProcess>(kx::testing::DevsiteOptions{false, "", "", path_text(data), {}, {}});
    Settings c = cfg;
    c.base_url = site->external_base_url();
    c.ui_language = "en";
    save_settings(c, base / "config.json");
    ProgramResult r = run({"addons"});
    EXPECT_NE(r.out.find("KorvaneGuildTool: missing / remote v9.9 [UPDATE]"), std::string::npos) << r.out;
    r = run({"install", "loot"});
    EXPECT_NE(r.out.find("Installed KorvaneLoot v7.7 -> "), std::string::npos) << r.out << r.err;
}
