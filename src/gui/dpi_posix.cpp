// Elsewhere the toolkit scales by itself.
#include "gui/kit.hpp"

namespace kx::gui {

void enable_windows_dpi() {}

}  // namespace kx::gui
