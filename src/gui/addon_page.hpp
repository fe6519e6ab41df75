#pragma once
// The Addon page: the eight addon rows and their actions.
#include <QLabel>
#include <QPointer>

#include "gui/page.hpp"

namespace kx::gui {

class AddonPage : public Page {
    Q_OBJECT
public:
    AddonPage(Kit& kit, FormVars& vars, QWidget* parent);
    // The hint under the rows follows the role.
    void set_officer(bool officer);

private:
    QPointer<QLabel> lbl_addon_tip;
};

}  // namespace kx::gui
