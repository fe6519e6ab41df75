// Pictures of the window for a reviewer without a desktop: one PNG per page
// and one per language's sidebar, Sync page (lanes mid-run) and Settings page,
// plus a sheet of the tinted icons, under
// <build>/gui-shots.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <tuple>

#include "core/base/json.hpp"
#include "core/config/journal.hpp"
#include "gui/sync_page.hpp"
#include "qt_env.hpp"

using namespace kx::gui;

TEST(Screens, EveryPageAndEveryLanguage) {
    kxtest::qt_app();
    const QString out = kxtest::shots_dir();
    for (const auto& [code, label] : kx::i18n::LANG_CHOICES) {
        if (code == "auto") continue;
        QTemporaryDir dir;
        auto cfg = std::filesystem::path(dir.path().toStdString()) / "config.json";
        std::ofstream(cfg) << "{\"ui_language\": \"" << code << "\"}";
        // History filled as a day of use leaves it, its failure worded in
        // the language it happened in.
        kx::i18n::set_language(std::string(code));
        const auto journal = kx::journal_path();
        std::filesystem::remove(journal);
        kx::journal_append({{"action", "install"},
                            {"result", "ok"},
                            {"code", 0},
                            {"target", "guild"},
                            {"addon", "Korvane Guild"}},
                           journal);
        kx::journal_append({{"action", "push"},
                            {"result", "ok"},
                            {"code", 0},
                            {"rev_before", "42"},
                            {"rev_after", "43"},
                            {"players", 1},
                            {"merged", true}},
                           journal);
        kx::journal_append({{"action", "calendar"}, {"result", "ok"}, {"code", 0}, {"invitees", 5}}, journal);
        kx::journal_append({{"action", "pull"}, {"result", "ok"}, {"code", 0}, {"rev_after", "43"}}, journal);
        kx::journal_append(
            {{"action", "pull"},
             {"result", "expired"},
             {"code", 401},
             {"error", kx::i18n::t("pull.failed_status", {{"status", "401"}, {"body", "Unauthenticated."}})}},
            journal);
        CompanionApp app({.cfg_path = cfg, .start_timers = false});
        app.show();
        app.append_log("Config loaded from " + cfg.string());
        app.append_log(
            "a line long enough to show that the log wraps at word boundaries "
            "instead of running past the right edge of its pane");
        kxtest::drain();
        QTest::qWait(50);

        if (code == "en") {
            for (const char* page : {"sync", "addon", "settings"}) {
                QTest::mouseClick(kxtest::find<QPushButton>(&app, (std::string("nav_") + page).c_str()),
                                  Qt::LeftButton);
                kxtest::drain();
                QImage shot = app.grab().toImage();
                ASSERT_FALSE(shot.isNull());
                EXPECT_TRUE(shot.save(out + QString("/page_%1.png").arg(page)));
            }
        }
        // The Sync page with both lanes mid-run and the Settings page, in
        // every language: a label that overlaps a dot or is cut shows here.
        const QString lang = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
        QTest::mouseClick(kxtest::find<QPushButton>(&app, "nav_sync"), Qt::LeftButton);
        auto* canvas = app.findChild<StepCanvas*>("step_canvas");
        ASSERT_NE(canvas, nullptr);
        canvas->set_officer(true);
        for (auto [lane, key, status] : {std::tuple{kx::Lane::push, "events", kx::StepState::ok},
                                         {kx::Lane::push, "roster", kx::StepState::run},
                                         {kx::Lane::pull, "roster", kx::StepState::idle},
                                         {kx::Lane::pull, "members", kx::StepState::idle}}) {
            app.on_sync_step(lane, key, status, "");
        }
        kxtest::drain();
        EXPECT_TRUE(app.grab().save(out + QString("/sync_%1.png").arg(lang)));
        QTest::mouseClick(kxtest::find<QPushButton>(&app, "nav_settings"), Qt::LeftButton);
        kxtest::drain();
        EXPECT_TRUE(app.grab().save(out + QString("/settings_%1.png").arg(lang)));

        QWidget* sidebar = kxtest::find(&app, "sidebar");
        QImage side = sidebar->grab().toImage();
        ASSERT_FALSE(side.isNull());
        EXPECT_TRUE(
            side.save(out + QString("/sidebar_%1.png").arg(QString::fromUtf8(code.data(), code.size()))));
    }
    kx::i18n::set_language("en");
    std::filesystem::remove(kx::journal_path());
}

TEST(Screens, IconSheet) {
    kxtest::qt_app();
    QTemporaryDir dir;
    CompanionApp app(
        {.cfg_path = std::filesystem::path(dir.path().toStdString()) / "config.json", .start_timers = false});
    const StyleOpts styles[] = {{}, {.primary = true}, {.warn = true}, {.ok = true}, {.danger = true}};
    const int edge = app.kit().icon_pixel_size();
    const int cell = edge + 12;
    QImage sheet(cell * int(ICON_NAMES.size()), cell * int(std::size(styles)), QImage::Format_RGB32);
    sheet.fill(QColor(C_PANEL));
    QPainter p(&sheet);
    for (int row = 0; row < int(std::size(styles)); ++row) {
        for (int col = 0; col < int(ICON_NAMES.size()); ++col) {
            auto* b = app.kit().make_button(
                &app, "", nullptr, {.icon = std::string(ICON_NAMES[col]), .danger = styles[row].danger});
            app.kit().style_btn(
                b, {.primary = styles[row].primary, .warn = styles[row].warn, .ok = styles[row].ok});
            ASSERT_FALSE(b->style.picture.isNull()) << ICON_NAMES[col];
            p.drawPixmap(col * cell + 6, row * cell + 6, b->style.picture);
        }
    }
    p.end();
    EXPECT_TRUE(sheet.save(kxtest::shots_dir() + "/icons.png"));
}

TEST(Screens, ThemedFormWidgets) {
    kxtest::qt_app();
    QTemporaryDir dir;
    CompanionApp app(
        {.cfg_path = std::filesystem::path(dir.path().toStdString()) / "config.json", .start_timers = false});

    // A sample card with every themed form widget and every button style.
    QWidget sample;
    Kit::paint_bg(&sample, C_BG);
    auto* col = new QVBoxLayout(&sample);
    QFrame* card = app.kit().make_card(&sample, col, 1);
    auto* lay = static_cast<QVBoxLayout*>(card->layout());
    lay->setSpacing(6);
    auto* entry = new QLineEdit("https://example.test", card);
    auto* locked = new QLineEdit("read-only text", card);
    locked->setReadOnly(true);
    auto* combo = new QComboBox(card);
    for (const auto& [code, label] : kx::i18n::LANG_CHOICES) {
        combo->addItem(QString::fromUtf8(label.data(), int(label.size())));
    }
    auto* box = new QCheckBox(QString::fromStdString(kx::i18n::t("watch_keep")), card);
    box->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{entry, locked, combo, box}) lay->addWidget(w);
    auto* row = new QHBoxLayout();
    row->addWidget(app.kit().make_button(card, "Default", nullptr));
    row->addWidget(app.kit().make_button(card, "Primary", nullptr, {.primary = true}));
    auto* warn = app.kit().make_button(card, "Warn", nullptr);
    app.kit().style_btn(warn, {.warn = true});
    row->addWidget(warn);
    auto* ok = app.kit().make_button(card, "", nullptr, {.compact = true, .icon = "ok"});
    app.kit().style_btn(ok, {.compact = true, .ok = true});
    row->addWidget(ok);
    row->addWidget(
        app.kit().make_button(card, "", nullptr, {.compact = true, .icon = "remove", .danger = true}));
    auto* off = app.kit().make_button(card, "", nullptr, {.icon = "install"});
    off->setEnabled(false);
    row->addWidget(off);
    row->addStretch(1);
    lay->addLayout(row);
    auto* area = new QScrollArea(card);
    auto* tall = new QLabel(QString("line\n").repeated(40), area);
    area->setWidget(tall);
    area->setFixedHeight(120);
    lay->addWidget(area);
    sample.resize(520, 420);
    sample.show();
    kxtest::drain();
    EXPECT_TRUE(sample.grab().save(kxtest::shots_dir() + "/widgets.png"));
}
