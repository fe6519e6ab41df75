/*
 * Builds the Sync page from two cards: an action row whose four buttons only emit signals, and a
 * step card whose StepCanvas paints the lane map it holds by reference. The canvas reads that map
 * at paint time, so whoever owns it changes the state and then calls set_phase or set_officer to
 * get a repaint. Both setters also rebuild the screen-reader description, because the role decides
 * which lanes are described. set_officer hides the officer-only buttons and swaps the hint texts
 * to their "_member" keys.
 */
#include "gui/sync_page.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "core/flows/refresh.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString lane_label(Lane lane) { return qs(t(lane == Lane::push ? "step_push" : "step_pull")); }

}  // namespace

// Every listed state has its own colour; C_MUTED is returned only for a value outside these cases.
const char* step_colour(StepState status) {
    switch (status) {
        case StepState::idle:
            return "#3A3A3A";
        case StepState::run:
            return C_ACCENT;
        case StepState::ok:
            return C_OK;
        case StepState::skip:
            return "#6B6B6B";
        case StepState::err:
            return C_ERR;
    }
    return C_MUTED;
}

// Pull keys are first looked up with pull_step_label_key; when that gives null, and for every push
// key, the caption key is "step_" plus the key, so push key "events" reads t("step_events").
static std::string step_name(Lane lane, const std::string& key) {
    // The pull lane's boxes are the refresh steps', which name their captions.
    const char* label = lane == Lane::pull ? pull_step_label_key(key.c_str()) : nullptr;
    return label ? t(label) : t("step_" + key);
}

// The state's text key is "step_st_" plus step_state_name, and all three parts fill the
// "step_caption" template.
std::string step_caption(Lane lane, const std::string& key, StepState status) {
    return t("step_caption", {{"lane", t(lane == Lane::push ? "step_push" : "step_pull")},
                              {"step", step_name(lane, key)},
                              {"state", t(std::string("step_st_") + step_state_name(status))}});
}

// ---- lanes -------------------------------------------------------------------

StepCanvas::StepCanvas(Kit& kit, const StepLanes& state, QWidget* parent)
    : QWidget(parent), kit_(kit), state_(state) {
    setObjectName("step_canvas");
    setAccessibleName(qs(t("step_title")));
    setFocusPolicy(Qt::NoFocus);
    // The fixed height fits the lane rows at 28 and 84 (officer) or 52 (member), plus the names
    // drawn 24 below each.
    setFixedHeight(kit.px(118));
    Kit::paint_bg(this, C_PANEL);
}

void StepCanvas::set_officer(bool officer) {
    officer_ = officer;
    update();
    setAccessibleDescription(describe());
}

void StepCanvas::set_phase(int phase) {
    phase_ = phase;
    update();
    setAccessibleDescription(describe());
}

// Follows the same rules as paintEvent: the push lane is left out for members, and a lane with no
// entry in the map adds nothing, so an empty map gives an empty string.
QString StepCanvas::describe() const {
    QStringList parts;
    for (Lane lane : {Lane::push, Lane::pull}) {
        if (lane == Lane::push && !officer_) continue;
        auto it = state_.find(lane);
        if (it == state_.end()) continue;
        for (const auto& [key, status] : it->second) parts << qs(step_caption(lane, key, status));
    }
    return parts.join("; ");
}

void StepCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void StepCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(C_PANEL));
    // The dot layout assumes at least 420 scaled pixels even when the widget is narrower.
    const int w = std::max(width(), kit_.px(420));
    std::vector<std::pair<Lane, int>> lanes;
    if (officer_) {
        lanes = {{Lane::push, kit_.px(28)}, {Lane::pull, kit_.px(84)}};
    } else {
        lanes = {{Lane::pull, kit_.px(52)}};
    }
    const QFont label_font = qfont(LANE_LABEL_FONT);
    const QFont name_font = qfont(FONT_SM);
    for (const auto& [lane, y] : lanes) {
        auto it = state_.find(lane);
        if (it == state_.end()) continue;
        const auto& steps = it->second;

        p.setFont(label_font);
        p.setPen(QColor(C_ACCENT));
        const QFontMetrics lm(label_font);
        // A baseline at y + (ascent - descent) / 2 puts the text's visual centre on the lane line.
        p.drawText(QPointF(kit_.px(LANE_LABEL_X), y + (lm.ascent() - lm.descent()) / 2.0), lane_label(lane));

        const int n = static_cast<int>(steps.size());
        const double left = kit_.px(LANE_FIRST_DOT_X);
        const double right = w - kit_.px(16);
        const double span = std::max(right - left, static_cast<double>(kit_.px(80)));
        // The divisor is at least 1, so a lane of one step puts its dot at left without dividing
        // by zero; with four steps, left 120 and span 300, the dots fall at 120, 220, 320 and 420.
        auto x_of = [&](int i) { return left + span * i / std::max(n - 1, 1); };

        p.setPen(QPen(QColor(C_BORDER), kit_.px(2)));
        for (int i = 0; i + 1 < n; ++i) {
            // Each joining line stops 12 px short of both centres, just outside a dot of radius
            // 10.
            p.drawLine(QPointF(x_of(i) + kit_.px(12), y), QPointF(x_of(i + 1) - kit_.px(12), y));
        }
        for (int i = 0; i < n; ++i) {
            const auto& [key, status] = steps[i];
            const QPointF centre(x_of(i), y);
            double radius = kit_.px(LANE_DOT_RADIUS);
            if (status == StepState::run) {
                // The ring alternates with phase parity, LANE_GLOW on even phases and LANE_GLOW +
                // 2 on odd ones, and the running dot itself grows by one pixel; LANE_LABEL_ROOM in
                // the header is sized for this largest reach.
                const double glow = kit_.px(LANE_GLOW) + (phase_ % 2) * kit_.px(2);
                p.setPen(QPen(QColor(C_ACCENT), 1));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(centre, radius + glow, radius + glow);
                radius = kit_.px(LANE_DOT_RADIUS + 1);
            }
            const QColor colour(step_colour(status));
            p.setPen(QPen(colour, 1));
            p.setBrush(colour);
            p.drawEllipse(centre, radius, radius);

            p.setFont(name_font);
            p.setPen(QColor(C_TEXT));
            const QString name = qs(step_name(lane, key));
            const QFontMetrics nm(name_font);
            const double ty = y + kit_.px(24);
            // Centred under its dot, but a long name at either end of a lane
            // is kept whole inside the canvas.
            const double advance = nm.horizontalAdvance(name);
            // The upper bound is kept at least the lower one so clamp's precondition holds even
            // for a name wider than the canvas; with width 500, advance 80 and a dot at 480, tx is
            // 440 and clamps to 416.
            const double tx = std::clamp(centre.x() - advance / 2.0, static_cast<double>(kit_.px(4)),
                                         std::max<double>(kit_.px(4), width() - kit_.px(4) - advance));
            p.drawText(QPointF(tx, ty + (nm.ascent() - nm.descent()) / 2.0), name);
        }
    }
}

// ---- page ----------------------------------------------------------------------

SyncPage::SyncPage(Kit& kit, FormVars& vars, const StepLanes& steps, QWidget* parent)
    : Page(kit, vars, "sync", parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Actions.
    QFrame* head_card = kit.make_card(this, col);
    auto* head_col = qobject_cast<QVBoxLayout*>(head_card->layout());
    auto* head = new QHBoxLayout();
    head->setSpacing(0);
    head->addWidget(kit.make_label(head_card, qs(t("sync_title")), C_ACCENT, FONT_CARD_CAPTION, C_PANEL), 0,
                    Qt::AlignVCenter);
    head->addStretch(1);
    // Buttons carry no text, only an icon and tip key; Force push gets its own signal rather than
    // an action string.
    btn_now = kit.make_button(head_card, "", [this] { emit action_requested("now"); },
                              {.primary = true, .icon = "sync", .tip = "tip_sync_now", .name = "btn_now"});
    btn_pull = kit.make_button(head_card, "", [this] { emit action_requested("pull"); },
                               {.icon = "pull", .tip = "tip_pull", .name = "btn_pull"});
    btn_push = kit.make_button(head_card, "", [this] { emit action_requested("push"); },
                               {.icon = "push", .tip = "tip_push", .name = "btn_push"});
    btn_force_push = kit.make_button(head_card, "", [this] { emit force_push_requested(); },
                                     {.icon = "force", .tip = "tip_force_push", .name = "btn_force_push"});
    auto gap = [&](int width) {
        auto* g = new QWidget(head_card);
        g->setFixedWidth(width);
        head->addWidget(g);
        return g;
    };
    head->addWidget(btn_now);
    gap(4);
    head->addWidget(btn_pull);
    // The gaps before Push and Force push are kept so set_officer can hide them together with the
    // buttons.
    gap_push = gap(6);
    head->addWidget(btn_push);
    gap_force = gap(6);
    head->addWidget(btn_force_push);
    head_col->addLayout(head);
    head_col->addSpacing(4);
    lbl_sync_hint = kit.make_wrapped(head_card, qs(t("sync_hint")), C_MUTED, FONT_SM, 620);
    lbl_sync_hint->setObjectName("lbl_sync_hint");
    head_col->addWidget(lbl_sync_hint);

    // Steps.
    col->addSpacing(6);
    QFrame* steps_card = kit.make_card(this, col, 1);
    auto* steps_col = qobject_cast<QVBoxLayout*>(steps_card->layout());
    steps_col->addWidget(kit.make_label(steps_card, qs(t("step_title")), C_ACCENT, FONT_CARD_CAPTION), 0,
                         Qt::AlignLeft);
    steps_col->addSpacing(4);
    step_canvas_ = new StepCanvas(kit, steps, steps_card);
    // The canvas keeps its height, centred in all the extra room, so the
    // two texts below sit at the card's bottom.
    steps_col->addStretch(1);
    steps_col->addWidget(step_canvas_);
    steps_col->addStretch(1);
    steps_col->addSpacing(2);
    auto* caption = kit.make_wrapped(steps_card, "", C_MUTED, FONT_SM, 620);
    caption->setObjectName("step_caption");
    // The caption under the lanes shows whatever vars.step_caption holds.
    bind(caption, vars.step_caption);
    steps_col->addWidget(caption);
    steps_col->addSpacing(6);
    lbl_sync_daily = kit.make_wrapped(steps_card, qs(t("sync_daily")), C_MUTED, FONT_SM, 620);
    lbl_sync_daily->setObjectName("lbl_sync_daily");
    steps_col->addWidget(lbl_sync_daily);

    // The lanes as they start.
    draw_steps(0);
}

// Each raw pointer converts back into a QPointer, null for a button already deleted.
std::vector<QPointer<QPushButton>> SyncPage::action_buttons() const {
    return {btn_now.data(), btn_pull.data(), btn_push.data(), btn_force_push.data()};
}

void SyncPage::set_officer(bool officer) {
    for (QWidget* w : {static_cast<QWidget*>(btn_push), static_cast<QWidget*>(btn_force_push),
                       gap_push.data(), gap_force.data()}) {
        // Each widget is checked because the QPointers turn null once their widgets are deleted.
        if (w) w->setVisible(officer);
    }
    // A member reads "sync_hint_member" and "sync_daily_member"; an officer the plain keys.
    const std::string suffix = officer ? "" : "_member";
    lbl_sync_hint->setText(qs(t("sync_hint" + suffix)));
    lbl_sync_daily->setText(qs(t("sync_daily" + suffix)));
    step_canvas_->set_officer(officer);
}

void SyncPage::draw_steps(int phase) {
    if (step_canvas_) step_canvas_->set_phase(phase);
}

}  // namespace kx::gui
