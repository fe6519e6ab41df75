#include "gui/sync_page.hpp"

namespace kx::gui {

SyncPage::SyncPage(Kit& kit, FormVars& vars, QWidget* parent) : Page(kit, vars, "sync", parent) {}

}  // namespace kx::gui
