#pragma once
// The Settings page: site, account, game folder, watch and language.
#include "gui/page.hpp"

namespace kx::gui {

class SettingsPage : public Page {
    Q_OBJECT
public:
    SettingsPage(Kit& kit, FormVars& vars, QWidget* parent);
};

}  // namespace kx::gui
