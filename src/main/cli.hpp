#pragma once
#include <string>
#include <vector>

namespace kx {

// The command-line interpreter; returns the exit status.
int cli_main(const std::vector<std::string>& argv);

}  // namespace kx
