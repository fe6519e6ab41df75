// The Addon page against the stand-in site.
#include <QDir>
#include <QListWidget>

#include "core/addons/catalog.hpp"
#include "core/config/journal.hpp"
#include "site_window.hpp"
#include "support/build_paths.hpp"

using kx::gui::BoxKind;
using kxtest::drain;
using kxtest::SiteWindowTest;
using kxtest::wait_for;

namespace {

// Returns true only when each catalog entry's .toc file exists under Interface/AddOns/<folder>. A
// folder without its .toc counts as missing, and an empty catalog gives true.
bool all_installed(const std::filesystem::path& wow) {
    for (const auto& e : kx::ADDON_CATALOG) {
        if (!std::filesystem::exists(wow / "Interface" / "AddOns" / e.folder / e.toc)) return false;
    }
    return true;
}

}  // namespace

TEST_F(SiteWindowTest, FirstCheckInstallsMissingAddonsByItself) {
    // Passing true runs the start-up sequence, so the addon check and the install of missing
    // addons start without any click. The install wait below gets 60 s because it covers every
    // catalog entry.
    open(true);
    ASSERT_TRUE(wait_for([this] { return log_text().contains("Addons to update"); }));
    // Only missing addons: the update-all button has nothing to update.
    ASSERT_TRUE(wait_for([this] { return all_installed(wow_) && !app_->busy(); }, 60000));
    ASSERT_TRUE(wait_for([this] { return log_text().contains("Addons: versions match the site"); }));
    drain();
    EXPECT_FALSE(find<QPushButton>("btn_update_addons")->isEnabled());
    for (const std::string& key : kx::addon_keys()) {
        SCOPED_TRACE(key);
        // A row that is installed and matches the site shows a meta line starting with its version
        // "v…" and a name in the OK colour.
        EXPECT_TRUE(find<QLabel>(("addon_meta_" + key).c_str())->text().startsWith("v"));
        EXPECT_EQ(find<QLabel>(("addon_name_" + key).c_str())->palette().color(QPalette::WindowText),
                  QColor(kx::gui::C_OK));
    }
}

TEST_F(SiteWindowTest, RowsBeforeAndAfterACheckAndTheUpToDateClick) {
    // No timers run here, so nothing is checked until the refresh button is clicked.
    open();
    // Before any check: fallback names, "…", no reinstall or remove.
    EXPECT_EQ(find<QLabel>("addon_name_wardrobe")->text(), "Korvane Loomwell");
    EXPECT_EQ(find<QLabel>("addon_meta_guild")->text(), "\u2026");
    EXPECT_FALSE(find<QPushButton>("addon_remove_guild")->isEnabled());

    click("btn_refresh_addons");
    ASSERT_TRUE(wait_for([this] { return log_text().contains("Addons to update"); }));
    drain();
    // After a check, a missing row reads "not installed", a middle dot, then the site's version.
    EXPECT_TRUE(find<QLabel>("addon_meta_guild")->text().startsWith("not installed  \u00b7  v"));
    EXPECT_FALSE(find<QPushButton>("btn_update_addons")->isEnabled());

    // Install one row; the hub comes first when the suite is missing.
    click("addon_btn_news");
    // The row click starts the install job straight away, before any event is drained.
    EXPECT_TRUE(app_->busy());
    ASSERT_TRUE(idle());
    // idle() returns once the runner is free. The row names its remote version only after the
    // follow-up check that the install triggers.
    ASSERT_TRUE(wait_for([this] { return find<QLabel>("addon_meta_news")->text().contains("remote"); }));
    EXPECT_TRUE(std::filesystem::exists(wow_ / "Interface" / "AddOns" / "KorvaneNews"));

    // An up-to-date row: a click does nothing.
    drain();
    const QString before = log_text();
    click("addon_btn_news");
    drain();
    EXPECT_FALSE(app_->busy());
    // An unchanged log shows that no job ran for the up-to-date row.
    EXPECT_EQ(log_text(), before);
}

TEST_F(SiteWindowTest, RemoveAsksAndRemovesOnlyThatAddon) {
    open();
    // Installing everything first enables the remove button, which the waits below depend on.
    click("btn_inst_all");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(wait_for([this] { return find<QPushButton>("addon_remove_guild")->isEnabled(); }));
    const auto addons = wow_ / "Interface" / "AddOns";
    const auto& guild = kx::catalog_entry("guild");

    // The scripted desktop takes answers from the front of this queue. No keeps the folder, and
    // only the question is recorded.
    desktop_->answers = {false};
    click("addon_remove_guild");
    drain();
    EXPECT_EQ(desktop_->count(BoxKind::AskYesNo), 1);
    EXPECT_TRUE(std::filesystem::exists(addons / guild.folder));

    desktop_->answers = {true};
    click("addon_remove_guild");
    ASSERT_TRUE(idle());
    // The last recorded box must say that SavedVariables in WTF are kept.
    EXPECT_NE(desktop_->boxes.back().second.find("SavedVariables in WTF are kept."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(addons / guild.folder));
    // The hub and the shared folder stay, so removing one addon leaves whatever it relies on.
    EXPECT_TRUE(std::filesystem::exists(addons / kx::catalog_entry("hub").folder));
    EXPECT_TRUE(std::filesystem::exists(addons / kx::SHARED_ADDON_FOLDER));
    ASSERT_TRUE(
        wait_for([this] { return find<QLabel>("addon_meta_guild")->text().startsWith("not installed"); }));
    // The removal is in the journal, and so in the Sync page's History.
    const auto newest = kx::journal_read(1);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0]["action"], "uninstall");
    EXPECT_EQ(newest[0]["target"], "guild");
    QListWidget* history = find<QListWidget>("history_list");
    ASSERT_GT(history->count(), 0);
    EXPECT_TRUE(history->item(0)->text().contains("Remove: done")) << history->item(0)->text().toStdString();

    // A row that is not installed: removing asks nothing.
    const size_t asked = desktop_->boxes.size();
    click("addon_remove_guild");
    EXPECT_EQ(desktop_->boxes.size(), asked);
}

TEST_F(SiteWindowTest, AFailingCheckShowsOnTheFirstRowAndKeepsTheStatus) {
    open();
    click("btn_refresh_addons");
    ASSERT_TRUE(wait_for([this] { return log_text().contains("Addons to update"); }));
    drain();
    const QString guild_line = find<QLabel>("addon_meta_guild")->text();
    // With the game folder gone, the second check fails. The error lands on the hub row in the
    // error colour, while the guild row keeps its earlier text and no box appears.
    std::filesystem::remove_all(wow_);
    click("btn_refresh_addons");
    ASSERT_TRUE(wait_for([this] { return find<QLabel>("addon_meta_hub")->text().contains("error ("); }));
    EXPECT_EQ(find<QLabel>("addon_meta_hub")->palette().color(QPalette::WindowText), QColor(kx::gui::C_ERR));
    EXPECT_EQ(find<QLabel>("addon_meta_guild")->text(), guild_line);
    EXPECT_TRUE(desktop_->boxes.empty());
}

TEST_F(SiteWindowTest, MissingSettingsStopAddonActionsWithOneBox) {
    open();
    // Clearing the field blocks the action before any job starts. Exactly one error box appears,
    // with this exact text.
    type("entry_wow_path", "");
    click("btn_inst_all");
    ASSERT_EQ(desktop_->count(BoxKind::Error), 1);
    EXPECT_EQ(desktop_->boxes.back().second, "Set the WoW _retail_ folder.");
    EXPECT_FALSE(app_->busy());
}

class BrokenManifest : public SiteWindowTest {
    kx::testing::DevsiteOptions site_options() override { return {.switches = {"manifest404=all"}}; }
};

TEST_F(BrokenManifest, RowsShowLocalVersionsOnly) {
    open();
    click("btn_refresh_addons");
    ASSERT_TRUE(wait_for([this] { return log_text().contains("Addons to update"); }));
    drain();
    EXPECT_NE(log_text().indexOf("Remote version check skipped"), -1);
    // Without a remote version, a missing row drops the "· v…" tail.
    EXPECT_EQ(find<QLabel>("addon_meta_guild")->text(), "not installed");
    EXPECT_TRUE(desktop_->boxes.empty());
}

TEST_F(SiteWindowTest, ShotOfTheAddonPageInMixedStates) {
    open();
    click("addon_btn_news");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(wait_for([this] { return find<QLabel>("addon_meta_news")->text().contains("remote"); }));
    // An older guild addon on disk makes one row outdated.
    kxtest::find<QPushButton>(app_.get(), "nav_addon")->click();
    const auto toc =
        wow_ / "Interface" / "AddOns" / kx::catalog_entry("loot").folder / kx::catalog_entry("loot").toc;
    std::filesystem::create_directories(toc.parent_path());
    // A .toc claiming version 0.0.1 in the loot folder makes that row outdated. After the check,
    // its meta line shows an arrow, and update-all becomes enabled.
    std::ofstream(toc) << "## Title: KV Loot\n## Version: 0.0.1\n";
    click("btn_refresh_addons");
    ASSERT_TRUE(wait_for([this] { return find<QLabel>("addon_meta_loot")->text().contains("\u2192"); }));
    drain();
    EXPECT_TRUE(find<QPushButton>("btn_update_addons")->isEnabled());
    // The same folder that shots_dir() creates: <build>/gui-shots.
    const QString dir = QString(KX_BINARY_DIR) + "/gui-shots";
    QDir().mkpath(dir);
    EXPECT_TRUE(app_->grab().save(dir + "/page_addon_mixed.png"));
}
