/*
 * Builds the Addon page and repaints it from status maps handed in from outside. The constructor
 * lays out one card with a header of three buttons, a scrolling list holding one row per
 * addon_keys() entry (status dot, name, version line, and install, reinstall and remove buttons),
 * and a tip; each button only emits a signal, row buttons carrying their addon key. paint() then
 * sets every row's text, colours, icon and enabled state from a status map, and show_error
 * overwrites the hub row. format_addon_meta and addon_display_name supply the row text.
 */
#include "gui/addon_page.hpp"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/addons/catalog.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::string format_addon_meta(const AddonStatus& row) {
    // A .toc without a version line still says the addon is there.
    const std::string local = row.version && !row.version->empty() ? *row.version : "?";
    const bool latest = row.latest && !row.latest->empty();
    // Checked in order: not installed, update available, current with a known latest, local
    // version only.
    if (!row.installed && latest) return t("addon_ver_missing_avail", {{"latest", *row.latest}});
    if (!row.installed) return t("addon_ver_missing");
    if (row.update_available && latest) {
        return t("addon_ver_update", {{"local", local}, {"latest", *row.latest}});
    }
    if (latest) return t("addon_ver_ok", {{"local", local}, {"latest", *row.latest}});
    if (row.version) return t("addon_ver_local", {{"local", local}});
    // Installed with no version and no latest: an ellipsis, the same placeholder as an unchecked
    // row.
    return "\u2026";
}

std::string addon_display_name(const std::string& key, const AddonStatus* row) {
    // An empty name from the status row falls through to the catalog label, then to the raw key.
    if (row && !row->name.empty()) return row->name;
    for (const auto& e : ADDON_CATALOG) {
        if (e.id == key) return e.label;
    }
    return key;
}

AddonPage::AddonPage(Kit& kit, FormVars& vars, QWidget* parent) : Page(kit, vars, "addon", parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // One card holds the page.
    QFrame* card = kit.make_card(this, col, 1);
    auto* card_col = qobject_cast<QVBoxLayout*>(card->layout());

    // Header.
    auto* head = new QHBoxLayout();
    head->setContentsMargins(0, 0, 0, 4);
    head->setSpacing(0);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addWidget(kit.make_label(card, qs(t("addon_title")), C_ACCENT, FONT_LG_BOLD, C_PANEL));
    titles->addSpacing(2);
    titles->addWidget(kit.make_wrapped(card, qs(t("addon_hint")), C_MUTED, FONT_SM, 420));
    head->addLayout(titles, 1);
    head->addSpacing(12);
    // The header buttons carry no text, only an icon and a tooltip key, and each just emits its
    // signal.
    btn_update_addons = kit.make_button(
        card, "", [this] { emit update_all_clicked(); },
        {.primary = true, .icon = "update", .tip = "tip_update_all", .name = "btn_update_addons"});
    btn_inst_all = kit.make_button(card, "", [this] { emit install_all_clicked(); },
                                   {.icon = "install", .tip = "tip_install_all", .name = "btn_inst_all"});
    btn_refresh_addons =
        kit.make_button(card, "", [this] { emit check_clicked(); },
                        {.icon = "check", .tip = "tip_check_versions", .name = "btn_refresh_addons"});
    head->addWidget(btn_update_addons, 0, Qt::AlignTop);
    head->addSpacing(4);
    head->addWidget(btn_inst_all, 0, Qt::AlignTop);
    head->addSpacing(4);
    head->addWidget(btn_refresh_addons, 0, Qt::AlignTop);
    card_col->addLayout(head);

    // The scrolling list.
    auto* canvas = new QScrollArea(card);
    canvas->setObjectName("addon_list");
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setFocusPolicy(Qt::NoFocus);
    canvas->setWidgetResizable(true);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Vertical scroll bar always shown, horizontal never, so the list keeps one width whether or
    // not it overflows.
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Kit::paint_bg(canvas->viewport(), C_PANEL);
    auto* list = Kit::make_frame(nullptr, C_PANEL);
    canvas->setWidget(list);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Wheel events over the list scroll the canvas; each row widget is bound the same way below.
    kit.bind_mousewheel(list, canvas);
    card_col->addWidget(canvas, 1);

    // One row per addon.
    for (const std::string& key : addon_keys()) {
        // The coloured frame sits inside a parent ring; the ring gets the object name and goes
        // into the list.
        QFrame* row = Kit::make_bordered(list, C_PANEL2);
        QWidget* ring = row->parentWidget();
        ring->setObjectName(qs("addon_row_" + key));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 2, 8, 2);
        line->setSpacing(0);
        AddonRow r;
        // Every row starts neutral, with a muted dot and an ellipsis meta, until paint supplies a
        // status.
        r.dot = kit.make_label(row, "\u25CF", C_MUTED, FONT);
        line->addWidget(r.dot, 0, Qt::AlignVCenter);
        line->addSpacing(8);
        auto* text = new QVBoxLayout();
        text->setSpacing(0);
        r.name = kit.make_label(row, qs(addon_display_name(key, nullptr)), C_TEXT, FONT_BOLD);
        r.name->setObjectName(qs("addon_name_" + key));
        r.meta = kit.make_label(row, "\u2026", C_MUTED, FONT_SM);
        r.meta->setObjectName(qs("addon_meta_" + key));
        text->addWidget(r.name);
        text->addWidget(r.meta);
        line->addLayout(text, 1);
        const QString k = qs(key);
        // Buttons capture the key as a QString so each signal carries it.
        r.btn = kit.make_button(row, "", [this, k] { emit install_clicked(k); },
                                {.compact = true, .icon = "install", .tip = "tip_install"});
        r.reinstall = kit.make_button(row, "", [this, k] { emit reinstall_clicked(k); },
                                      {.compact = true, .icon = "reinstall", .tip = "tip_reinstall"});
        r.remove = kit.make_button(row, "", [this, k] { emit remove_clicked(k); },
                                   {.compact = true, .icon = "remove", .danger = true, .tip = "tip_remove"});
        r.btn->setObjectName(qs("addon_btn_" + key));
        r.reinstall->setObjectName(qs("addon_reinstall_" + key));
        r.remove->setObjectName(qs("addon_remove_" + key));
        line->addWidget(r.btn, 0, Qt::AlignVCenter);
        line->addSpacing(4);
        line->addWidget(r.reinstall, 0, Qt::AlignVCenter);
        line->addSpacing(6);
        line->addWidget(r.remove, 0, Qt::AlignVCenter);
        for (QWidget* w :
             {static_cast<QWidget*>(ring), static_cast<QWidget*>(row), static_cast<QWidget*>(r.dot),
              static_cast<QWidget*>(r.name), static_cast<QWidget*>(r.meta), static_cast<QWidget*>(r.btn),
              static_cast<QWidget*>(r.reinstall), static_cast<QWidget*>(r.remove)}) {
            kit.bind_mousewheel(w, canvas);
        }
        rows->addSpacing(1);
        rows->addWidget(ring);
        rows->addSpacing(1);
        // Rows are kept in a std::map by key, so later iteration runs in key order, not
        // addon_keys() order.
        addon_rows_[key] = r;
    }
    // The stretch keeps rows packed at the top when the list is shorter than the viewport.
    rows->addStretch(1);

    // The tip under the list.
    card_col->addSpacing(6);
    lbl_addon_tip = kit.make_wrapped(card, qs(t("addon_tip")), C_MUTED, FONT_SM, 620);
    lbl_addon_tip->setObjectName("lbl_addon_tip");
    card_col->addWidget(lbl_addon_tip);
    // An empty status paints each row in its fallback state with the buttons enabled.
    paint({}, false);
}

std::vector<QPointer<QPushButton>> AddonPage::action_buttons() const {
    std::vector<QPointer<QPushButton>> out;
    for (const auto& [key, r] : addon_rows_) {
        // Three buttons per row, rows in key order, then the three header buttons; a destroyed
        // button comes back as a null pointer.
        out.insert(out.end(), {r.btn.data(), r.reinstall.data(), r.remove.data()});
    }
    out.insert(out.end(), {btn_inst_all.data(), btn_update_addons.data(), btn_refresh_addons.data()});
    return out;
}

void AddonPage::set_officer(bool officer) {
    lbl_addon_tip->setText(qs(t(officer ? "addon_tip" : "addon_tip_member")));
}

void AddonPage::paint(const std::map<std::string, AddonStatus>& status, bool busy) {
    // Set when any installed row needs an update; it alone decides whether update-all is enabled.
    bool outdated_installed = false;
    for (auto& [key, r] : addon_rows_) {
        // A row whose install button is gone is skipped.
        if (!r.btn) continue;
        auto it = status.find(key);
        const AddonStatus* row = it == status.end() ? nullptr : &it->second;
        r.name->setText(qs(addon_display_name(key, row)));
        r.meta->setText(row ? qs(format_addon_meta(*row)) : "\u2026");
        const bool installed = row && row->installed;
        // Reinstall and remove need an installed row and an idle page; the main button only needs
        // the page idle.
        r.reinstall->setEnabled(!busy && installed);
        r.remove->setEnabled(!busy && installed);

        const char *dot = C_MUTED, *name = C_TEXT, *meta = C_MUTED, *icon = "install", *tip = "tip_install";
        bool ok = false;
        // No status row keeps the muted defaults; missing shows warn colours with the install
        // icon; outdated also warns the meta line and switches to the update icon; current turns
        // green with the ok icon.
        if (!row) {
        } else if (!row->installed) {
            dot = name = C_WARN;
        } else if (row->update_available) {
            dot = name = meta = C_WARN;
            icon = "update";
            tip = "tip_update";
            outdated_installed = true;
        } else {
            dot = name = C_OK;
            icon = "ok";
            tip = "tip_ok";
            ok = true;
        }
        Kit::paint_fg(r.dot, dot);
        Kit::paint_fg(r.name, name);
        Kit::paint_fg(r.meta, meta);
        // Only a current row loses the warn style and the pointing cursor, though its button stays
        // enabled unless busy.
        kit_.style_btn(r.btn, {.compact = true, .icon = true, .warn = !ok, .ok = ok});
        kit_.set_btn_icon(r.btn, icon);
        kit_.set_tip(r.btn, tip);
        r.btn->setCursor(ok ? Qt::ArrowCursor : Qt::PointingHandCursor);
        r.btn->setEnabled(!busy);
    }
    if (btn_update_addons) {
        kit_.style_btn(btn_update_addons, {.icon = true, .warn = outdated_installed});
        // Update-all is enabled only when idle and at least one installed addon is outdated; a
        // missing addon alone does not enable it.
        btn_update_addons->setEnabled(!busy && outdated_installed);
    }
}

void AddonPage::show_error(const std::string& text) {
    // Errors always land in the hub row; without that row or its meta label nothing is shown.
    auto it = addon_rows_.find("hub");
    if (it == addon_rows_.end() || !it->second.meta) return;
    it->second.meta->setText(qs(text));
    for (QLabel* l : {it->second.meta.data(), it->second.dot.data(), it->second.name.data()}) {
        // Meta, dot and name all turn the error colour until the next paint resets them.
        Kit::paint_fg(l, C_ERR);
    }
}

}  // namespace kx::gui
