#include "main/commands.hpp"

#include "core/config/errors.hpp"
#include "core/roster/sync.hpp"

namespace kx {

int run_pull(Config&, const fs::path&, bool) { throw CompanionError("pull is not available in this build yet"); }

int run_push(Config&, const fs::path&, bool) { throw CompanionError("push is not available in this build yet"); }

int run_sync(Config& cfg, const fs::path& cfg_dir) { return cmd_sync(cfg, cfg_dir); }

int run_watch(Config& cfg, const fs::path& cfg_dir) { return cmd_watch(cfg, cfg_dir); }

int run_addons(Config&) { throw CompanionError("addons is not available in this build yet"); }

int run_install(Config&, const std::string&) { throw CompanionError("install is not available in this build yet"); }

int run_update(Config&, const std::string&) { throw CompanionError("update is not available in this build yet"); }

int run_uninstall(Config&, const std::string&) { throw CompanionError("uninstall is not available in this build yet"); }

}  // namespace kx
