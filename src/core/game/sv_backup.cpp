#include "core/game/sv_backup.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/base/files.hpp"
#include "core/config/paths.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

// UTC to the microsecond, so names sort by time: "20261216T182100.999871Z".
constexpr size_t STAMP_LEN = SV_BACKUP_STAMP_LEN;
std::string utc_stamp(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss time{floor<microseconds>(now - day)};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02u%02uT%02d%02d%02d.%06lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<long long>(time.subseconds().count()));
    return buf;
}

struct Kept {
    fs::path path;
    std::string stamp;
    std::uintmax_t size;
};

}  // namespace

fs::path sv_backups_dir() { return app_data_dir() / "backups"; }

namespace {

// WTF/Account/<account>/SavedVariables/<file> -> <root>/<account>
fs::path account_dir(const fs::path& sv_path, const fs::path& root) {
    const fs::path account = sv_path.parent_path().parent_path().filename();
    return root / (account.empty() ? fs::path("_") : account);
}

// Every backup has a name of its own, so the temporary file of a copy whose
// writer was killed is never written over again: it goes here, once its
// writer is gone.
void remove_killed_copies(const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::path> targets;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        const size_t tmp = name.rfind(".tmp");
        if (tmp != std::string::npos && tmp > STAMP_LEN)
            targets.push_back(dir / path_from_text(name.substr(0, tmp)));
    }
    for (const auto& target : targets) remove_write_leftovers(target);
}

}  // namespace

std::string backup_savedvariables(const fs::path& sv_path, std::string_view bytes, const fs::path& root,
                                  fs::path* made, bool rotate) {
    const std::string file = path_text(sv_path.filename());
    const fs::path dir = account_dir(sv_path, root);
    try {
        fs::create_directories(dir);
        remove_killed_copies(dir);
        // Two backups within one microsecond take the next free one, so no
        // copy ever replaces another.
        auto when = std::chrono::system_clock::now();
        fs::path target;
        while (fs::exists(target = dir / path_from_text(file + "." + utc_stamp(when))))
            when += std::chrono::microseconds(1);
        write_file_atomic(target, bytes);
        if (made) *made = target;
    } catch (const std::exception& e) {
        return e.what();
    }
    if (rotate) rotate_sv_backups(sv_path, root);
    return "";
}

void rotate_sv_backups(const fs::path& sv_path, const fs::path& root) {
    // The newest 20 of this file, then the oldest of all go until the folder
    // fits its bound. A failure here leaves extra copies only.
    const std::string file = path_text(sv_path.filename());
    const fs::path dir = account_dir(sv_path, root);
    std::error_code ec;
    std::vector<Kept> all;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        // "<file>.<stamp>": the stamp has a dot of its own, so it is the
        // fixed-length tail, not what follows the last dot.
        const std::string name = path_text(it->path().filename());
        if (name.size() <= STAMP_LEN || name[name.size() - STAMP_LEN - 1] != '.') continue;
        all.push_back({it->path(), name.substr(name.size() - STAMP_LEN), it->file_size(fec)});
    }
    std::sort(all.begin(), all.end(), [](const Kept& a, const Kept& b) { return a.stamp > b.stamp; });
    std::vector<Kept> kept;
    int same_file = 0;
    for (auto& k : all) {
        const bool mine =
            k.path.parent_path() == dir && path_text(k.path.filename()).rfind(file + ".", 0) == 0;
        if (mine && ++same_file > SV_BACKUPS_PER_FILE) {
            fs::remove(k.path, ec);
            continue;
        }
        kept.push_back(k);
    }
    std::uintmax_t total = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        total += kept[i].size;
        // The newest backup always stays, whatever its size.
        if (i > 0 && total > SV_BACKUPS_MAX_BYTES) fs::remove(kept[i].path, ec);
    }
}

}  // namespace kx
