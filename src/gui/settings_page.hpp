#pragma once
// The Settings page: site, account, guild, game folder, watch and language.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include "gui/page.hpp"

class QGridLayout;

namespace kx::gui {

class SettingsPage : public Page {
    Q_OBJECT
public:
    SettingsPage(Kit& kit, FormVars& vars, QWidget* parent);
    std::vector<QPointer<QPushButton>> action_buttons() const override;
    QComboBox* guild_combo() const { return guild_combo_; }
    QComboBox* lang_combo() const { return lang_combo_; }
    // Clears the typed password (after a good login, at logout).
    void clear_password();
    // Game folders found on this computer, offered under the field when
    // there is a choice; picking one fills the field.
    void set_found_game_folders(const std::vector<std::string>& folders);
    // Ticks the login-start box without emitting autostart_toggled.
    void set_autostart(bool on);

signals:
    void login_clicked();
    void bnet_clicked();
    void logout_clicked();
    void guild_selected();
    void browse_clicked();
    void language_selected();
    void save_clicked();
    void quit_clicked();
    void reinstall_all_clicked();
    void open_backups_clicked();
    void restore_backup_clicked();
    void diagnose_clicked();
    void autostart_toggled(bool on);
    void notifications_toggled(bool on);

private:
    QLineEdit* make_row(QWidget* parent, QGridLayout* grid, int row, const char* label, const char* name);

    QPointer<QLineEdit> password_entry;
    QPointer<KxButton> btn_login, btn_bnet, btn_logout, btn_save, btn_reinstall_all;
    QPointer<QPushButton> btn_quit;
    QPointer<QCheckBox> autostart_box_, notify_box_;
    QPointer<QComboBox> guild_combo_, lang_combo_, found_combo_;
};

}  // namespace kx::gui
