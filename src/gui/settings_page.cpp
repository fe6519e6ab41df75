/*
 * Builds the Settings page as one card inside a scroll area, laid out as a two-column grid with
 * labels in column 0 and controls in column 1, in rows 0 to 12. Plain settings fields bind to the
 * shared SettingsForm in vars.settings. The password, its Show box and the guild list bind to
 * separate form variables through the page's own bind. Buttons and combo activations emit page
 * signals for outside handlers. The found-folder list, the autostart box and the password field
 * are driven from outside through the public setters.
 */
#include "gui/settings_page.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
// fromUtf8 is given the size explicitly because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The label in column 0 of a form row; the control beside it is read out by
// the same text.
QLabel* row_label(Kit& kit, QWidget* parent, QGridLayout* grid, int row, const char* key) {
    // Labels take the card's panel colour as their background, so they blend into the card.
    auto* l = kit.make_label(parent, qs(t(key)), C_TEXT, FONT, C_PANEL);
    l->setContentsMargins(0, 3, 10, 3);
    grid->addWidget(l, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

}  // namespace

// Adds a label in column 0 and a line edit in column 1 of the given row. The entry gets `name` as
// its object name and the label's text as its accessible name.
QLineEdit* SettingsPage::make_row(QWidget* parent, QGridLayout* grid, int row, const char* label,
                                  const char* name) {
    auto* l = row_label(kit_, parent, grid, row, label);
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(name);
    entry->setContentsMargins(0, 3, 0, 3);
    entry->setAccessibleName(l->text());
    grid->addWidget(entry, row, 1);
    return entry;
}

SettingsPage::SettingsPage(Kit& kit, FormVars& vars, QWidget* parent) : Page(kit, vars, "settings", parent) {
    // A short window scrolls the form instead of squeezing its rows.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("settings_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget and no horizontal bar, the content keeps the viewport's width and
    // only grows downward, so a narrow window scrolls vertically instead of sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Kit::paint_bg(scroll->viewport(), C_BG);
    outer->addWidget(scroll);
    // Made without a parent; setWidget then reparents it into the scroll area, which owns it from
    // there.
    auto* content = Kit::make_frame(nullptr, C_BG);
    scroll->setWidget(content);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QFrame* card = kit.make_card(content, col, 1);
    // Relies on make_card giving the card a QVBoxLayout; with any other layout type the cast
    // yields null.
    auto* card_col = qobject_cast<QVBoxLayout*>(card->layout());
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Only column 1 stretches, so labels keep their natural width and the controls take the rest.
    grid->setColumnStretch(1, 1);
    card_col->addLayout(grid);
    // The stretch under the grid keeps the rows at the top when the card is taller than they need.
    card_col->addStretch(1);

    // Row 0: title.
    grid->addWidget(kit.make_label(card, qs(t("settings_title")), C_ACCENT, FONT_CARD_CAPTION, C_PANEL), 0, 0,
                    1, 2, Qt::AlignLeft);
    auto row = [&](int r, const char* label, const char* name) {
        return make_row(card, grid, r, label, name);
    };
    // A reference to the form held in vars, not a copy, so the bindings write into the copy that
    // outlives this page's widgets.
    SettingsForm& form = vars.settings;

    // Rows 1 and 2: site address, email.
    form.bind(row(1, "url", "entry_url"), &Settings::base_url);
    form.bind(row(2, "email", "entry_email"), &Settings::email);

    // Row 3: password, masked, with Show.
    auto* pl = row_label(kit, card, grid, 3, "password");
    auto* pw_row = new QHBoxLayout();
    pw_row->setSpacing(0);
    password_entry = new QLineEdit(card);
    password_entry->setObjectName("password_entry");
    password_entry->setAccessibleName(pl->text());
    // The echo mode is taken from show_password before any binding, so a rebuilt page keeps the
    // masked or shown choice.
    password_entry->setEchoMode(vars.show_password.get() ? QLineEdit::Normal : QLineEdit::Password);
    bind(password_entry, vars.password);
    pw_row->addWidget(password_entry, 1);
    pw_row->addSpacing(8);
    auto* show = new QCheckBox(qs(t("show")), card);
    show->setObjectName("chk_show_password");
    show->setAccessibleName(show->text());
    bind(show, vars.show_password);
    // Using password_entry as the context object drops this connection when the entry is
    // destroyed.
    connect(&vars.show_password, &BoolVar::changed, password_entry, [this, v = &vars.show_password] {
        password_entry->setEchoMode(v->get() ? QLineEdit::Normal : QLineEdit::Password);
    });
    pw_row->addWidget(show);
    grid->addLayout(pw_row, 3, 1);

    // Row 4: account buttons.
    auto* acct = new QHBoxLayout();
    acct->setContentsMargins(0, 8, 0, 2);
    acct->setSpacing(4);
    // The account buttons carry no text, only an icon and a tooltip key.
    btn_login = kit.make_button(card, "", [this] { emit login_clicked(); },
                                {.primary = true, .icon = "login", .tip = "tip_login", .name = "btn_login"});
    btn_bnet = kit.make_button(card, "", [this] { emit bnet_clicked(); },
                               {.icon = "users", .tip = "tip_bnet", .name = "btn_bnet"});
    btn_logout = kit.make_button(card, "", [this] { emit logout_clicked(); },
                                 {.icon = "logout", .tip = "tip_logout", .name = "btn_logout"});
    acct->addWidget(btn_login);
    acct->addWidget(btn_bnet);
    acct->addWidget(btn_logout);
    acct->addStretch(1);
    grid->addLayout(acct, 4, 0, 1, 2);

    // Row 5: guild.
    auto* gl = row_label(kit, card, grid, 5, "guild");
    guild_combo_ = new QComboBox(card);
    guild_combo_->setObjectName("guild_combo");
    guild_combo_->setAccessibleName(gl->text());
    guild_combo_->setEditable(false);
    bind(guild_combo_, vars.guild_label);
    // activated fires only on a user's pick, not on setCurrentIndex, so filling or presetting the
    // list emits no guild_selected.
    connect(guild_combo_, qOverload<int>(&QComboBox::activated), this,
            [this](int) { emit guild_selected(); });
    grid->addWidget(guild_combo_, 5, 1);

    // Row 6: game folder with Browse.
    auto* wl = row_label(kit, card, grid, 6, "wow_path");
    auto* wow_row = new QHBoxLayout();
    wow_row->setSpacing(4);
    auto* wow = new QLineEdit(card);
    wow->setObjectName("entry_wow_path");
    wow->setAccessibleName(wl->text());
    form.bind(wow, &Settings::wow_path);
    wow_row->addWidget(wow, 1);
    wow_row->addWidget(kit.make_button(card, "", [this] { emit browse_clicked(); },
                                       {.icon = "folder", .tip = "tip_browse", .name = "btn_browse"}));
    // The found folders sit under the field, in the same cell.
    auto* wow_cell = new QVBoxLayout();
    wow_cell->setSpacing(2);
    wow_cell->addLayout(wow_row);
    found_combo_ = new QComboBox(card);
    found_combo_->setObjectName("wow_found_combo");
    found_combo_->setAccessibleName(qs(t("wow_found_list")));
    found_combo_->setToolTip(found_combo_->accessibleName());
    found_combo_->setEditable(false);
    // Hidden until set_found_game_folders decides a list is worth showing.
    found_combo_->hide();
    connect(found_combo_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        // The pick goes through set, which emits changed, and the wow_path field bound above then
        // shows the chosen text.
        if (i >= 0) vars_.settings.set(&Settings::wow_path, found_combo_->itemText(i).toStdString());
    });
    wow_cell->addWidget(found_combo_);
    grid->addLayout(wow_cell, 6, 1);

    // Rows 7 and 8: account folder, watch interval.
    form.bind(row(7, "account_wtf", "entry_account"), &Settings::account);
    form.bind(row(8, "watch_interval", "entry_interval"), &Settings::pull_interval_seconds);

    // Row 9: language.
    auto* ll = row_label(kit, card, grid, 9, "language");
    lang_combo_ = new QComboBox(card);
    lang_combo_->setObjectName("lang_combo");
    lang_combo_->setAccessibleName(ll->text());
    // If ui_language matches no entry, the first choice stays selected. If it matches
    // LANG_CHOICES[2].first, index 2 is selected.
    int selected = 0;
    const std::string& pref = form.get().ui_language;
    for (size_t i = 0; i < i18n::LANG_CHOICES.size(); ++i) {
        lang_combo_->addItem(qs(i18n::LANG_CHOICES[i].second));
        if (i18n::LANG_CHOICES[i].first == pref) selected = static_cast<int>(i);
    }
    lang_combo_->setCurrentIndex(selected);
    // The language box isn't bound to the form. A user's pick only emits language_selected, and
    // setCurrentIndex above emits nothing through this connection.
    connect(lang_combo_, qOverload<int>(&QComboBox::activated), this,
            [this](int) { emit language_selected(); });
    grid->addWidget(lang_combo_, 9, 1);

    // Row 10: watch, start at login, notifications.
    auto* keep = new QCheckBox(qs(t("watch_keep")), card);
    keep->setObjectName("chk_watch_keep");
    keep->setAccessibleName(keep->text());
    form.bind(keep, &Settings::start_watch_on_launch);
    auto* keep_box = new QVBoxLayout();
    keep_box->setContentsMargins(0, 4, 0, 0);
    keep_box->addWidget(keep);
    // The autostart box isn't bound to the form; its tick comes only from clicks and from
    // set_autostart.
    autostart_box_ = new QCheckBox(qs(t("autostart")), card);
    autostart_box_->setObjectName("chk_autostart");
    autostart_box_->setAccessibleName(autostart_box_->text());
    // Clicks only: set_autostart's own changes are no request.
    connect(autostart_box_, &QCheckBox::clicked, this, [this](bool on) { emit autostart_toggled(on); });
    keep_box->addWidget(autostart_box_);
    notify_box_ = new QCheckBox(qs(t("notify_box")), card);
    notify_box_->setObjectName("chk_notifications");
    notify_box_->setAccessibleName(notify_box_->text());
    // The box is bound to the form and also emits notifications_toggled on click. Qt emits toggled
    // before clicked, so the form already holds the new value when that signal goes out.
    form.bind(notify_box_, &Settings::notifications);
    // Saved at once, alone: the rest of the form waits for Save.
    connect(notify_box_, &QCheckBox::clicked, this, [this](bool on) { emit notifications_toggled(on); });
    keep_box->addWidget(notify_box_);
    grid->addLayout(keep_box, 10, 1);

    // Row 11: Save and Quit.
    auto* save_row = new QHBoxLayout();
    save_row->setContentsMargins(0, 10, 0, 0);
    btn_save = kit.make_button(card, "", [this] { emit save_clicked(); },
                               {.primary = true, .icon = "save", .tip = "tip_save", .name = "btn_save"});
    save_row->addWidget(btn_save);
    save_row->addStretch(1);
    // Quit shows a text label, unlike the icon-only buttons.
    btn_quit =
        kit.make_button(card, qs(t("quit_app")), [this] { emit quit_clicked(); }, {.name = "btn_quit"});
    save_row->addWidget(btn_quit);
    grid->addLayout(save_row, 11, 0, 1, 2);

    // Row 12: maintenance.
    auto* maint = new QVBoxLayout();
    maint->setContentsMargins(0, 12, 0, 0);
    maint->setSpacing(0);
    maint->addWidget(kit.make_label(card, qs(t("settings_maint")), C_MUTED, FONT_CAPTION, C_PANEL));
    maint->addSpacing(4);
    btn_reinstall_all =
        kit.make_button(card, "", [this] { emit reinstall_all_clicked(); },
                        {.icon = "reinstall", .tip = "tip_reinstall_all", .name = "btn_reinstall_all"});
    auto* maint_row = new QHBoxLayout();
    maint_row->setSpacing(4);
    maint_row->addWidget(btn_reinstall_all);
    maint_row->addWidget(
        kit.make_button(card, "", [this] { emit open_backups_clicked(); },
                        {.icon = "folder", .tip = "tip_open_backups", .name = "btn_open_backups"}));
    maint_row->addWidget(kit.make_button(card, qs(t("maint_restore")),
                                         [this] { emit restore_backup_clicked(); },
                                         {.name = "btn_restore_backup_open"}));
    maint_row->addWidget(kit.make_button(card, qs(t("doctor.maint_diagnose")),
                                         [this] { emit diagnose_clicked(); }, {.name = "btn_diagnose_open"}));
    maint_row->addStretch(1);
    maint->addLayout(maint_row);
    grid->addLayout(maint, 12, 0, 1, 2);
}

// Returns just these five buttons; Quit, Browse and the other maintenance buttons are left out. An
// entry is null if its button has been destroyed.
std::vector<QPointer<QPushButton>> SettingsPage::action_buttons() const {
    return {btn_login.data(), btn_bnet.data(), btn_logout.data(), btn_save.data(), btn_reinstall_all.data()};
}

void SettingsPage::set_found_game_folders(const std::vector<std::string>& folders) {
    // Rebuilt from scratch on each call, so an empty vector leaves an empty list.
    found_combo_->clear();
    for (const std::string& f : folders) found_combo_->addItem(qs(f));
    // An exact text match with the current wow_path preselects that folder.
    const int current = found_combo_->findText(qs(vars_.settings.get().wow_path));
    if (current >= 0) found_combo_->setCurrentIndex(current);
    // One folder already in the field needs no list.
    found_combo_->setVisible(folders.size() > 1 || (folders.size() == 1 && current < 0));
}

void SettingsPage::set_autostart(bool on) { autostart_box_->setChecked(on); }

void SettingsPage::clear_password() {
    // The variable is cleared first; the entry may already be gone, which the QPointer check
    // covers.
    vars_.password.set("");
    if (password_entry) password_entry->clear();
}

}  // namespace kx::gui
