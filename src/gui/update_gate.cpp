/*
 * Builds the frame that fills the window while the client must update: a centred card inside a
 * one-pixel accent ring, with a title, a wrapped body text and two buttons. The buttons do no work
 * themselves; they emit update_clicked and quit_clicked, and the owner runs the update and calls
 * set_updating while it runs.
 */
#include "gui/update_gate.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

UpdateGate::UpdateGate(Kit& kit, FormVars& vars, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setObjectName("update_gate");
    Kit::paint_bg(this, "#141414");
    auto* centre = new QGridLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);

    // A one-pixel accent ring around the card.
    auto* ring = Kit::make_frame(this, C_ACCENT);
    // Every widget below is laid out in card, the frame ring_inside returns.
    QFrame* card = Kit::ring_inside(ring, C_ACCENT, C_PANEL);
    centre->addWidget(ring, 0, 0, Qt::AlignCenter);

    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(40, 36, 40, 36);
    col->setSpacing(0);
    auto* title = kit.make_label(card, QString::fromStdString(t("client_gate_title")), C_ACCENT,
                                 {UI_FAMILY, 18, true}, C_PANEL);
    col->addWidget(title, 0, Qt::AlignHCenter);
    col->addSpacing(16);
    // The label starts empty; bind keeps it in step with vars.client_gate_body.
    auto* body = kit.make_label(card, "", C_TEXT, FONT, C_PANEL);
    body->setObjectName("client_gate_body");
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Through kit.px the body wraps at 520 design pixels on every screen scale.
    body->setFixedWidth(kit.px(520));
    bind(body, vars.client_gate_body);
    col->addWidget(body, 0, Qt::AlignHCenter);
    col->addSpacing(22);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // The two equal stretches keep both buttons centred in the card.
    buttons->addStretch(1);
    btn_client_update_ =
        kit.make_button(card, QString::fromStdString(t("client_gate_update")),
                        [this] { emit update_clicked(); }, {.primary = true, .name = "btn_client_update"});
    buttons->addWidget(btn_client_update_);
    buttons->addWidget(kit.make_button(card, QString::fromStdString(t("quit_app")),
                                       [this] { emit quit_clicked(); }, {.name = "btn_gate_quit"}));
    buttons->addStretch(1);
    col->addLayout(buttons);
}

void UpdateGate::set_updating(bool updating) {
    // Does nothing when the button no longer exists.
    if (!btn_client_update_) return;
    const QString text = QString::fromStdString(t(updating ? "client_gate_updating" : "client_gate_update"));
    btn_client_update_->setText(text);
    // The accessible name follows the visible text, so both say the same.
    btn_client_update_->setAccessibleName(text);
    // Disabled while updating, so a second click cannot start another attempt.
    btn_client_update_->setEnabled(!updating);
}

}  // namespace kx::gui
