// The Diagnose page: the checks of `korvane doctor` shown as they complete,
// the same report copied, the page opened from Settings → Maintenance and
// from a failed job's error box; a picture in <build>/gui-shots.
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QTimer>

#include "gui/diagnose_dialog.hpp"
#include "gui/job_runner.hpp"
#include "site_window.hpp"
#include "support/temp_home.hpp"

using kx::CheckState;
using kx::DoctorCheck;
using kx::gui::DiagnoseDialog;
using kxtest::drain;
using kxtest::SiteWindowTest;
using kxtest::wait_for;

namespace {

// Every control of the dialog carries a name a screen reader says.
void expect_accessible(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QListWidget*>(w)) continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}

}  // namespace

TEST_F(SiteWindowTest, DiagnoseShowsEachCheckAsItCompletesAndCopiesTheReport) {
    open();
    kx::gui::JobRunner runner;
    const std::vector<DoctorCheck> given = {
        {"config.file", CheckState::pass, "Configuration file", "~/cfg/config.json", ""},
        {"site.session", CheckState::fail, "Session", "the session has expired",
         "Log in again on the Settings page of the window."},
        {"site.tls", CheckState::skip, "Encryption", "none: a local address", ""},
    };
    DiagnoseDialog dialog(app_->kit(), runner, cfg_path_, app_.get(),
                          [&](const std::function<void(const DoctorCheck&)>& on_check) {
                              for (const auto& c : given) on_check(c);
                              return given;
                          });
    dialog.start();
    ASSERT_TRUE(wait_for([&] { return !dialog.running(); }));
    QListWidget* list = dialog.list();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text().toStdString(),
              "\u2717 Session: the session has expired\n    \u2192 Log in again on the Settings page of the "
              "window.");
    EXPECT_EQ(list->item(2)->data(Qt::AccessibleTextRole).toString().toStdString(),
              "\u2013 Encryption: none: a local address");
    const QString report = dialog.report();
    EXPECT_TRUE(report.startsWith("\u2713 Configuration file: ~/cfg/config.json\n")) << report.toStdString();
    EXPECT_TRUE(report.endsWith("1 check failed.\n")) << report.toStdString();
    kxtest::find<QPushButton>(&dialog, "btn_diagnose_copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), report);
    expect_accessible(&dialog);
    runner.wait();
}

TEST_F(SiteWindowTest, DiagnoseOpensFromMaintenanceAndRunsTheRealChecks) {
    open();
    login();
    click("nav_settings");
    drain();
    QPushButton* open_button = find<QPushButton>("btn_diagnose_open");
    EXPECT_EQ(open_button->accessibleName(), "Diagnose\u2026");
    // The page is modal: look at it once its checks are done, then close it.
    QString report, shot = kxtest::shots_dir() + "/diagnose.png";
    int lines = 0;
    bool pictured = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<DiagnoseDialog*>(QApplication::activeModalWidget());
        if (!dialog) dialog = app_->findChild<DiagnoseDialog*>("diagnose_dialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(wait_for([&] { return !dialog->running(); }));
        drain();
        lines = dialog->list()->count();
        report = dialog->report();
        expect_accessible(dialog);
        pictured = dialog->grab().save(shot);
        dialog->reject();
    });
    QTest::mouseClick(open_button, Qt::LeftButton);
    EXPECT_TRUE(pictured);
    EXPECT_GT(lines, 20);
    // The window's game folder has no game account yet (its login installed
    // the addons); the data folder is under the home folder, which the
    // report names by its mark.
    EXPECT_TRUE(report.contains("\u2713 Session: logged in as d\u2022\u2022\u2022@korvane.test"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("\u2717 Game accounts: no game account yet\n    \u2192 Enter the game once"))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QString("Data folder: ") + kx::testing::HOME_MARK)) << report.toStdString();
    EXPECT_FALSE(report.contains("demo@korvane.test"));

    // A failed job's error box offers the same page.
    type("entry_email", "demo@korvane.test");
    type("password_entry", "not-the-password");
    click("btn_login");
    ASSERT_TRUE(idle());
    EXPECT_EQ(desktop_->offered_diagnose.size(), 1u);
}
