#include "main/arguments.hpp"

namespace kx {

std::vector<std::string> process_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

// Terminals here take UTF-8 already.
void prepare_console() {}

}  // namespace kx
