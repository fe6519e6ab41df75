#include "main/window.hpp"

#include <system_error>

#include "core/base/files.hpp"
#include "core/config/paths.hpp"

namespace kx {

namespace fs = std::filesystem;

std::vector<fs::path> window_module_dirs(const fs::path& program_dir) {
    std::vector<fs::path> dirs{program_dir};
#ifdef KX_WINDOW_MODULE_RELDIR
    // An installed tree keeps it in its library folder, found from bin/.
    dirs.push_back((program_dir / KX_WINDOW_MODULE_RELDIR).lexically_normal());
#endif
    return dirs;
}

int open_window(bool hidden) {
    int status = 0;
    if (hand_over_window(hidden, status)) return status;
    const std::vector<fs::path> dirs = window_module_dirs(program_dir());
    for (const fs::path& dir : dirs) {
        const fs::path file = dir / KX_WINDOW_MODULE_FILE;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        std::string why;
        WindowEntry entry = load_window_module(file, why);
        if (!entry) {
            report_window_failure("Cannot open the window: " + why);
            return 1;
        }
        return entry(hidden ? 1 : 0);
    }
    std::string where;
    for (const fs::path& dir : dirs) where += (where.empty() ? "" : " or ") + path_text(dir);
    report_window_failure("Cannot open the window: " KX_WINDOW_MODULE_FILE " was not found in " + where +
                          "; commands still work (see korvane --help).");
    return 1;
}

}  // namespace kx
