#pragma once
// The process arguments as UTF-8, per system (arguments_posix.cpp or
// arguments_win.cpp).
#include <string>
#include <vector>

namespace kx {

// The arguments without the program name.
std::vector<std::string> process_arguments(int argc, char** argv);
// Before a command runs: lets the console show UTF-8 output as it is (and
// gives the windowed Windows program the console it was started from).
void prepare_console();

}  // namespace kx
