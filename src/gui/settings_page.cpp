#include "gui/settings_page.hpp"

namespace kx::gui {

SettingsPage::SettingsPage(Kit& kit, FormVars& vars, QWidget* parent) : Page(kit, vars, "settings", parent) {}

}  // namespace kx::gui
