#pragma once

namespace kx::gui {

// Opens the main window and returns when its event loop ends.
int run_app();

}  // namespace kx::gui
