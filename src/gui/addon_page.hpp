#pragma once
// The Addon page: the eight addon rows and their actions.
#include "gui/page.hpp"

namespace kx::gui {

class AddonPage : public Page {
    Q_OBJECT
public:
    AddonPage(Kit& kit, FormVars& vars, QWidget* parent);
};

}  // namespace kx::gui
