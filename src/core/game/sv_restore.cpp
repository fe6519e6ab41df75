#include "core/game/sv_restore.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/game/staging.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

std::string restore_game_closed_note() { return i18n::t("backup.game_closed"); }

namespace {

bool all_digits(const std::string& s, size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

int number_at(const std::string& s, size_t from, size_t n) { return std::stoi(s.substr(from, n)); }

// A name that stays inside its folder: no separators, no "." or "..".
bool plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

std::vector<SvBackup> backups_in(const fs::path& dir, const std::string& account) {
    std::vector<SvBackup> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        const std::string name = path_text(it->path().filename());
        if (name.size() <= SV_BACKUP_STAMP_LEN + 1) continue;
        const size_t dot = name.size() - SV_BACKUP_STAMP_LEN - 1;
        std::string stamp = name.substr(dot + 1);
        if (name[dot] != '.' || !parse_backup_stamp(stamp)) continue;
        out.push_back({account, name.substr(0, dot), std::move(stamp), it->file_size(fec), it->path()});
    }
    std::sort(out.begin(), out.end(), [](const SvBackup& a, const SvBackup& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.file < b.file;
    });
    return out;
}

std::vector<std::string> accounts_with_backups(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dec;
        if (it->is_directory(dec) && !backups_in(it->path(), "").empty())
            out.push_back(path_text(it->path().filename()));
    }
    return out;
}

std::string chosen_account(const Settings& settings, const fs::path& root) {
    auto account = backup_account(settings, root);
    if (!account) throw CompanionError(i18n::t("backup.which_account"));
    return *account;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parse_backup_stamp(const std::string& s) {
    // 20261216T182100.999871Z
    if (s.size() != SV_BACKUP_STAMP_LEN || s[8] != 'T' || s[15] != '.' || s[22] != 'Z') return std::nullopt;
    if (!all_digits(s, 0, 8) || !all_digits(s, 9, 6) || !all_digits(s, 16, 6)) return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year{number_at(s, 0, 4)}, month{static_cast<unsigned>(number_at(s, 4, 2))},
                             day{static_cast<unsigned>(number_at(s, 6, 2))}};
    const int h = number_at(s, 9, 2), m = number_at(s, 11, 2), sec = number_at(s, 13, 2);
    if (!ymd.ok() || h > 23 || m > 59 || sec > 60) return std::nullopt;
    return sys_days{ymd} + hours{h} + minutes{m} + seconds{sec} + microseconds{number_at(s, 16, 6)};
}

std::optional<std::string> backup_account(const Settings& settings, const fs::path& root) {
    std::string account = trim(text_of(settings.account));
    if (!account.empty()) return account;
    if (auto sv = find_savedvariables(settings)) return path_text(sv->parent_path().parent_path().filename());
    std::vector<std::string> all = accounts_with_backups(root);
    if (all.size() == 1) return all.front();
    return std::nullopt;
}

std::vector<SvBackup> list_sv_backups(const Settings& settings, const fs::path& root) {
    const std::string account = chosen_account(settings, root);
    return backups_in(root / path_from_text(account), account);
}

RestoreOutcome restore_sv_backup(const Settings& settings, const std::string& file, const std::string& stamp,
                                 const fs::path& root) {
    const std::string account = chosen_account(settings, root);
    if (!plain_file_name(file) || !plain_file_name(account))
        throw CompanionError(i18n::t("backup.bad_file_name", {{"file", file}}));
    const fs::path backup = root / path_from_text(account) / path_from_text(file + "." + stamp);
    std::error_code ec;
    if (!parse_backup_stamp(stamp) || !fs::is_regular_file(backup, ec))
        throw CompanionError(
            i18n::t("backup.not_found", {{"file", file}, {"stamp", stamp}, {"account", account}}));
    // Held in memory before anything moves: rotating the backups below may
    // drop this very copy when it is the oldest.
    std::optional<std::string> bytes = read_file(backup);
    if (!bytes) throw CompanionError(i18n::t("backup.read_backup_failed", {{"path", path_text(backup)}}));

    const fs::path wow = path_from_text(trim(settings.wow_path));
    const fs::path folder = wow / "WTF" / "Account" / path_from_text(account) / "SavedVariables";
    if (!fs::is_directory(folder, ec))
        throw CompanionError(i18n::t("backup.no_folder", {{"path", path_text(folder)}}));
    const fs::path target = folder / path_from_text(file);

    // A folder that refuses a new file refuses the replacement too: find out
    // before the current file is touched or copied.
    const fs::path probe = folder / path_from_text(".kx-restore-probe");
    errno = 0;
    if (std::ofstream(probe, std::ios::binary).is_open()) {
        fs::remove(probe, ec);
    } else {
        throw CompanionError(i18n::t("backup.folder_read_only",
                                     {{"path", path_text(folder)},
                                      {"err", std::error_code(errno, std::generic_category()).message()}}));
    }

    RestoreOutcome out{target, false};
    fs::path made;
    if (fs::exists(target, ec)) {
        std::optional<std::string> current = read_file(target);
        if (!current) throw CompanionError(i18n::t("backup.read_failed", {{"path", path_text(target)}}));
        // Rotated only once the restored bytes are in place: the copy being
        // put back may be the oldest, and a restore killed in between must
        // leave it where it was.
        if (std::string why = backup_savedvariables(target, *current, root, &made, false); !why.empty())
            throw CompanionError(i18n::t("backup.keep_failed", {{"path", path_text(target)}, {"err", why}}));
        out.previous_kept = true;
    }
    try {
        write_file_atomic(target, *bytes);
    } catch (const fs::filesystem_error& e) {
        if (!made.empty()) fs::remove(made, ec);
        throw CompanionError(
            i18n::t("backup.write_failed", {{"path", path_text(target)}, {"err", e.code().message()}}));
    }
    rotate_sv_backups(target, root);
    return out;
}

}  // namespace kx
