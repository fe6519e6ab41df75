/*
 * Tests the companion window's widget kit and main-window shell without a site: button styles,
 * tinted icons, tooltips, wheel scrolling, page switching, the log pane, posting from worker
 * threads, busy state, rebuilding in another language, and choosing config.json at start-up. Most
 * tests use the WindowTest fixture's app_ window and kit(), and find widgets by object name. Calls
 * such as append_log and set_status are posted to the event loop, so each test runs drain() before
 * checking the result. The UI language is shared by the whole process, so tests that change it set
 * it back to English.
 */
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <csignal>
#include <thread>

#include "core/base/json.hpp"
#include "core/base/version.hpp"
#include "core/config/config.hpp"
#include "core/config/paths.hpp"
#include "gui/log_pane.hpp"
#include "gui/sidebar.hpp"
#include "gui/state_report.hpp"
#include "qt_env.hpp"
#include "support/temp_home.hpp"

using namespace kx::gui;
using kxtest::drain;
using kxtest::WindowTest;

namespace {

// Sends a synthetic enter event straight to the widget, so hover and tooltip handling run without
// a real pointer and without the widget being under the mouse.
void enter(QWidget* w) {
    QEnterEvent ev(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &ev);
}
// Sends the matching leave event, which ends the hover state and cancels any pending tooltip
// timer.
void leave(QWidget* w) {
    QEvent ev(QEvent::Leave);
    QApplication::sendEvent(w, &ev);
}

// The centre pixel of a glyph lies inside the drawn shape, so it shows the tint rather than the
// background.
QColor centre_colour(const QPixmap& pm) { return pm.toImage().pixelColor(pm.width() / 2, pm.height() / 2); }

// Counts visible top-level QLabels with the tooltip window flag, which is how the kit's tip window
// appears; the tests use it to check that at most one tooltip exists at a time.
int open_tooltips() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && (w->windowFlags() & Qt::ToolTip) == Qt::ToolTip && qobject_cast<QLabel*>(w)) {
            ++n;
        }
    }
    return n;
}

}  // namespace

// Each case pairs a set of style options with the base, hover, text and ring colours it must
// produce and whether the font is bold.
TEST_F(WindowTest, ButtonVariants) {
    struct Case {
        StyleOpts opts;
        const char* base;
        const char* hover;
        const char* text;
        const char* ring;
        bool bold;
    };
    // The order of the cases shows the precedence: warn wins over primary, danger over primary,
    // and an icon button drops the bold that primary would give.
    const Case cases[] = {
        {{}, C_BTN, C_BTN_HOVER, C_TEXT, C_BORDER, false},
        {{.primary = true}, C_ACCENT, C_ACCENT_HOVER, "#1A1208", C_ACCENT, true},
        {{.ok = true}, C_OK, "#A7F3C0", "#16301F", C_OK, false},
        {{.warn = true}, C_WARN, C_WARN_HOVER, "#1A1208", C_WARN, true},
        {{.primary = true, .warn = true}, C_WARN, C_WARN_HOVER, "#1A1208", C_WARN, true},
        {{.compact = true}, C_BTN, C_BTN_HOVER, C_TEXT, C_BORDER, true},
        {{.primary = true, .icon = true}, C_ACCENT, C_ACCENT_HOVER, "#1A1208", C_ACCENT, false},
        {{.primary = true, .danger = true}, "#3A1818", "#5A2222", C_ERR, C_ERR, true},
    };
    // Each button is created, checked and deleted within one pass, so a later case starts from a
    // fresh button rather than a restyled one.
    for (const auto& c : cases) {
        auto* b = new KxButton(app_.get());
        kit().style_btn(b, c.opts);
        SCOPED_TRACE(c.base);
        EXPECT_EQ(b->style.base, c.base);
        EXPECT_EQ(b->style.hover, c.hover);
        EXPECT_EQ(b->style.text, c.text);
        EXPECT_EQ(b->style.ring, c.ring);
        EXPECT_EQ(b->font().bold(), c.bold);
        // Checks that the base colour reaches the stylesheet, not only the style fields.
        EXPECT_TRUE(b->styleSheet().contains(QString("background-color: %1").arg(c.base)));
        delete b;
    }
}

// Danger and icon are set when the button is made and survive later style_btn calls that leave
// them out, while flags such as warn are replaced on every call.
TEST_F(WindowTest, IconAndDangerFlagsStick) {
    auto* b = kit().make_button(app_.get(), "Remove", nullptr, {.danger = true});
    // This restyle passes only primary, yet the danger base colour stays.
    kit().style_btn(b, {.primary = true});
    EXPECT_TRUE(b->style.danger);
    EXPECT_EQ(b->style.base, "#3A1818");

    auto* icon = kit().make_button(app_.get(), "", nullptr, {.icon = "install"});
    kit().style_btn(icon, {.compact = true, .warn = true});
    EXPECT_TRUE(icon->style.icon);
    EXPECT_EQ(icon->style.base, C_WARN);
    // Restyling as ok clears the earlier warn and retints the picture.
    kit().style_btn(icon, {.compact = true, .ok = true});
    EXPECT_FALSE(icon->style.warn);
    EXPECT_EQ(icon->style.base, C_OK);
    EXPECT_FALSE(icon->font().bold());
    EXPECT_EQ(icon->style.icon_name, "install");
}

// An icon button drops its text, and its picture is a square of icon_pixel_size pixels on each
// side.
TEST_F(WindowTest, IconPicturesAreTintedOnTheButtonColour) {
    auto* b = kit().make_button(app_.get(), "ignored", nullptr, {.primary = true, .icon = "stop"});
    EXPECT_TRUE(b->text().isEmpty());
    ASSERT_FALSE(b->style.picture.isNull());
    // The edge is 28 pixels at scale 1.0, as ShellTextsAndSizes shows.
    const int edge = kit().icon_pixel_size();
    EXPECT_EQ(b->style.picture.size(), QSize(edge, edge));
    EXPECT_EQ(b->iconSize(), QSize(edge, edge));
    // The stop glyph is a filled square: its centre carries the tint, its
    // corner the button's base colour.
    EXPECT_EQ(centre_colour(b->style.picture), QColor(26, 18, 8));
    EXPECT_EQ(b->style.picture.toImage().pixelColor(0, 0), QColor(C_ACCENT));

    // Same key, same cached picture; another tint, another picture.
    auto first = kit().photo_icon("stop", {26, 18, 8}, C_ACCENT);
    // Pictures are cached by glyph name, tint and background, so an identical request returns the
    // same pixmap cacheKey.
    auto again = kit().photo_icon("stop", {26, 18, 8}, C_ACCENT);
    auto other = kit().photo_icon("stop", {255, 92, 92}, C_ACCENT);
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(first->cacheKey(), again->cacheKey());
    EXPECT_NE(first->cacheKey(), other->cacheKey());

    // A picture that does not exist leaves the button as it was.
    auto* missing = kit().make_button(app_.get(), "Text", nullptr, {.icon_flag = true});
    // An unknown icon name changes neither the text nor the icon, and photo_icon returns an empty
    // result for it.
    kit().set_btn_icon(missing, "no_such_icon");
    EXPECT_EQ(missing->text(), "Text");
    EXPECT_TRUE(missing->icon().isNull());
    EXPECT_FALSE(kit().photo_icon("no_such_icon", {1, 2, 3}, C_BTN));
}

// Every name in ICON_NAMES must load as a PNG from the icon folder.
TEST_F(WindowTest, IconFolderHoldsEveryGlyph) {
    const auto dir = Kit::icon_dir();
    for (auto name : ICON_NAMES) {
        QImage img(QString::fromStdString((dir / (std::string(name) + ".png")).string()));
        ASSERT_FALSE(img.isNull()) << name;
        int opaque = 0, clear = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                (qAlpha(img.pixel(x, y)) ? opaque : clear)++;
            }
        }
        // More opaque pixels than one row's width, and more clear ones, means the glyph is neither
        // blank nor filled edge to edge.
        EXPECT_GT(opaque, img.width()) << name;
        EXPECT_GT(clear, img.width()) << name;
    }
    QImage ok(QString::fromStdString((dir / "ok.png").string()));
    QImage check(QString::fromStdString((dir / "check.png").string()));
    // The ok and check icons must be the same picture.
    EXPECT_EQ(ok, check);
}

// Hovering an enabled primary button swaps its background to the hover colour, and leaving
// restores the base colour.
TEST_F(WindowTest, HoverColoursSkipDisabledButtons) {
    auto* b = kit().make_button(app_.get(), "Go", nullptr, {.primary = true});
    enter(b);
    EXPECT_TRUE(b->styleSheet().contains(QString("background-color: %1;").arg(C_ACCENT_HOVER)));
    leave(b);
    EXPECT_TRUE(b->styleSheet().contains(QString("background-color: %1;").arg(C_ACCENT)));

    // When the button is disabled, enter is ignored: the stylesheet still starts with the base
    // colour and the hovered flag stays false.
    b->setEnabled(false);
    enter(b);
    EXPECT_TRUE(b->styleSheet().startsWith(QString("QPushButton { background-color: %1;").arg(C_ACCENT)));
    EXPECT_FALSE(b->style.hovered);
    leave(b);
}

// Tooltips appear after a 380 ms delay, come from i18n keys set with the tip option, and the kit
// shows at most one tip window.
TEST_F(WindowTest, TooltipsWaitAndOnlyOneExists) {
    auto* a = kit().make_button(app_.get(), "A", nullptr, {.tip = "tip_pull"});
    auto* b = kit().make_button(app_.get(), "B", nullptr, {.tip = "tip_push"});
    auto* plain = kit().make_button(app_.get(), "C", nullptr);
    a->show();
    b->show();

    // Leaving before 380 ms shows nothing.
    enter(a);
    // 150 ms followed by a leave is under the delay, and the 400 ms wait afterwards shows that the
    // cancelled timer never fires.
    QTest::qWait(150);
    leave(a);
    QTest::qWait(400);
    EXPECT_EQ(kit().tip_window(), nullptr);

    // Entering another button cancels the first timer.
    enter(a);
    // If A's timer had survived, it would fire at 380 ms; the check made 400 ms after A shows it
    // was cancelled by entering B.
    QTest::qWait(150);
    enter(b);
    QTest::qWait(250);
    EXPECT_EQ(kit().tip_window(), nullptr);  // 400 ms after A, 250 after B
    QTest::qWait(250);
    ASSERT_NE(kit().tip_window(), nullptr);
    EXPECT_EQ(kit().tip_window()->text(), "Push");
    EXPECT_EQ(open_tooltips(), 1);

    // Showing another replaces it; a button without a key shows none.
    kit().tip_show(a);
    // tip_show replaces the current tip window instead of opening a second one.
    drain();
    ASSERT_NE(kit().tip_window(), nullptr);
    EXPECT_EQ(kit().tip_window()->text(), "Pull");
    EXPECT_EQ(open_tooltips(), 1);
    kit().tip_show(plain);
    EXPECT_EQ(kit().tip_window(), nullptr);

    // The text is looked up when shown, so a new language needs no rebinding.
    kx::i18n::set_language("it");
    // In Italian, tip_push and tip_pull still read Push and Pull, so only tip_remove, which reads
    // Rimuovi, shows the new language.
    kit().tip_show(b);
    ASSERT_NE(kit().tip_window(), nullptr);
    EXPECT_EQ(kit().tip_window()->text(), "Push");
    kit().tip_show(a);
    EXPECT_EQ(kit().tip_window()->text(), "Pull");
    kit().set_tip(a, "tip_remove");
    kit().tip_show(a);
    EXPECT_EQ(kit().tip_window()->text(), "Rimuovi");

    // A widget that is gone when the timer fires gets no tooltip.
    kit().tip_hide();
    // The timer is started for B, and B is then deleted before it fires; the 450 ms wait is past
    // the delay, so no tip may be shown for the deleted widget.
    enter(b);
    delete b;
    QTest::qWait(450);
    EXPECT_EQ(kit().tip_window(), nullptr);
}

// bind_mousewheel makes wheel events on the content scroll the area by whole steps.
TEST_F(WindowTest, WheelScrollsTheBoundCanvas) {
    auto* area = new QScrollArea(app_.get());
    auto* content = new QWidget;
    content->setFixedSize(100, 5000);
    area->setWidget(content);
    area->resize(120, 200);
    area->show();
    drain();
    kit().bind_mousewheel(content, area);
    QScrollBar* bar = area->verticalScrollBar();
    // One step is a tenth of the viewport's height, and at least one pixel.
    const int unit = std::max(1, area->viewport()->height() / 10);

    auto wheel = [&](int delta) {
        QWheelEvent ev(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(content, &ev);
        return ev.isAccepted();
    };
    // A delta of 120 is one notch, and a negative delta scrolls down; -240 is two notches, so the
    // bar moves to 2 units.
    wheel(-240);
    EXPECT_EQ(bar->value(), 2 * unit);
    // A half notch of 60 does not move the bar on its own.
    wheel(60);
    EXPECT_EQ(bar->value(), 2 * unit);
    // One notch up takes the bar from 2 units to 1.
    wheel(120);
    EXPECT_EQ(bar->value(), unit);
    // Three notches down take the bar from 1 unit to 4.
    wheel(-360);
    EXPECT_EQ(bar->value(), 4 * unit);
}

// Switching pages raises the page in the stack and marks only its nav button as selected, with the
// accent background.
TEST_F(WindowTest, ShowPageRaisesAndMarks) {
    // Without a saved session the window opens on Settings.
    EXPECT_EQ(app_->current_page(), "settings");
    EXPECT_EQ(app_->top_of_stack(), page("settings"));

    QTest::mouseClick(nav("addon"), Qt::LeftButton);
    EXPECT_EQ(app_->current_page(), "addon");
    EXPECT_EQ(app_->top_of_stack(), page("addon"));
    // Each nav button is checked, and exactly one of them, addon, is marked.
    for (const char* key : {"sync", "addon", "settings"}) {
        EXPECT_EQ(nav(key)->property("kx_selected").toBool(), std::string(key) == "addon") << key;
        EXPECT_EQ(nav(key)->styleSheet().contains(QString("background-color: %1;").arg(C_ACCENT)),
                  std::string(key) == "addon");
    }

    // A key that names no page changes nothing.
    emit find<Sidebar>("sidebar")->page_requested("nowhere");
    // After the unknown key is requested, the page, the stack and the marking are all unchanged.
    EXPECT_EQ(app_->current_page(), "addon");
    EXPECT_EQ(app_->top_of_stack(), page("addon"));
    EXPECT_TRUE(nav("addon")->property("kx_selected").toBool());

    // Flow buttons switch pages too.
    QTest::mouseClick(nav("settings"), Qt::LeftButton);
    EXPECT_EQ(app_->current_page(), "settings");
    find<QPushButton>("flow_3")->click();
    EXPECT_EQ(app_->current_page(), "addon");
}

// append_log trims trailing white space, drops the blank line left after a trailing newline, and
// keeps leading indentation.
TEST_F(WindowTest, LogDropsTrailingWhiteSpace) {
    const QString start = log()->toPlainText();
    EXPECT_EQ(start, QString("Config loaded from %1\n").arg(QString::fromStdString(cfg_path_.string())));
    // The extra newline produces no empty line in the pane.
    app_->append_log("first line  \n\n");
    app_->append_log("second\t \r\n");
    app_->append_log("  indented stays");
    // No-break space, ideographic space, line separator and a control character at the end are all
    // trimmed like ASCII spaces.
    app_->append_log("site text\u00a0\u3000\u2028\x1f");
    EXPECT_EQ(log()->toPlainText(), start);  // posted, not yet run
    drain();
    EXPECT_EQ(log()->toPlainText().toStdString(),
              start.toStdString() + "first line\nsecond\n  indented stays\nsite text\n");
    EXPECT_TRUE(log()->isReadOnly());
}

// The log's visible scroll bar is a separate widget beside the text edit, and it mirrors the
// edit's own hidden bar.
TEST_F(WindowTest, LogScrollBarSitsBesideTheTextAndFollowsIt) {
    app_->show();
    for (int i = 0; i < 40; ++i) app_->append_log("line " + std::to_string(i));
    drain();
    auto* bar = app_->findChild<QScrollBar*>("kx_log_bar");
    ASSERT_NE(bar, nullptr);
    // The bar is not a child of the edit, and it sits at or right of the edit's right edge.
    EXPECT_FALSE(log()->isAncestorOf(bar));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(bar->geometry().left(), log()->geometry().right());
    QScrollBar* own = log()->verticalScrollBar();
    ASSERT_GT(own->maximum(), 0);
    EXPECT_EQ(bar->maximum(), own->maximum());
    EXPECT_EQ(bar->value(), own->maximum());  // at the end after appending
    // Moving the outer bar scrolls the edit as well, so the link works in both directions.
    bar->setValue(0);
    EXPECT_EQ(own->value(), 0);
}

// The same cap applies to a built window and to one that is waiting to be built in the tray.
TEST_F(WindowTest, LogKeepsItsNewestLinesUpToTheCap) {
    // Left in the tray for days, the window logs every watch cycle: shown or
    // not, it holds only the newest lines.
    auto tray_start = std::make_unique<CompanionApp>(
        CompanionApp::Options{.cfg_path = cfg_path_, .start_timers = false, .build_on_show = true});
    // build_on_show delays building the widgets until show, so this window starts unbuilt.
    drain();
    ASSERT_FALSE(tray_start->built());
    for (CompanionApp* app : {app_.get(), tray_start.get()}) {
        SCOPED_TRACE(app->built() ? "shown window" : "tray start");
        // One line was there already: the configuration's.
        for (int i = 0; i < LOG_MAX_LINES + 24; ++i) app->append_log("line " + std::to_string(i));
        drain();
        // The state report counts the stored lines before the tray window is shown.
        EXPECT_NE(app->state_report().find(" log_lines=" + std::to_string(LOG_MAX_LINES) + " "),
                  std::string::npos);
        app->show();
        drain();
        auto* pane = kxtest::find<QPlainTextEdit>(app, "kx_log");
        // QPlainTextEdit holds one empty block after the final newline, hence the extra block.
        EXPECT_EQ(pane->document()->blockCount(),
                  LOG_MAX_LINES + 1);  // and the empty one after the last feed
        const QString text = pane->toPlainText();
        EXPECT_TRUE(text.startsWith("line 24\nline 25\n"));
        EXPECT_TRUE(text.endsWith(QString("line %1\n").arg(LOG_MAX_LINES + 23)));
        // The cap holds for lines added later, and across a rebuild.
        app->append_log("two\nlines");
        drain();
        app->rebuild_chrome();
        drain();
        pane = kxtest::find<QPlainTextEdit>(app, "kx_log");
        EXPECT_TRUE(pane->toPlainText().startsWith("line 26\n"));
        EXPECT_TRUE(pane->toPlainText().endsWith("two\nlines\n"));
        EXPECT_NE(app->state_report().find(" log_lines=" + std::to_string(LOG_MAX_LINES) + " "),
                  std::string::npos);
    }
}

#ifndef _WIN32
// Raising SIGUSR1 calls the installed report function, and the window keeps running and logging
// afterwards.
TEST_F(WindowTest, AskedFromOutsideTheWindowReportsItsStateAndGoesOn) {
    // SIGUSR1 would end a program that does not listen for it.
    int asked = 0;
    // asked counts how many times the report function was called; the lambda's return value is not
    // what app_->state_report() returns below.
    install_state_report(app_.get(), [&asked] {
        ++asked;
        return std::string("korvane-state test");
    });
    ::raise(SIGUSR1);
    ::raise(SIGUSR1);
    // The wait is bounded at about 500 ms and ends as soon as the first report arrives.
    for (int i = 0; i < 50 && asked == 0; ++i) QTest::qWait(10);
    EXPECT_GE(asked, 1);
    EXPECT_LE(asked, 2);  // two requests before the loop ran may be one report
    // The window must still accept and post log lines after handling the signal.
    app_->append_log("one more");
    drain();
    // log_lines=2 is the config line plus one more; with watch off, next_tick_ms is -1.
    EXPECT_TRUE(
        QRegularExpression("^korvane-state log_lines=2 built=1 busy=0 watch=0 cycles=0 next_tick_ms=-1 "
                           "pulse=0 objects=[0-9]+ widgets=[0-9]+$")
            .match(QString::fromStdString(app_->state_report()))
            .hasMatch())
        << app_->state_report();
}
#endif

// Calls from another thread are queued and run in order; the post queued after them runs last.
TEST_F(WindowTest, WorkerPostsArriveInOrder) {
    const QString start = log()->toPlainText();
    // The worker is joined before drain, so all 101 calls are queued before any of them runs.
    std::thread worker([app = app_.get()] {
        for (int i = 0; i < 50; ++i) {
            app->append_log("line " + std::to_string(i));
            app->set_status("status " + std::to_string(i));
        }
        // post runs the given function on the window's thread.
        app->post([app] { app->append_log("after"); });
    });
    // Until drain runs the queue, the pane still shows only the start text.
    worker.join();
    drain();
    QString want = start;
    for (int i = 0; i < 50; ++i) want += QString("line %1\n").arg(i);
    want += "after\n";
    EXPECT_EQ(log()->toPlainText(), want);
    EXPECT_EQ(status()->text(), "status 49");
}

// A post with a delay in milliseconds waits at least that long, and drain does not run it early.
TEST_F(WindowTest, DelayedPostsWaitTheirTime) {
    bool ran = false;
    // The delay is 150 ms, requested from a worker thread.
    std::thread([app = app_.get(), &ran] { app->post([&ran] { ran = true; }, 150); }).join();
    drain();
    // drain only runs work that is already due.
    EXPECT_FALSE(ran);
    QTest::qWait(300);
    EXPECT_TRUE(ran);
}

// busy() reflects set_busy at once, while the widget changes are posted.
TEST_F(WindowTest, BusyLeavesPageAndWatchButtonsUsable) {
    app_->set_busy(true);
    // The flag is read before drain, so it must change before the posted update runs.
    EXPECT_TRUE(app_->busy());  // at once, before the post runs
    drain();
    // Watch can be stopped during a run; pages can still be switched.
    EXPECT_TRUE(find<KxButton>("btn_watch")->isEnabled());
    EXPECT_TRUE(nav("addon")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("flow_1")->isEnabled());

    app_->set_busy(false);
    EXPECT_FALSE(app_->busy());
    drain();
    EXPECT_TRUE(find<KxButton>("btn_watch")->isEnabled());
}

// Being busy does not enable the watch button, and clearing busy enables it again, even though it
// was disabled before.
TEST_F(WindowTest, BusyKeepsWatchButtonStateWhileRunning) {
    // The button is disabled before the run begins.
    find<KxButton>("btn_watch")->setEnabled(false);
    app_->set_busy(true);
    drain();
    EXPECT_FALSE(find<KxButton>("btn_watch")->isEnabled());
    // Clearing busy leaves the watch button enabled, whatever state it had before.
    app_->set_busy(false);
    drain();
    EXPECT_TRUE(find<KxButton>("btn_watch")->isEnabled());
}

// rebuild_chrome recreates the widgets in the current language and keeps the log, the current page
// and the form's values.
TEST_F(WindowTest, RebuildKeepsLogPageAndForm) {
    const QString start = log()->toPlainText();
    app_->append_log("kept line");
    drain();
    QTest::mouseClick(nav("settings"), Qt::LeftButton);
    app_->form().settings.set(&kx::Settings::base_url, "https://example.test");
    app_->form().watch_last.set("Last sync: 12:00:00");
    // A QPointer is used so the old button's address can still be compared after the rebuild has
    // deleted it.
    QPointer<QPushButton> old_nav = nav("settings");
    auto* a = kit().make_button(page("sync"), "A", nullptr, {.tip = "tip_pull"});
    kit().tip_show(a);
    ASSERT_NE(kit().tip_window(), nullptr);

    kx::i18n::set_language("it");
    // The language is changed before the rebuild, so the new widgets come up in Italian.
    app_->rebuild_chrome();
    drain();

    // The rebuild closes any open tooltip.
    EXPECT_EQ(kit().tip_window(), nullptr);
    EXPECT_EQ(log()->toPlainText(), start + "kept line\n");
    EXPECT_EQ(app_->current_page(), "settings");
    EXPECT_EQ(app_->top_of_stack(), page("settings"));
    // The nav button is a new object, while it stays selected on the same page.
    EXPECT_NE(nav("settings"), old_nav.data());
    EXPECT_EQ(nav("settings")->text(), "  Impostazioni");
    EXPECT_EQ(nav("sync")->text(), "  Sync");
    EXPECT_TRUE(nav("settings")->property("kx_selected").toBool());
    EXPECT_EQ(app_->form().settings.get().base_url, "https://example.test");
    // Texts composed earlier keep their language until next set.
    EXPECT_EQ(app_->form().watch_last.get(), "Last sync: 12:00:00");
    EXPECT_EQ(app_->form().watch_status.get(), "Watch OFF");
    // Five flow step buttons, flow_1 to flow_5, are rebuilt.
    EXPECT_EQ(app_->findChildren<QPushButton*>(QRegularExpression("^flow_\\d$")).size(), 5);
    EXPECT_EQ(find<QPushButton>("flow_1")->text(), "1. Accesso");

    // New lines go to the new log.
    app_->append_log("after rebuild");
    drain();
    EXPECT_EQ(log()->toPlainText(), start + "kept line\nafter rebuild\n");
}

// Checks the window title, the minimum size, the texts shown before any session, the number of
// dots in each lane and the config path.
TEST_F(WindowTest, ShellTextsAndSizes) {
    EXPECT_EQ(app_->windowTitle(), QString("Korvane sync %1").arg(kx::client_version()));
    EXPECT_EQ(app_->minimumSize(), QSize(kit().px(780), kit().px(620)));
    EXPECT_EQ(status()->text(), QString("Config: %1").arg(QString::fromStdString(cfg_path_.string())));
    EXPECT_EQ(app_->form().status_title.get(), "NOT CONNECTED");
    // The account summary of a file without a session.
    EXPECT_EQ(app_->form().user_info.get(), "?\n\nBattle.net: not linked");
    EXPECT_EQ(app_->form().step_caption.get(),
              "Pull, Push or Sync now \u2014 dots show roster, members, meta and news.");
    // The push lane has 3 dots and the pull lane 4.
    EXPECT_EQ(app_->step_state().at(kx::Lane::push).size(), 3u);
    EXPECT_EQ(app_->step_state().at(kx::Lane::pull).size(), 4u);
    EXPECT_EQ(app_->config_path().parent_path(), cfg_path_.parent_path());

    // px scales pixel sizes: at 1.25, 10 becomes 12 and 6 becomes 8.
    kit().set_ui_scale(1.25);
    EXPECT_EQ(kit().px(10), 12);
    EXPECT_EQ(kit().px(6), 8);
    // The icon edge scales with the UI: 28 at 1.0, and 28 × 1.25 = 35.
    EXPECT_EQ(kit().icon_pixel_size(), 35);
    // The scale is reset, so later tests see unscaled sizes.
    kit().set_ui_scale(1.0);
    EXPECT_EQ(kit().icon_pixel_size(), 28);

    // A bound label follows its value.
    app_->form().status_title.set("CONNECTED");
    EXPECT_EQ(find<QLabel>("status_title")->text(), "CONNECTED");
}

// A card is an outer frame in the border colour with 1-pixel margins, wrapping an inner
// panel-coloured frame that is returned to the caller.
TEST_F(WindowTest, CardHasOnePixelBorder) {
    auto* holder = new QWidget(app_.get());
    auto* lay = new QVBoxLayout(holder);
    // make_card returns the inner frame, so parentWidget gives the outer one.
    QFrame* inner = kit().make_card(holder, lay, 1);
    auto* outer = inner->parentWidget();
    // The outer frame's colour shows through its 1-pixel margin and forms the border.
    EXPECT_EQ(outer->palette().color(QPalette::Window), QColor(C_BORDER));
    EXPECT_EQ(inner->palette().color(QPalette::Window), QColor(C_PANEL));
    EXPECT_EQ(outer->layout()->contentsMargins(), QMargins(1, 1, 1, 1));
    EXPECT_EQ(inner->contentsMargins(), QMargins(8, 6, 8, 6));
    // The outer frame is added to the layout that was passed in, here as its first item.
    EXPECT_EQ(lay->indexOf(outer), 0);
}

// The language in the saved config is applied before the first build, so the nav and status texts
// come up in German at once.
TEST(WindowLanguage, SavedLanguageIsUsedForTheFirstBuild) {
    kxtest::qt_app();
    QTemporaryDir dir;
    auto cfg = std::filesystem::path(dir.path().toStdString()) / "config.json";
    std::ofstream(cfg) << R"({"ui_language": "de"})";
    // This window has no fixture around it; start_timers is false so the window starts no timers.
    CompanionApp::Options opts;
    opts.cfg_path = cfg;
    opts.start_timers = false;
    {
        // The scope closes the window before the language is reset.
        CompanionApp app(opts);
        EXPECT_EQ(kx::i18n::current_language(), "de");
        EXPECT_EQ(app.form().settings.get().ui_language, "de");
        EXPECT_EQ(kxtest::find<QPushButton>(&app, "nav_settings")->text(), "  Einstellungen");
        EXPECT_EQ(app.form().status_title.get(), "NICHT VERBUNDEN");
        EXPECT_EQ(app.form().watch_status.get(), "Watch OFF");  // not translated in German
    }
    // English is set back for the rest of the process.
    kx::i18n::set_language("en");
    drain();
}

// The window's own choice of config.json, with the home folder in a stand-in.
TEST(WindowConfig, FirstStartCreatesTheChosenFileAndOpensSettings) {
    // TempHome stands in for the user's home folder, so no real per-user config is touched.
    kxtest::qt_app();
    kx::testing::TempHome home;
    const auto user_cfg = home.data_base() / "Korvane" / "Client" / "config.json";
    const auto dev_cfg = kx::program_dir() / "config.json";
    // A frozen build uses the per-user file; a development run uses config.json beside the
    // program.
    const auto chosen = kx::is_frozen() ? user_cfg : dev_cfg;
    // A development run's file beside the program is set aside for the test.
    const auto aside = dev_cfg.string() + ".test-aside";
    // A development file that already exists is moved aside here and restored at the end.
    const bool dev_cfg_existed = std::filesystem::exists(dev_cfg);
    // Renaming it means the test's window starts with no config file at all.
    if (dev_cfg_existed) std::filesystem::rename(dev_cfg, aside);
    {
        // With no cfg_path given, the window chooses the path itself.
        CompanionApp app({.start_timers = false});
        app.show();
        app.rebuild_chrome();
        drain();
        EXPECT_EQ(app.config_path(), chosen);
        EXPECT_EQ(app.current_page(), "settings");
        EXPECT_EQ(app.form().status_title.get(), "NOT CONNECTED");
        ASSERT_TRUE(std::filesystem::exists(chosen));
        const kx::Settings saved = kx::load_settings(chosen);
        // A first start writes the defaults: a 120-second pull interval and an empty token.
        EXPECT_EQ(saved.pull_interval_seconds, 120);
        EXPECT_EQ(saved.api_token, "");
    }
    drain();
    kx::i18n::set_language("en");
    // A development run must not create the per-user file, and its own file is deleted again.
    if (!kx::is_frozen()) {
        EXPECT_FALSE(std::filesystem::exists(user_cfg));
        std::filesystem::remove(dev_cfg);
    }
    // The original development file is put back.
    if (dev_cfg_existed) std::filesystem::rename(aside, dev_cfg);
}

// A saved file in either folder leads to the per-user path in Korvane/Client, and its language is
// applied.
TEST(WindowConfig, SavedUserConfigIsChosenAndItsLanguageUsed) {
    kxtest::qt_app();
    // Where the saved file lies before start: the per-user folder, or an
    // older folder that start-up migrates from.
    for (const char* folder : {"Korvane/Client", "Korvane/KXCompanion"}) {
        // Each folder case gets its own TempHome, so the two cases start from separate home
        // folders.
        SCOPED_TRACE(folder);
        kx::testing::TempHome home;
        const auto user_cfg = home.data_base() / "Korvane" / "Client" / "config.json";
        const auto saved = home.data_base() / folder / "config.json";
        std::filesystem::create_directories(saved.parent_path());
        std::ofstream(saved) << R"({"ui_language": "it"})";
        {
            CompanionApp app({.start_timers = false});
            drain();
            // Both folders resolve to the Client path, and the status bar shows that path.
            EXPECT_EQ(app.config_path(), user_cfg);
            EXPECT_EQ(kx::i18n::current_language(), "it");
            EXPECT_EQ(kxtest::find<QLabel>(&app, "kx_status")->text(),
                      QString("Config: %1").arg(QString::fromStdString(user_cfg.string())));
        }
        drain();
        kx::i18n::set_language("en");
        // After the window closes, the per-user file exists, including in the case that started
        // from the older folder.
        EXPECT_TRUE(std::filesystem::exists(user_cfg));
    }
}

// A file that cannot be read as settings leaves ui_language at auto and the language at the OS
// one, and its bytes are never rewritten.
TEST(WindowConfig, UnreadableConfigKeepsTheSystemLanguageAndTheFile) {
    kxtest::qt_app();
    QTemporaryDir dir;
    const auto cfg = std::filesystem::path(dir.path().toStdString()) / "config.json";
    // The three contents are broken JSON, a JSON array instead of an object, and a raw byte
    // prefix.
    for (const char* content : {"{not json", "[1, 2]", "\xff\xfe{}"}) {
        SCOPED_TRACE(content);
        std::ofstream(cfg, std::ios::binary | std::ios::trunc) << content;
        // Russian is set first, so the check below shows that the language was reset rather than
        // left as it was.
        kx::i18n::set_language("ru");
        {
            CompanionApp app({.cfg_path = cfg, .start_timers = false});
            drain();
            // Settings fall back to auto, not to the broken file's values.
            EXPECT_EQ(app.form().settings.get().ui_language, "auto");
            EXPECT_EQ(kx::i18n::current_language(), kx::i18n::detect_os_language());
        }
        drain();
        std::ifstream in(cfg, std::ios::binary);
        // The file's bytes must match what was written, so the window neither repaired nor
        // overwrote it.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    }
    kx::i18n::set_language("en");
}

// The status bar shows a path with accented and Cyrillic characters unchanged.
TEST(WindowConfig, StatusBarShowsANonAsciiPathAsItIs) {
    kxtest::qt_app();
    QTemporaryDir dir;
    // The folder name mixes Latin with an accent and Cyrillic letters.
    const QString name = QString::fromUtf8("Caf\u00e9 \u041a\u043b\u044e\u0447");
    // The path is built from UTF-16 strings, so the name does not pass through a narrow encoding.
    const auto folder = std::filesystem::path(dir.path().toStdU16String()) / name.toStdU16String();
    std::filesystem::create_directories(folder);
    CompanionApp app({.cfg_path = folder / "config.json", .start_timers = false});
    const QString text = kxtest::find<QLabel>(&app, "kx_status")->text();
    EXPECT_TRUE(text.startsWith("Config: ")) << text.toStdString();
    // The text must end with the exact name, the platform's separator and config.json.
    EXPECT_TRUE(text.endsWith(name + QDir::separator() + "config.json")) << text.toStdString();
    kx::i18n::set_language("en");
}
