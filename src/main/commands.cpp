#include "main/commands.hpp"

#include "core/config/errors.hpp"
#include "core/roster/pull.hpp"
#include "core/roster/push.hpp"

namespace kx {

int run_pull(Config& cfg, const fs::path& cfg_dir, bool) { return cmd_pull(cfg, cfg_dir, true); }

int run_push(Config& cfg, const fs::path& cfg_dir, bool force) { return cmd_push(cfg, cfg_dir, force); }

int run_sync(Config&, const fs::path&) { throw CompanionError("sync is not available in this build yet"); }

int run_watch(Config&, const fs::path&) { throw CompanionError("watch is not available in this build yet"); }

int run_addons(Config&) { throw CompanionError("addons is not available in this build yet"); }

int run_install(Config&, const std::string&) { throw CompanionError("install is not available in this build yet"); }

int run_update(Config&, const std::string&) { throw CompanionError("update is not available in this build yet"); }

int run_uninstall(Config&, const std::string&) { throw CompanionError("uninstall is not available in this build yet"); }

}  // namespace kx
