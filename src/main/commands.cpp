#include "main/commands.hpp"

#include "core/base/errors.hpp"
#include "core/flows/pull.hpp"
#include "core/flows/sync.hpp"
#include "core/flows/sync_lock.hpp"

#include <cstdio>

#include "core/addons/catalog.hpp"
#include "core/addons/install.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/roster/push.hpp"

namespace kx {

// Every command that writes game files or config.json holds the per-user
// sync lock, so a window's watch and a terminal never interleave.
int run_pull(Config& cfg, const fs::path& cfg_path) {
    SyncLock lock;
    return exit_code(cmd_pull_all(cfg, cfg_path));
}

int run_push(Config& cfg, const fs::path& cfg_dir, bool force) {
    SyncLock lock;
    return exit_code(cmd_push(cfg, cfg_dir, {.force = force}));
}

int run_sync(Config& cfg, const fs::path& cfg_dir) {
    SyncLock lock;
    return exit_code(cmd_sync(cfg, cfg_dir));
}

int run_watch(Config& cfg, const fs::path& cfg_dir) { return exit_code(cmd_watch(cfg, cfg_dir)); }

int run_addons(Config& cfg) {
    AddonStatusList rows = cmd_addon_status(cfg, true);
    for (const auto& row : rows) {
        std::string local = row.installed && row.version ? "v" + *row.version : "missing";
        std::string remote = row.latest ? "remote v" + *row.latest : "remote ?";
        std::string line = row.name + ": " + local + " / " + remote + " [" +
                           (row.update_available ? "UPDATE" : "ok") + "] (" + path_text(row.path) + ")\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    return 0;
}

// Installing always reinstalls, so the command line's --force changes nothing here.
int run_install(Config& cfg, const std::string& target, const fs::path& cfg_path) {
    SyncLock lock;
    return exit_code(cmd_install_addons(cfg, target, {}, cfg_path));
}

int run_update(Config& cfg, const std::string& target, const fs::path& cfg_path) {
    SyncLock lock;
    return exit_code(cmd_update_addons(cfg, target, {}, cfg_path));
}

int run_uninstall(Config& cfg, const std::string& target) {
    SyncLock lock;
    return exit_code(cmd_uninstall_addons(cfg, target));
}

}  // namespace kx
