/*
 * Builds the sidebar column from top to bottom in its constructor: a status row, the account text,
 * the watch label and button, the page buttons, the flow lines and a closing hint, with each group
 * set off by a caption and a one-pixel separator. Labels that show form values start empty and are
 * tied to their FormVars entry through bind. Clicks leave only as signals: page buttons and flow
 * lines emit page_requested with a page key, and the watch button emits watch_clicked. mark_page
 * later repaints the page buttons, which are kept by key.
 */
#include "gui/sidebar.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {
// Turns the std::string from t() into the QString that the widgets take.
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

Sidebar::Sidebar(Kit& kit, FormVars& vars, QWidget* parent) : QFrame(parent) {
    setObjectName("sidebar");
    setFrameShape(QFrame::NoFrame);
    setFixedWidth(kit.px(188));
    // All content is parented to and laid out in the returned inner frame `side`, so the column
    // layout is set on it and not on the sidebar itself.
    QFrame* side = Kit::ring_inside(this, C_BORDER, C_PANEL2);

    auto* col = new QVBoxLayout(side);
    col->setContentsMargins(8, 8, 8, 8);
    // With zero spacing, every gap in the column comes from an explicit addSpacing, so each group
    // can have its own gaps.
    col->setSpacing(0);

    // A `below` of 0 adds no gap after the caption.
    auto caption = [&](const char* key, int below = 0) {
        col->addWidget(kit.make_label(side, qs(t(key)), C_MUTED, FONT_CAPTION));
        if (below) col->addSpacing(below);
    };
    auto separator = [&] {
        col->addSpacing(4);
        auto* line = Kit::make_frame(side, C_BORDER);
        line->setFixedHeight(1);
        col->addWidget(line);
        col->addSpacing(4);
    };
    // The shared wrap width for the bound texts and the closing hint.
    const int wrap = 170;
    // A wrapped line that shows a form value, with its gaps above and below.
    auto bound_text = [&](StrVar& var, const char* fg, int above, int below) {
        col->addSpacing(above);
        auto* text = kit.make_wrapped(side, "", fg, FONT_SM, wrap);
        bind(text, var);
        col->addWidget(text);
        col->addSpacing(below);
        return text;
    };

    caption("side_status");
    col->addSpacing(4);
    auto* status_row = new QHBoxLayout();
    status_row->setSpacing(0);
    lbl_status_dot = kit.make_label(side, "", C_ERR, FONT_DOT);
    bind(lbl_status_dot, vars.status_dot);
    status_row->addWidget(lbl_status_dot, 0, Qt::AlignVCenter);
    status_row->addSpacing(6);
    lbl_status_title = kit.make_label(side, "", C_ERR, FONT_BOLD);
    lbl_status_title->setObjectName("status_title");
    // Long translations wrap rather than run past the sidebar.
    lbl_status_title->setWordWrap(true);
    bind(lbl_status_title, vars.status_title);
    // Stretch 1 lets the title take the row's remaining width while the dot keeps its own size.
    status_row->addWidget(lbl_status_title, 1, Qt::AlignVCenter);
    col->addLayout(status_row);
    col->addSpacing(2);
    bound_text(vars.status_detail, C_MUTED, 0, 6)->setObjectName("status_detail");

    separator();
    caption("side_account");
    bound_text(vars.user_info, C_TEXT, 4, 6)->setObjectName("user_info");

    separator();
    caption("side_watch");
    col->addSpacing(4);
    lbl_watch_status = kit.make_label(side, "", C_MUTED, FONT_BOLD);
    lbl_watch_status->setObjectName("watch_status");
    bind(lbl_watch_status, vars.watch_status);
    col->addWidget(lbl_watch_status);
    bound_text(vars.watch_last, C_MUTED, 2, 4)->setObjectName("watch_last");
    // SyncController::set_watch_ui later swaps this button's icon and tip between play and stop.
    btn_watch = kit.make_button(side, "", [this] { emit watch_clicked(); },
                                {.icon = "play", .tip = "tip_watch_start", .name = "btn_watch"});
    col->addWidget(btn_watch, 0, Qt::AlignLeft);
    col->addSpacing(2);

    separator();
    caption("side_sections", 4);
    // Each key serves as the page key sent by page_requested, the suffix of the object name (for
    // example nav_sync) and the key in nav_btns_ that mark_page looks up.
    for (auto [key, label] : {std::pair{"sync", "nav_sync"}, std::pair{"addon", "nav_addon"},
                              std::pair{"settings", "nav_settings"}}) {
        // Copied into a QString so that the lambda owns its page key.
        const QString page = key;
        auto* b = kit.nav_button(side, t(label), [this, page] { emit page_requested(page); });
        b->setObjectName(QString("nav_%1").arg(key));
        nav_btns_[key] = b;
        col->addSpacing(2);
        col->addWidget(b);
        col->addSpacing(2);
    }

    separator();
    caption("side_flow", 4);
    // Each pair maps a translation key to the page it opens, so two lines lead to settings, one to
    // addon and two to sync.
    const std::pair<const char*, const char*> flow[] = {{"flow_1", "settings"},
                                                        {"flow_2", "settings"},
                                                        {"flow_3", "addon"},
                                                        {"flow_4", "sync"},
                                                        {"flow_5", "sync"}};
    for (auto [key, page] : flow) {
        auto* b = new QPushButton(qs(t(key)), side);
        b->setObjectName(key);
        b->setAccessibleName(b->text());
        b->setCursor(Qt::PointingHandCursor);
        // With tab-only focus, a mouse click does not pull focus onto the flat line.
        b->setFocusPolicy(Qt::TabFocus);
        b->setFont(qfont(FONT_SM));
        b->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: none;"
                                 " padding: 2px 0px; text-align: left; }"
                                 "QPushButton:pressed { background-color: %3; color: %4; }")
                             .arg(C_PANEL2, C_MUTED, C_BTN, C_TEXT));
        const QString target = page;
        connect(b, &QPushButton::clicked, this, [this, target] { emit page_requested(target); });
        col->addWidget(b);
        // Overwritten on each pass, so after the loop it holds the last line, flow_5.
        btn_flow_5 = b;
    }

    // The stretch pushes the hint to the bottom of the column.
    col->addStretch(1);
    col->addSpacing(8);
    lbl_side_hint = kit.make_wrapped(side, qs(t("side_hint")), C_MUTED, FONT_SM, wrap);
    lbl_side_hint->setObjectName("side_hint");
    col->addWidget(lbl_side_hint);
}

// Every stored button is repainted, and only the one whose key matches is marked, so a key with no
// button leaves all of them unmarked; the null check skips buttons that have already been deleted.
void Sidebar::mark_page(const std::string& key) {
    for (auto& [k, btn] : nav_btns_) {
        if (btn) Kit::paint_nav(btn, k == key);
    }
}

}  // namespace kx::gui
