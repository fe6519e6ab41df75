#pragma once
#include <string>
#include <vector>

namespace kx {

// The command-line interpreter; returns the exit status.
int cli_main(const std::vector<std::string>& argv);

// Opens the desktop window and returns the exit status when it closes;
// `hidden` starts it in the tray (the login entry's start).
int open_window(bool hidden = false);

}  // namespace kx
