#include <string>
#include <vector>

#include "main/arguments.hpp"
#include "main/cli.hpp"

int main(int argc, char** argv) {
    kx::prepare_console();
    std::vector<std::string> args = kx::process_arguments(argc, argv);
    if (args.empty() || (args.size() == 1 && args[0] == "--force")) return kx::open_window();
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) return kx::cli_main({"--help"});
    return kx::cli_main(args);
}
