#pragma once

namespace kx::gui {

// Opens the main window and returns when its event loop ends. `hidden`
// (the login entry's start) leaves it in the tray when there is one.
int run_app(bool hidden = false);

}  // namespace kx::gui
