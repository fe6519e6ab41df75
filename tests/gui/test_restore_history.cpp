// The restore dialog driven through its seams, the Sync page's history of
// journal records, and pictures of both in <build>/gui-shots.
#include <QListWidget>
#include <QTreeWidget>

#include "core/base/files.hpp"
#include "core/config/journal.hpp"
#include "gui/history_view.hpp"
#include "gui/restore_dialog.hpp"
#include "site_window.hpp"

using kx::gui::BoxKind;
using kxtest::drain;
namespace fs = std::filesystem;

namespace {

class RestoreHistory : public kxtest::WindowTest {
protected:
    QTemporaryDir tmp_;
    fs::path root() const { return fs::path(tmp_.path().toStdString()); }
    fs::path wow() const { return root() / "_retail_"; }
    fs::path sv() const {
        return wow() / "WTF" / "Account" / "ACC" / "SavedVariables" / "KorvaneGuildTool.lua";
    }
    fs::path backups() const { return root() / "backups"; }
    kx::Settings cfg() const {
        kx::Settings s;
        s.wow_path = kx::path_text(wow());
        s.account = "ACC";
        return s;
    }
    void put_backup(const std::string& stamp, const std::string& bytes) {
        kx::write_file_atomic(backups() / "ACC" / ("KorvaneGuildTool.lua." + stamp), bytes);
    }
};

TEST_F(RestoreHistory, TheDialogListsNewestFirstAsksAndRestores) {
    kx::write_file_atomic(sv(), "current");
    put_backup("20261201T080000.000001Z", "oldest");
    put_backup("20261216T182100.999871Z", std::string(3000, 'n'));
    kxtest::ScriptedDesktop desktop;
    std::optional<std::string> game = "Wow.exe";
    kx::gui::RestoreDialog dialog(
        kit(), cfg(), {.desktop = &desktop, .game_running = [&] { return game; }, .root = backups()},
        app_.get());
    QStringList logged;
    QObject::connect(&dialog, &kx::gui::RestoreDialog::restored, [&](const QString& l) { logged << l; });
    QTreeWidget* list = dialog.list();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "KorvaneGuildTool.lua");
    EXPECT_EQ(list->topLevelItem(0)->text(1), kx::gui::backup_local_time("20261216T182100.999871Z"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), "2.9 KB");
    EXPECT_FALSE(list->topLevelItem(1)->data(0, Qt::AccessibleTextRole).toString().isEmpty());
    dialog.show();
    drain();
    EXPECT_TRUE(dialog.grab().save(kxtest::shots_dir() + "/restore_dialog.png"));

    // Pick the oldest; answering No changes nothing. The question warns
    // that the game runs and says it must be closed.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_FALSE(dialog.restore_selected());
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].first, BoxKind::AskYesNoWarning);
    EXPECT_EQ(desktop.boxes[0].second.rfind("The game is running (Wow.exe).", 0), 0u)
        << desktop.boxes[0].second;
    EXPECT_NE(desktop.boxes[0].second.find("The game must be closed"), std::string::npos);
    EXPECT_EQ(kx::read_file(sv()).value(), "current");

    // Yes: restored, the replaced file listed as the newest backup.
    game.reset();
    desktop.answers = {true};
    list->setCurrentItem(list->topLevelItem(1));
    QTest::mouseClick(dialog.findChild<QPushButton*>("btn_restore_backup"), Qt::LeftButton);
    EXPECT_EQ(kx::read_file(sv()).value(), "oldest");
    EXPECT_EQ(desktop.boxes[1].second.rfind("Restore KorvaneGuildTool.lua as it was at ", 0), 0u);
    EXPECT_EQ(desktop.boxes.back().first, BoxKind::Info);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("Restored " + QString::fromStdString(kx::path_text(sv()))));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "7 B");

    // A refused restore says why in an error box.
    fs::remove_all(wow() / "WTF");
    desktop.answers = {true};
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_FALSE(dialog.restore_selected());
    EXPECT_EQ(desktop.boxes.back().first, BoxKind::Error);
    EXPECT_EQ(desktop.boxes.back().second.rfind("The SavedVariables folder does not exist", 0), 0u);
}

TEST_F(RestoreHistory, AnAccountWithoutBackupsShowsWhyAndOffersNothing) {
    kxtest::ScriptedDesktop desktop;
    kx::gui::RestoreDialog dialog(kit(), cfg(), {.desktop = &desktop, .root = backups()}, app_.get());
    ASSERT_EQ(dialog.list()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.list()->topLevelItem(0)->text(0), "No backups for this account yet.");
    EXPECT_FALSE(dialog.findChild<QPushButton*>("btn_restore_backup")->isEnabled());
    EXPECT_FALSE(dialog.restore_selected());
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(RestoreHistory, TheHistoryShowsTheNewestRecordsFirstWithReadableNames) {
    const fs::path journal = root() / "journal.jsonl";
    kx::journal_append({{"action", "pull"}, {"result", "ok"}, {"code", 0}, {"rev_after", "42"}}, journal);
    kx::journal_append({{"action", "push"},
                        {"result", "ok"},
                        {"code", 0},
                        {"rev_before", "42"},
                        {"rev_after", "43"},
                        {"players", 3},
                        {"merged", true}},
                       journal);
    kx::journal_append({{"action", "calendar"}, {"result", "ok"}, {"code", 0}, {"invitees", 5}}, journal);
    kx::journal_append({{"action", "update"},
                        {"result", "failed"},
                        {"code", 1},
                        {"target", "all"},
                        {"error", "ERROR Korvane Guild: HTTP 500"}},
                       journal);
    kx::journal_append({{"action", "pull"},
                        {"result", "expired"},
                        {"code", 401},
                        {"error", "Pull failed (site answered 401): Unauthenticated."}},
                       journal);
    kx::gui::HistoryView view(kit(), nullptr, journal);
    QListWidget* list = view.list();
    ASSERT_EQ(list->count(), 5);
    EXPECT_TRUE(list->item(0)->text().endsWith(
        "Pull: session expired \u2014 Pull failed (site answered 401): Unauthenticated."))
        << list->item(0)->text().toStdString();
    EXPECT_TRUE(list->item(3)->text().endsWith("Push: done \u2014 rev 42 \u2192 43, 3 players, merged"));
    EXPECT_TRUE(list->item(4)->text().endsWith("Pull: done \u2014 rev 42"));
    EXPECT_TRUE(
        list->item(1)->text().endsWith("Update: failed \u2014 all addons, ERROR Korvane Guild: HTTP 500"))
        << list->item(1)->text().toStdString();
    EXPECT_FALSE(list->item(0)->icon().isNull());
    EXPECT_EQ(list->accessibleName(), "HISTORY");
    EXPECT_TRUE(list->item(3)->data(Qt::AccessibleTextRole).toString().contains("Push: done"));
    view.resize(kit().px(640), view.sizeHint().height());
    view.show();
    drain();
    EXPECT_TRUE(view.grab().save(kxtest::shots_dir() + "/history_view.png"));

    // The tray names the last sync (the newest push, pull or tick) and its result.
    EXPECT_TRUE(kx::gui::tray_tooltip_text(journal).startsWith("Korvane\nLast sync: "));
    EXPECT_TRUE(kx::gui::tray_tooltip_text(journal).endsWith(" \u2014 Pull: session expired"));
    EXPECT_EQ(kx::gui::tray_tooltip_text(root() / "none.jsonl"), "Korvane");

    // Other languages name it in theirs.
    kx::i18n::set_language("it");
    view.refresh();
    EXPECT_TRUE(list->item(3)->text().endsWith("Push: successo \u2014 rev 42 \u2192 43, 3 giocatori, unito"));
}

TEST_F(RestoreHistory, BackupSizesUseTheLanguagesUnitAndDecimalMark) {
    struct Case {
        const char* lang;
        std::uintmax_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {"en", 512, "512 B"},      {"en", 1536, "1.5 KB"},      {"en", 3u << 20, "3.0 MB"},
        {"fr", 512, "512\u00A0o"}, {"fr", 1536, "1,5\u00A0Ko"}, {"fr", 3u << 20, "3,0\u00A0Mo"},
        {"de", 1536, "1,5 KB"},    {"it", 1536, "1,5 KB"},      {"ru", 1536, "1,5 КБ"},
        {"es", 1536, "1,5 KB"},    {"pt", 1536, "1,5 KB"},
    };
    for (const Case& c : cases) {
        kx::i18n::set_language(c.lang);
        EXPECT_EQ(kx::gui::size_text(c.bytes), QString::fromUtf8(c.text)) << c.lang << " " << c.bytes;
    }
    kx::i18n::set_language("en");
}

TEST_F(RestoreHistory, TheWindowHasTheHistoryUnderTheLanesAndTheRestoreButton) {
    EXPECT_NE(app_->findChild<kx::gui::HistoryView*>("history_view"), nullptr);
    auto* open = find<QPushButton>("btn_restore_backup_open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Restore a backup\u2026");
}

}  // namespace
