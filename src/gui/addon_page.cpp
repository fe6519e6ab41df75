#include "gui/addon_page.hpp"

namespace kx::gui {

AddonPage::AddonPage(Kit& kit, FormVars& vars, QWidget* parent) : Page(kit, vars, "addon", parent) {}

}  // namespace kx::gui
