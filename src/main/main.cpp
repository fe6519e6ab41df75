#include <string>
#include <vector>

#include "main/cli.hpp"
#ifdef KX_HAS_GUI
#include "gui/app.hpp"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kx::cli_main(args);
}
