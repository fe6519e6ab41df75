// The drawn icon, the tray and the window's lifecycle.
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>

#include "gui/single_instance.hpp"
#include "gui/tray_controller.hpp"
#include "site_window.hpp"

#include <thread>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/build_paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#endif

using kxtest::drain;
using kxtest::SiteWindowTest;
using kxtest::wait_for;

TEST(AppIcon, OrangeDiscWithTheDarkInitial) {
    kxtest::qt_app();
    const QImage img = kx::gui::app_icon_image(64);
    ASSERT_EQ(img.size(), QSize(64, 64));
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);                   // transparent corner
    EXPECT_EQ(qAlpha(img.pixel(2, 32)), 0);                  // outside the disc (pad 4)
    EXPECT_EQ(img.pixelColor(8, 32), QColor(244, 130, 32));  // disc, left of the letter
    EXPECT_EQ(img.pixelColor(32, 6), QColor(244, 130, 32));  // disc, above the letter
    // The letter's dark ink sits around the centre.
    int dark = 0, left = 64, right = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (qGray(img.pixel(x, y)) < 60 && qAlpha(img.pixel(x, y)) > 200) {
                ++dark;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    EXPECT_GT(dark, 100);
    EXPECT_LE(std::abs((left + right) / 2 - 32), 3);
    const QString dir = QString(KX_BINARY_DIR) + "/gui-shots";
    QDir().mkpath(dir);
    EXPECT_TRUE(img.save(dir + "/app_icon_64.png"));
}

TEST_F(SiteWindowTest, CloseHidesToTheTrayAndMaximizeBringsItBack) {
    open(true, true);
    ASSERT_TRUE(wait_for([this] { return app_->findChild<QMenu*>("tray_menu") != nullptr; }));
    app_->close();
    drain();
    EXPECT_FALSE(app_->isVisible());
    EXPECT_NE(log_text().indexOf("In the system tray"), -1);

    auto* menu = app_->findChild<QMenu*>("tray_menu");
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Open Korvane");
    EXPECT_EQ(menu->defaultAction(), menu->actions()[0]);
    menu->actions()[0]->trigger();
    drain();
    EXPECT_TRUE(app_->isVisible());
    EXPECT_TRUE(app_->windowState() & Qt::WindowMaximized);

    // After a language change the menu speaks it.
    click("nav_settings");
    choose("lang_combo", find<QComboBox>("lang_combo")->findText("Italiano"));
    menu = app_->findChild<QMenu*>("tray_menu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(wait_for([this] {
        auto* m = app_->findChild<QMenu*>("tray_menu");
        return m && m->actions()[0]->text().toStdString() == kx::i18n::t("tray_maximize");
    }));
}

TEST_F(SiteWindowTest, WithoutATrayCloseMinimisesAndWatchGoesOn) {
    open();
    login();
    click("btn_watch");
    ASSERT_TRUE(idle());
    app_->close();
    drain();
    EXPECT_TRUE(app_->isMinimized());
    EXPECT_EQ(log_text().indexOf("In the system tray"), -1);
    EXPECT_EQ(app_->form().watch_status.get(), "Watch ON");
}

TEST_F(SiteWindowTest, ExitDuringACycleStopsWatchAndTheTrayAndExitsWithZero) {
    open(true, true);
    ASSERT_TRUE(wait_for([this] { return app_->findChild<QMenu*>("tray_menu") != nullptr; }));
    login();
    click("btn_watch");
    ASSERT_TRUE(app_->busy());  // the first cycle runs
    // The style sheet's picture files: the process ends without running
    // destructors, so Quit removes them itself.
    const QString style_files = kx::gui::Kit::style_file_folder();
    ASSERT_FALSE(style_files.isEmpty());
    ASSERT_TRUE(QDir(style_files).exists());
    auto* menu = app_->findChild<QMenu*>("tray_menu");
    menu->actions()[1]->trigger();
    ASSERT_TRUE(wait_for([this] { return desktop_->exit_code.has_value(); }));
    EXPECT_EQ(desktop_->exit_code, 0);
    EXPECT_FALSE(QDir(style_files).exists());
    EXPECT_EQ(app_->form().watch_status.get(), "Watch OFF");
    EXPECT_EQ(app_->findChild<QSystemTrayIcon*>("Korvane"), nullptr);
    EXPECT_FALSE(app_->isVisible());
    // The cycle cut off this way leaves whole files: the data file is the
    // old one or the new one, config.json still loads.
    ASSERT_TRUE(idle());
    EXPECT_NO_THROW(saved());
}

TEST_F(SiteWindowTest, AnExpiredSessionIsToldFromTheTrayOnceAMinute) {
    struct Case {
        const char* what;
        bool tray;
        std::optional<bool> notifications;  // nullopt: not in config.json
        bool told;
    } cases[] = {
        {"tray, notifications by default", true, std::nullopt, true},
        {"tray, notifications off", true, false, false},
        {"no tray", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kx::Config cfg = saved();
        if (c.notifications)
            cfg["notifications"] = *c.notifications;
        else
            cfg.erase("notifications");
        save_file(cfg);
        open(true, c.tray);
        if (c.tray) {
            ASSERT_TRUE(wait_for([this] { return app_->findChild<QSystemTrayIcon*>("Korvane") != nullptr; }));
        }
        EXPECT_EQ(find<QCheckBox>("chk_notifications")->isChecked(), c.notifications.value_or(true));
        // The start-up addon check and update finish first: no worker of this
        // window outlives it.
        ASSERT_TRUE(wait_for(
            [this] { return log_text().contains("Addons: versions match the site") && !app_->busy(); },
            60000));
        drain();
        desktop_->notes.clear();
        // Twice out of sight: the second expiry within the minute stays quiet.
        for (int round = 0; round < 2; ++round) {
            login();
            app_->hide();
            app_->form().settings.set(&kx::Settings::api_token, "revoked-token");
            find<QPushButton>("btn_watch")->click();
            ASSERT_TRUE(wait_for([this] { return app_->current_page() == "settings"; }));
            ASSERT_TRUE(idle());
            app_->show();
            drain();
        }
        ASSERT_EQ(desktop_->notes.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(desktop_->notes[0], kx::i18n::t("notify_session"));
            // Clicking the notification brings the window back on Settings.
            click("nav_sync");
            app_->hide();
            emit app_->findChild<QSystemTrayIcon*>("Korvane")->messageClicked();
            drain();
            EXPECT_TRUE(app_->isVisible());
            EXPECT_EQ(app_->current_page(), "settings");
        }
        app_.reset();
        drain();
    }
}

TEST_F(SiteWindowTest, TheNotificationBoxIsSavedAtOnceAsAnExtraField) {
    open();
    auto* box = find<QCheckBox>("chk_notifications");
    EXPECT_FALSE(box->accessibleName().isEmpty());
    ASSERT_TRUE(box->isChecked());
    // A value typed but not saved stays out of the file.
    type("entry_account", "UNSAVED");
    box->click();
    drain();
    EXPECT_EQ(saved()["notifications"], false);
    EXPECT_NE(saved().value("account", ""), "UNSAVED");
    box->click();
    drain();
    EXPECT_EQ(saved()["notifications"], true);
    // Save keeps the box's state too.
    box->click();
    click("btn_save");
    EXPECT_EQ(saved()["notifications"], false);
}

TEST(SingleInstance, ASecondStartKnocksAndTheRunningWindowAnswers) {
    kxtest::qt_app();
    const QString name = QString("korvane-test-%1").arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(kx::gui::SingleInstance::notify_running(name));  // nobody runs yet
    int knocks = 0;
    kx::gui::SingleInstance running(name, [&] { ++knocks; });
    ASSERT_TRUE(running.listening());
    // The second start runs in its own thread here, as it would be its own process.
    bool answered = false;
    std::thread second([&] { answered = kx::gui::SingleInstance::notify_running(name); });
    ASSERT_TRUE(wait_for([&] { return knocks == 1; }, 5000));
    second.join();
    EXPECT_TRUE(answered);
}

#ifndef _WIN32
namespace {

// A second start knocking on `name` from a thread of its own, as it would
// from its own process; true once `knocks` saw it.
bool knock_and_wait(const QString& name, const int& knocks) {
    bool answered = false;
    std::thread second([&] { answered = kx::gui::SingleInstance::notify_running(name); });
    const bool seen = wait_for([&] { return knocks == 1; }, 5000);
    second.join();
    return seen && answered;
}

}  // namespace

// The channel is a socket in the user's runtime folder when nobody else may
// enter it, else in a folder of the user's own; a socket left behind by a
// window that crashed is taken over, and a window that ends removes its own.
TEST(SingleInstance, TheChannelLivesInAPrivateFolderAndALeftoverIsTakenOver) {
    namespace fs = std::filesystem;
    kxtest::qt_app();
    const QString name = QString("korvane-test-%1").arg(QCoreApplication::applicationPid());
    struct Case {
        const char* what;
        fs::perms runtime_perms;
        bool used;
    };
    const Case cases[] = {
        {"private runtime folder", fs::perms::owner_all, true},
        {"runtime folder others may enter", fs::perms::owner_all | fs::perms::others_all, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kx::testing::TempDir runtime;
        fs::permissions(runtime.path(), c.runtime_perms, fs::perm_options::replace);
        kx::testing::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
        const fs::path there = runtime.path() / name.toStdString();
        if (c.used) {
            // Bound and never removed: nobody listens there.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, there.c_str(), sizeof(addr.sun_path) - 1);
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
            ::close(fd);
            EXPECT_FALSE(kx::gui::SingleInstance::notify_running(name));
        }
        int knocks = 0;
        {
            kx::gui::SingleInstance running(name, [&] { ++knocks; });
            ASSERT_TRUE(running.listening());
            EXPECT_EQ(fs::exists(there), c.used);
            if (c.used) {
                const auto others = fs::perms::group_all | fs::perms::others_all;
                EXPECT_EQ(fs::status(there).permissions() & others, fs::perms::none);
            }
            EXPECT_TRUE(knock_and_wait(name, knocks));
        }
        EXPECT_FALSE(fs::exists(there));
        EXPECT_FALSE(kx::gui::SingleInstance::notify_running(name));
    }
}
#endif
