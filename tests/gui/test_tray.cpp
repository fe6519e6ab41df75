// The drawn icon, the tray and the window's lifecycle.
#include <QDir>
#include <QMenu>

#include "site_window.hpp"

using kxtest::drain;
using kxtest::SiteWindowTest;
using kxtest::wait_for;

TEST(AppIcon, OrangeDiscWithTheDarkInitial) {
    kxtest::qt_app();
    const QImage img = kx::gui::_app_icon_image(64);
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
    EXPECT_EQ(menu->actions()[0]->text(), "Maximize");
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
    auto* menu = app_->findChild<QMenu*>("tray_menu");
    menu->actions()[1]->trigger();
    ASSERT_TRUE(wait_for([this] { return desktop_->exit_code.has_value(); }));
    EXPECT_EQ(desktop_->exit_code, 0);
    EXPECT_EQ(app_->form().watch_status.get(), "Watch OFF");
    EXPECT_EQ(app_->findChild<QSystemTrayIcon*>("Korvane"), nullptr);
    EXPECT_FALSE(app_->isVisible());
    // The cycle cut off this way leaves whole files: the data file is the
    // old one or the new one, config.json still loads.
    ASSERT_TRUE(idle());
    EXPECT_NO_THROW(saved());
}
