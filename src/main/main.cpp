#include <string>
#include <vector>

#include "core/config/autostart.hpp"
#include "main/arguments.hpp"
#include "main/cli.hpp"
#include "main/window.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args = kx::process_arguments(argc, argv);
    if (args.empty() || (args.size() == 1 && args[0] == "--force")) return kx::open_window();
    // Only the login entry passes this flag: the window starts in the tray.
    if (args.size() == 1 && args[0] == kx::AUTOSTART_FLAG) return kx::open_window(true);
    kx::prepare_console();
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) return kx::cli_main({"--help"});
    return kx::cli_main(args);
}
