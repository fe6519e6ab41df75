#include "gui/addon_page.hpp"

#include "i18n/i18n.hpp"

namespace kx::gui {

AddonPage::AddonPage(Kit& kit, FormVars& vars, QWidget* parent) : Page(kit, vars, "addon", parent) {}

void AddonPage::set_officer(bool officer) {
    if (lbl_addon_tip) {
        lbl_addon_tip->setText(QString::fromStdString(i18n::t(officer ? "addon_tip" : "addon_tip_member")));
    }
}

}  // namespace kx::gui
