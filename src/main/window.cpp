#include "main/window.hpp"

#include <system_error>

#include "core/base/files.hpp"
#include "core/base/version.hpp"
#include "core/config/paths.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

int open_window(bool hidden) {
    int status = 0;
    if (hand_over_window(hidden, status)) return status;
    const fs::path file = installed_window_module(program_dir());
    if (file.empty()) {
        std::string where;
        for (const fs::path& dir : window_module_dirs(program_dir()))
            where += (where.empty() ? "" : ", ") + path_text(dir);
        report_window_failure(i18n::t("cli.window_missing", {{"file", WINDOW_MODULE_FILE}, {"dirs", where}}));
        return 1;
    }
    std::string why;
    WindowModule module = load_window_module(file, why);
    if (!module.entry) {
        report_window_failure(i18n::t("cli.window_failed", {{"err", why}}));
        return 1;
    }
    // A module left from another version (a program file replaced on its
    // own) would show that version's window and its update check.
    const std::string built_as = module.version ? module.version() : "";
    if (built_as != client_version()) {
        report_window_failure(
            module.version
                ? i18n::t("cli.window_version",
                          {{"file", path_text(file)}, {"version", built_as}, {"ours", client_version()}})
                : i18n::t("cli.window_old", {{"file", path_text(file)}, {"ours", client_version()}}));
        return 1;
    }
    return module.entry(hidden ? 1 : 0);
}

}  // namespace kx
