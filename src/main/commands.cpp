#include "main/commands.hpp"

#include "core/base/errors.hpp"
#include "core/flows/pull.hpp"
#include "core/flows/sync.hpp"
#include "core/flows/sync_lock.hpp"

#include <algorithm>
#include <cstdio>

#include "core/addons/catalog.hpp"
#include "core/addons/install.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "core/config/language.hpp"
#include "core/flows/doctor.hpp"
#include "core/game/game_process.hpp"
#include "core/game/sv_restore.hpp"
#include "core/roster/pull.hpp"
#include "core/roster/push.hpp"
#include "i18n/i18n.hpp"

namespace kx {

// Every command that writes game files or config.json holds the per-user
// sync lock, so a window's watch and a terminal never interleave.
int run_pull(Settings& settings, const fs::path& cfg_path) {
    SyncLock lock;
    return exit_code(cmd_pull_all(settings, cfg_path));
}

int run_push(Settings& settings, const fs::path& cfg_dir, bool force) {
    SyncLock lock;
    return exit_code(cmd_push(settings, cfg_dir, {.force = force}));
}

int run_sync(Settings& settings, const fs::path& cfg_dir) {
    SyncLock lock;
    return exit_code(cmd_sync(settings, cfg_dir));
}

int run_watch(Settings& settings, const fs::path& cfg_dir) { return exit_code(cmd_watch(settings, cfg_dir)); }

int run_addons(Settings& settings) {
    AddonStatusList rows = cmd_addon_status(settings, true);
    for (const auto& row : rows) {
        std::string local = row.installed && row.version ? "v" + *row.version : i18n::t("cli.addon_missing");
        std::string remote = row.latest ? i18n::t("cli.addon_remote", {{"version", *row.latest}})
                                        : i18n::t("cli.addon_remote_unknown");
        std::string line =
            i18n::t("cli.addon_row",
                    {{"name", row.name},
                     {"local", local},
                     {"remote", remote},
                     {"state", i18n::t(row.update_available ? "cli.addon_update" : "cli.addon_ok")},
                     {"path", path_text(row.path)}}) +
            "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    return 0;
}

// Installing always reinstalls, so the command line's --force changes nothing here.
int run_install(Settings& settings, const std::string& target, const fs::path& cfg_path) {
    SyncLock lock;
    return exit_code(cmd_install_addons(settings, target, {}, cfg_path));
}

int run_update(Settings& settings, const std::string& target, const fs::path& cfg_path) {
    SyncLock lock;
    return exit_code(cmd_update_addons(settings, target, {}, cfg_path));
}

int run_uninstall(Settings& settings, const std::string& target) {
    SyncLock lock;
    return exit_code(cmd_uninstall_addons(settings, target));
}

namespace {

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string size_text(std::uintmax_t bytes) {
    char buf[32];
    if (bytes < 1024)
        std::snprintf(buf, sizeof buf, "%ju B", bytes);
    else if (bytes < (1u << 20))
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1u << 20));
    return buf;
}

}  // namespace

int run_backups(const Settings& settings) {
    std::vector<SvBackup> list = list_sv_backups(settings);
    if (list.empty()) {
        std::optional<std::string> account = backup_account(settings);
        print_line(i18n::t("cli.no_backups", {{"account", account.value_or("?")}}));
        return 0;
    }
    size_t width = 0;
    for (const auto& b : list) width = std::max(width, b.file.size());
    for (const auto& b : list)
        print_line(b.file + std::string(width - b.file.size() + 2, ' ') + b.stamp + "  " + size_text(b.size));
    return 0;
}

int run_restore(const Settings& settings, const std::string& file, const std::string& stamp) {
    if (auto game = running_game_process())
        print_line(i18n::t("cli.game_running", {{"game", *game}, {"note", restore_game_closed_note()}}));
    SyncLock lock;
    RestoreOutcome done = restore_sv_backup(settings, file, stamp);
    print_line(i18n::t("cli.restored", {{"path", path_text(done.restored)}, {"stamp", stamp}}));
    if (done.previous_kept) print_line(i18n::t("cli.previous_kept"));
    print_line(restore_game_closed_note());
    return 0;
}

int run_doctor(const fs::path& cfg_path, bool as_json) {
    // The configured language when the file can be read; the system's otherwise.
    try {
        use_configured_language(load_settings(cfg_path));
    } catch (const std::exception&) {
    }
    std::vector<DoctorCheck> checks =
        cmd_doctor(DoctorOptions{.config_path = cfg_path}, [as_json](const DoctorCheck& c) {
            if (!as_json) print_line(doctor_line(c));
        });
    if (as_json)
        print_line(doctor_json(checks).dump(2, ' ', false, json::error_handler_t::replace));
    else
        print_line(doctor_summary(checks));
    return doctor_passed(checks) ? 0 : 1;
}

int run_history(size_t newest) {
    std::vector<json> records = journal_read(newest);
    if (records.empty()) print_line(i18n::t("cli.journal_empty"));
    for (const auto& r : records) print_line(text_of(field(r, "time")) + "  " + journal_summary(r));
    return 0;
}

}  // namespace kx
