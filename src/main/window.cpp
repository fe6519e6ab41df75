#include "main/window.hpp"

#include <system_error>

#include "core/base/files.hpp"
#include "core/config/paths.hpp"

namespace kx {

namespace fs = std::filesystem;

int open_window(bool hidden) {
    int status = 0;
    if (hand_over_window(hidden, status)) return status;
    const fs::path file = installed_window_module(program_dir());
    if (file.empty()) {
        std::string where;
        for (const fs::path& dir : window_module_dirs(program_dir()))
            where += (where.empty() ? "" : " or ") + path_text(dir);
        report_window_failure(std::string("Cannot open the window: ") + WINDOW_MODULE_FILE +
                              " was not found in " + where + "; commands still work (see korvane --help).");
        return 1;
    }
    std::string why;
    WindowModule module = load_window_module(file, why);
    if (!module.entry) {
        report_window_failure("Cannot open the window: " + why);
        return 1;
    }
    // A module left from another version (a program file replaced on its
    // own) would show that version's window and its update check.
    const std::string built_as = module.version ? module.version() : "an older version";
    if (built_as != KX_CLIENT_VERSION) {
        report_window_failure("Cannot open the window: " + path_text(file) + " is from " +
                              (module.version ? "version " : "") + built_as + ", this program is version " +
                              KX_CLIENT_VERSION + "; install Korvane again with its installer.");
        return 1;
    }
    return module.entry(hidden ? 1 : 0);
}

}  // namespace kx
