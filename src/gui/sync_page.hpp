#pragma once
// The Sync page: its four actions and the step lanes.
#include "gui/page.hpp"

namespace kx::gui {

class SyncPage : public Page {
    Q_OBJECT
public:
    SyncPage(Kit& kit, FormVars& vars, QWidget* parent);
};

}  // namespace kx::gui
