// The Settings page against the stand-in site: login, the guild and role
// switch, the snapshot the core gets, and what bad input does.
#include <QCheckBox>

#include "core/config/paths.hpp"
#include "gui/sync_page.hpp"
#include "site_window.hpp"

using kx::gui::BoxKind;
using kxtest::drain;
using kxtest::SiteWindowTest;
using kxtest::wait_for;
namespace fs = std::filesystem;

namespace {

// Shown when its page is on top (the page itself may be covered).
bool shown(QWidget* w) { return w && !w->isHidden(); }

}  // namespace

TEST_F(SiteWindowTest, LoginKeepsAWrongPasswordAndEmptiesARightOne) {
    open();
    EXPECT_EQ(app_->current_page(), "settings");
    type("entry_email", "demo@korvane.test");
    type("password_entry", "not-the-password");
    click("btn_login");
    ASSERT_TRUE(idle());
    EXPECT_EQ(app_->form().status_detail.get(), "Login failed");
    EXPECT_EQ(find<QLineEdit>("password_entry")->text(), "not-the-password");
    ASSERT_EQ(desktop_->count(BoxKind::Error), 1);
    EXPECT_EQ(find<QComboBox>("guild_combo")->count(), 0);

    type("password_entry", "demo-password");
    click("btn_login");
    ASSERT_TRUE(wait_for([this] { return find<QComboBox>("guild_combo")->count() == 2 && !app_->busy(); }));
    drain();
    EXPECT_TRUE(find<QLineEdit>("password_entry")->text().isEmpty());
    EXPECT_EQ(app_->current_page(), "sync");
    EXPECT_EQ(app_->form().status_title.get(), "CONNECTED");
    EXPECT_EQ(app_->form().status_detail.get(), "Demo Officer \u00b7 2 guilds");
    // Officer layout: Push, Force push, the fifth flow line and two lanes.
    EXPECT_TRUE(shown(find<QPushButton>("btn_push")));
    EXPECT_TRUE(shown(find<QPushButton>("btn_force_push")));
    EXPECT_TRUE(shown(find<QPushButton>("flow_5")));
    EXPECT_TRUE(find("step_canvas")->accessibleDescription().startsWith("PUSH \u00b7 Events"));
    // The session is saved; the password never is.
    const auto cfg = saved();
    EXPECT_EQ(cfg["email"], "demo@korvane.test");
    EXPECT_FALSE(cfg["api_token"].get<std::string>().empty());
    std::string file = kx::read_file(cfg_path_).value_or("");
    EXPECT_EQ(file.find("demo-password"), std::string::npos);
    EXPECT_NE(log_text().indexOf("Config saved"), -1);
}

TEST_F(SiteWindowTest, ChoosingTheMemberGuildSwitchesTheLayoutAndTheSnapshot) {
    open();
    login();
    auto* combo = find<QComboBox>("guild_combo");
    const int member = combo->findText("Beta \u2014 ", Qt::MatchStartsWith);
    ASSERT_GE(member, 0);
    choose("guild_combo", member);

    EXPECT_FALSE(shown(find<QPushButton>("btn_push")));
    EXPECT_FALSE(shown(find<QPushButton>("btn_force_push")));
    EXPECT_FALSE(shown(find<QPushButton>("flow_5")));
    EXPECT_TRUE(find("step_canvas")->accessibleDescription().startsWith("PULL \u00b7 Roster"));
    EXPECT_EQ(find<QLabel>("lbl_sync_hint")->text().toStdString(), kx::i18n::t("sync_hint_member"));
    EXPECT_EQ(find<QLabel>("side_hint")->text().toStdString(), kx::i18n::t("side_hint_member"));
    EXPECT_NE(log_text().indexOf("Guild selected: Beta"), -1);

    // The saved file and the core's snapshot follow the chosen guild.
    const auto cfg = saved();
    EXPECT_EQ(cfg["guild_id"], 12);
    EXPECT_EQ(cfg["is_officer"], false);
    EXPECT_EQ(cfg["expected_guild"], "Beta");

    // Force push as a member asks nothing and runs nothing.
    emit find<kx::gui::SyncPage>("page_sync")->force_push_requested();
    drain();
    EXPECT_TRUE(desktop_->boxes.empty());
    EXPECT_FALSE(app_->busy());
}

TEST_F(SiteWindowTest, IntervalAndBadFormValuesAreSavedSoundly) {
    open();
    struct Case {
        const char* typed;
        int saved;
    } cases[] = {{"abc", 120}, {"0", 120}, {"", 120}, {"10", 30}, {"45", 45}, {" 90 ", 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type("entry_interval", c.typed);
        click("btn_save");
        EXPECT_EQ(saved()["pull_interval_seconds"], c.saved);
    }
    EXPECT_EQ(desktop_->count(BoxKind::Info), 6);

    // A site address that is no address, a game folder that does not exist:
    // Sync now stops with the core's one-line reason, nothing starts.
    type("entry_wow_path", (tmp_.path() / "nowhere").string());
    click("btn_now");
    drain();
    ASSERT_EQ(desktop_->count(BoxKind::Error), 1);
    EXPECT_FALSE(app_->busy());
}

TEST_F(SiteWindowTest, AConfigThatCannotBeWrittenStopsTheActionWithOneMessage) {
    open();
    // A folder where the file should be: every write fails.
    std::filesystem::remove(cfg_path_);
    std::filesystem::create_directory(cfg_path_);
    click("btn_save");
    ASSERT_EQ(desktop_->count(BoxKind::Error), 1);
    EXPECT_EQ(desktop_->count(BoxKind::Info), 0);
    EXPECT_EQ(log_text().count("Config saved"), 0);
    // The window stays usable: the guild and Sync now refuse the same way.
    click("btn_now");
    EXPECT_EQ(desktop_->count(BoxKind::Error), 2);
    EXPECT_FALSE(app_->busy());
}

class JunkGuilds : public SiteWindowTest {
    void seed(kx::Config& cfg) override {
        cfg["guilds"] =
            kx::Config::parse(R"([7, "x", {"name": 5}, {"id": 9, "name": "Gamma", "is_officer": true}])");
        cfg["guild_id"] = 9;
    }
};

TEST_F(JunkGuilds, RecordsThatAreNoGuildsAreLeftOut) {
    open();
    auto* combo = find<QComboBox>("guild_combo");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "5 \u2014 ? (member)");
    EXPECT_EQ(combo->currentText(), "Gamma \u2014 ? (officer)");
    EXPECT_TRUE(shown(find<QPushButton>("btn_push")));
}

// Every bound control starts from the saved file, and what is typed reaches
// the saved file through its field.
struct SavedSettings : SiteWindowTest {
    void seed(kx::Config& cfg) override {
        cfg["email"] = "ann@x.example";
        cfg["account"] = "ACC1";
        cfg["pull_interval_seconds"] = 300;
        cfg["start_watch_on_launch"] = false;
        cfg["notifications"] = false;
    }
};

TEST_F(SavedSettings, BoundControlsShowAndWriteTheirFields) {
    open();
    const std::pair<const char*, std::string> entries[] = {{"entry_url", site_->base_url()},
                                                           {"entry_email", "ann@x.example"},
                                                           {"entry_wow_path", kx::path_text(wow_)},
                                                           {"entry_account", "ACC1"},
                                                           {"entry_interval", "300"}};
    for (const auto& [name, want] : entries)
        EXPECT_EQ(find<QLineEdit>(name)->text().toStdString(), want) << name;
    EXPECT_FALSE(find<QCheckBox>("chk_watch_keep")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("chk_notifications")->isChecked());

    // Text that is no number yet stays as typed; the field holds the default.
    type("entry_interval", "3x");
    EXPECT_EQ(find<QLineEdit>("entry_interval")->text(), "3x");
    EXPECT_EQ(app_->form().settings.get().pull_interval_seconds, kx::Settings{}.pull_interval_seconds);

    type("entry_interval", "600");
    type("entry_account", " ACC2 ");
    QTest::mouseClick(find<QCheckBox>("chk_watch_keep"), Qt::LeftButton);
    click("btn_save");
    const kx::Config cfg = saved();
    EXPECT_EQ(cfg["pull_interval_seconds"], 600);
    EXPECT_EQ(cfg["account"], "ACC2");
    EXPECT_EQ(cfg["start_watch_on_launch"], true);
    EXPECT_EQ(cfg["notifications"], false);

    // A value set by the window (a found folder, a logout) shows at once.
    app_->form().settings.set(&kx::Settings::email, "bob@x.example");
    EXPECT_EQ(find<QLineEdit>("entry_email")->text(), "bob@x.example");
}

TEST_F(SiteWindowTest, BrowseFillsTheFolderAndCancelKeepsIt) {
    open();
    const std::string before = app_->form().settings.get().wow_path;
    desktop_->folder.reset();
    click("btn_browse");
    EXPECT_EQ(app_->form().settings.get().wow_path, before);
    desktop_->folder = tmp_.path() / "Caf\u00e9";
    click("btn_browse");
    EXPECT_EQ(find<QLineEdit>("entry_wow_path")->text().toStdString(), (tmp_.path() / "Caf\u00e9").string());
}

TEST_F(SiteWindowTest, LogoutClearsTheSessionAndShowsSettings) {
    open();
    login();
    click("btn_logout");
    drain();
    EXPECT_EQ(app_->current_page(), "settings");
    EXPECT_EQ(app_->form().status_title.get(), "NOT CONNECTED");
    EXPECT_EQ(find<QComboBox>("guild_combo")->count(), 0);
    EXPECT_EQ(saved()["api_token"], "");
    EXPECT_NE(log_text().indexOf("Watch stopped\nLogout"), -1);
    // Battle.net without a session asks to log in first.
    click("btn_bnet");
    ASSERT_FALSE(desktop_->boxes.empty());
    EXPECT_EQ(desktop_->boxes.back().second, "Log in first.");
}

TEST_F(SiteWindowTest, EveryControlHasAnAccessibleName) {
    open();
    for (QWidget* w : app_->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(app_.get())) continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
    EXPECT_EQ(find<QLineEdit>("entry_email")->accessibleName(), "Email");
    EXPECT_EQ(find<QPushButton>("btn_login")->accessibleName(), "Log in");
    EXPECT_EQ(find<QPushButton>("btn_force_push")->accessibleName(), "Force push");
}

TEST_F(SiteWindowTest, AFoundGameFolderFillsOnlyAFieldTheUserLeftEmpty) {
    const fs::path game_a = tmp_.path() / "A" / "World of Warcraft" / "_retail_";
    const fs::path game_b = tmp_.path() / "B" / "World of Warcraft" / "_retail_";
    fs::create_directories(game_a);
    fs::create_directories(game_b);
    const std::string a = kx::path_text(fs::weakly_canonical(game_a));
    const std::string b = kx::path_text(fs::weakly_canonical(game_b));
    const std::string typed = kx::path_text(tmp_.path() / "gone" / "_retail_");
    struct Case {
        const char* what;
        std::optional<std::string> wow_path;  // nullopt: not in config.json
        std::vector<fs::path> registry;
        std::string field;  // what the field shows
        int listed;         // -1: the list stays hidden
    } cases[] = {
        {"no value, two installs", std::nullopt, {game_a.parent_path(), game_b}, a, 2},
        {"empty value, one install", "", {game_b}, b, -1},
        {"the built-in guess, one install", kx::default_wow_path(), {game_a}, a, -1},
        {"a typed folder that is gone", typed, {game_a}, typed, 1},
        {"an existing folder", kx::path_text(wow_), {game_a, game_b}, kx::path_text(wow_), -1},
        {"nothing installed", "", {}, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kx::Config cfg = saved();
        if (c.wow_path)
            cfg["wow_path"] = *c.wow_path;
        else
            cfg.erase("wow_path");
        save_file(cfg);
        game_search_->registry = c.registry;
        open();
        EXPECT_EQ(find<QLineEdit>("entry_wow_path")->text().toStdString(), c.field);
        auto* list = find<QComboBox>("wow_found_combo");
        EXPECT_FALSE(list->accessibleName().isEmpty());
        EXPECT_EQ(list->isHidden(), c.listed < 0);
        // Picking from the list fills the field, and Save keeps it.
        if (c.listed > 0) {
            EXPECT_EQ(list->count(), c.listed);
            const int last = list->count() - 1;
            choose("wow_found_combo", last);
            EXPECT_EQ(app_->form().settings.get().wow_path, list->itemText(last).toStdString());
            click("btn_save");
            EXPECT_EQ(saved()["wow_path"], list->itemText(last).toStdString());
        }
        // Each case starts a window of its own.
        app_.reset();
        drain();
    }
}

TEST_F(SiteWindowTest, TheLoginStartBoxWritesAndRemovesTheEntry) {
    autostart_->program = "/somewhere/korvane";
    open();
    auto* box = find<QCheckBox>("chk_autostart");
    EXPECT_EQ(box->accessibleName().toStdString(), kx::i18n::t("autostart"));
    // The box shows the system's entry, not a saved setting.
    EXPECT_TRUE(box->isChecked());
    box->click();
    drain();
    EXPECT_FALSE(autostart_->enabled());
    box->click();
    drain();
    ASSERT_TRUE(autostart_->enabled());
    EXPECT_EQ(*autostart_->program, kx::executable_path());
    EXPECT_FALSE(saved().contains("autostart"));

    // An entry that cannot be removed: the box stays ticked and the log says so.
    autostart_->writable = false;
    box->click();
    drain();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(autostart_->enabled());
    EXPECT_NE(log_text().indexOf("start-up entry"), -1);
}
