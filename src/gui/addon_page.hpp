#pragma once
// The Addon page: one row per catalog addon, and their actions.
#include <QLabel>
#include <QPointer>
#include <map>
#include <string>

#include "core/addons/catalog.hpp"
#include "gui/page.hpp"

class QScrollArea;

namespace kx::gui {

// Widgets of one addon row.
struct AddonRow {
    QPointer<QLabel> dot, name, meta;
    QPointer<KxButton> btn, reinstall, remove;
};

class AddonPage : public Page {
    Q_OBJECT
public:
    AddonPage(Kit& kit, FormVars& vars, QWidget* parent);
    std::vector<QPointer<QPushButton>> action_buttons() const override;
    // The hint under the rows follows the role.
    void set_officer(bool officer);

    // Paints every row from `status` (rows without a status show their
    // fallback state); `busy` disables every row and the update-all button.
    void paint(const std::map<std::string, AddonStatus>& status, bool busy);
    // The first row shows an error instead of its version line.
    void show_error(const std::string& text);

signals:
    void update_all_clicked();
    void install_all_clicked();
    void check_clicked();
    void install_clicked(const QString& key);
    void reinstall_clicked(const QString& key);
    void remove_clicked(const QString& key);

private:
    std::map<std::string, AddonRow> addon_rows_;
    QPointer<KxButton> btn_update_addons, btn_inst_all, btn_refresh_addons;
    QPointer<QLabel> lbl_addon_tip;
};

// The version line of one status row.
std::string format_addon_meta(const AddonStatus& row);
// The name an addon is shown by: the status row's, else the fallback, else the key.
std::string addon_display_name(const std::string& key, const AddonStatus* row);

}  // namespace kx::gui
