#include "core/update/install_layout.hpp"

namespace kx::install_layout {

// Outside Windows the program is installed by the system's package manager
// and started directly: no launcher waits for the window.
void announce_window_up() {}

bool started_by_launcher() { return false; }

}  // namespace kx::install_layout
