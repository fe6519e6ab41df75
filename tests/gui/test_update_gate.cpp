// The update gate against a stand-in site that publishes a newer client.
#include <QDir>

#include "core/base/version.hpp"
#include "gui/sidebar.hpp"
#include "gui/sync_page.hpp"
#include "site_window.hpp"
#include "support/build_paths.hpp"

using kx::gui::BoxKind;
using kxtest::drain;
using kxtest::SiteWindowTest;
using kxtest::wait_for;

namespace {

class NewerClient : public SiteWindowTest {
protected:
    kx::testing::DevsiteOptions site_options() override { return {.switches = {"client_version=99.0.0"}}; }
    void seed(kx::Config& cfg) override { cfg["start_watch_on_launch"] = true; }
    bool gate_on_top() { return app_->top_of_stack() == find("update_gate"); }
};

}  // namespace

TEST_F(NewerClient, GateBlocksActionsAndTheUpdateStartsOnce) {
    open(true);
    ASSERT_TRUE(wait_for([this] { return gate_on_top(); }));
    drain();
    EXPECT_NE(find<QLabel>("client_gate_body")->text().indexOf("Available: v99.0.0"), -1);
    EXPECT_EQ(find<QLabel>("kx_status")->text(), "Update Korvane to use Sync now, Pull, Push and Watch.");
    // The update starts by itself; in a development run it opens the
    // installer's address and keeps the gate with the button enabled.
    ASSERT_TRUE(wait_for([this] { return !desktop_->urls.empty(); }));
    drain();
    EXPECT_EQ(desktop_->urls.size(), 1u);
    EXPECT_NE(desktop_->urls[0].find("/downloads/"), std::string::npos);
    ASSERT_TRUE(wait_for([this] { return find<QPushButton>("btn_client_update")->isEnabled(); }));
    EXPECT_EQ(find<QPushButton>("btn_client_update")->text(), "Install update");
    QTest::qWait(600);
    EXPECT_EQ(desktop_->urls.size(), 1u);  // no second automatic start

    // Neither the addon check nor watch ran.
    EXPECT_EQ(log_text().indexOf("Addons"), -1);
    EXPECT_EQ(app_->form().watch_status.get(), "Watch OFF");

    // Every action is refused with the gate text and brings the gate back.
    EXPECT_FALSE(find<QPushButton>("btn_watch")->isEnabled());
    for (const char* page : {"nav_sync", "nav_addon"}) {
        click(page);
        EXPECT_FALSE(gate_on_top());
    }
    emit find<kx::gui::Sidebar>("sidebar")->watch_clicked();
    drain();
    EXPECT_TRUE(gate_on_top());
    EXPECT_EQ(app_->form().watch_status.get(), "Watch OFF");
    click("nav_addon");
    EXPECT_FALSE(find<QPushButton>("addon_btn_guild")->isEnabled());
    const int refused = log_text().count("Update Korvane to use Sync now, Pull, Push and Watch.");
    emit find<kx::gui::SyncPage>("page_sync")->action_requested("now");
    drain();
    EXPECT_TRUE(gate_on_top());
    EXPECT_EQ(log_text().count("Update Korvane to use Sync now, Pull, Push and Watch."), refused + 1);
    EXPECT_FALSE(app_->busy());

    // A click starts a second attempt; a click during it does nothing.
    click("btn_client_update");
    EXPECT_FALSE(find<QPushButton>("btn_client_update")->isEnabled());
    EXPECT_EQ(find<QPushButton>("btn_client_update")->text(), "Downloading installer\u2026");
    ASSERT_TRUE(wait_for([this] { return desktop_->urls.size() == 2; }));

    const QString dir = QString(KX_BINARY_DIR) + "/gui-shots";
    QDir().mkpath(dir);
    drain();
    EXPECT_TRUE(app_->grab().save(dir + "/update_gate.png"));
}

// Started in the tray without a session, the window builds nothing and asks
// the site nothing until it is first shown; then the gate comes up, and the
// log holds the lines written before the content existed.
TEST_F(NewerClient, ATrayStartWithoutASessionChecksWhenFirstShown) {
    open_in_tray();
    EXPECT_FALSE(app_->built());
    EXPECT_EQ(app_->findChild<QWidget*>("page_sync"), nullptr);
    // A check made now would tell the tray about the update.
    QTest::qWait(1000);
    drain();
    EXPECT_TRUE(desktop_->notes.empty());
    EXPECT_EQ(app_->findChild<QWidget*>("page_sync"), nullptr);

    app_->show();
    EXPECT_TRUE(app_->built());
    ASSERT_TRUE(wait_for([this] { return gate_on_top(); }));
    drain();
    EXPECT_NE(log_text().indexOf("Config loaded from"), -1);
    EXPECT_NE(find<QLabel>("client_gate_body")->text().indexOf("Available: v99.0.0"), -1);
    EXPECT_EQ(find<QLabel>("kx_status")->text(), "Update Korvane to use Sync now, Pull, Push and Watch.");
    EXPECT_EQ(app_->current_page(), "settings");
}

TEST_F(NewerClient, TheGateComesBackAfterALanguageChange) {
    open(true);
    ASSERT_TRUE(wait_for([this] { return gate_on_top(); }));
    ASSERT_TRUE(wait_for([this] { return !desktop_->urls.empty(); }));
    click("nav_settings");
    choose("lang_combo", find<QComboBox>("lang_combo")->findText("Deutsch"));
    ASSERT_TRUE(wait_for([this] { return gate_on_top(); }));
    EXPECT_EQ(find<QLabel>("client_gate_body")->text().toStdString(),
              kx::i18n::t("client_gate_body", {{"local", kx::client_version()}, {"remote", "99.0.0"}}));
}

TEST_F(SiteWindowTest, ACurrentClientGoesOnToTheAddonCheck) {
    open(true);
    ASSERT_TRUE(wait_for([this] { return log_text().contains("Korvane is up to date"); }));
    ASSERT_TRUE(wait_for([this] { return log_text().contains("Addons"); }));
    EXPECT_NE(find("update_gate"), app_->top_of_stack());
    // The start-up addon update ends before the window goes: its worker
    // would otherwise log into a window that no longer exists.
    ASSERT_TRUE(wait_for(
        [this] { return log_text().contains("Addons: versions match the site") && !app_->busy(); }, 60000));
    drain();
}
