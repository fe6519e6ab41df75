#pragma once
#include <string>
#include <vector>

namespace kx {

// The command-line interpreter; returns the exit status.
int cli_main(const std::vector<std::string>& argv);

// Opens the desktop window and returns the exit status when it closes.
int open_window();

}  // namespace kx
