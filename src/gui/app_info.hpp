#pragma once
// The program's name and version as the window shows them.
namespace kx::gui {

// The window title's prefix and the title of every message box.
inline constexpr const char* APP_TITLE = "Korvane sync";

}  // namespace kx::gui
