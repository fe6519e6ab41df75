#include "core/game/game_locate.hpp"

#include <algorithm>
#include <system_error>

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr const char* RETAIL = "_retail_";
constexpr const char* GAME_DIR = "World of Warcraft";

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Sub-folders of `dir`, sorted so the order does not depend on the file system.
std::vector<fs::path> subdirs(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_dir(it->path())) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A Windows drive C: inside a Wine prefix holds the game where Windows would.
void add_drive_c(std::vector<fs::path>& bases, const fs::path& drive_c) {
    bases.push_back(drive_c / "Program Files (x86)" / GAME_DIR);
    bases.push_back(drive_c / "Program Files" / GAME_DIR);
}

}  // namespace

std::vector<fs::path> find_retail_folders(const GameSearchSystem& sys) {
    // Folders that may be the game folder itself or its _retail_.
    std::vector<fs::path> bases = sys.registry_install_dirs();
    for (const fs::path& drive : sys.fixed_drives())
        bases.push_back(drive / "Program Files (x86)" / GAME_DIR);
    if (const fs::path home = sys.home(); !home.empty()) {
        add_drive_c(bases, home / ".wine" / "drive_c");
        // Lutris installs each game in a prefix of its own under ~/Games.
        for (const fs::path& prefix : subdirs(home / "Games")) add_drive_c(bases, prefix / "drive_c");
        // Steam (Proton) keeps one prefix per game, in either Steam folder.
        for (const fs::path& steam : {home / ".steam" / "steam", home / ".local" / "share" / "Steam"}) {
            for (const fs::path& app : subdirs(steam / "steamapps" / "compatdata"))
                add_drive_c(bases, app / "pfx" / "drive_c");
        }
    }
    std::vector<fs::path> found;
    auto add = [&found](const fs::path& p) {
        std::error_code ec;
        fs::path key = fs::weakly_canonical(p, ec);
        if (ec) key = p.lexically_normal();
        if (std::find(found.begin(), found.end(), key) == found.end()) found.push_back(key);
    };
    for (fs::path base : bases) {
        if (base.empty()) continue;
        // A registry value may end with a separator ("...\World of Warcraft\").
        if (!base.has_filename()) base = base.parent_path();
        if (base.filename() == RETAIL && is_dir(base))
            add(base);
        else if (is_dir(base / RETAIL))
            add(base / RETAIL);
    }
    return found;
}

}  // namespace kx
