/*
 * Supplies the non-Windows side of the game search. There is no registry and there are no drive
 * roots. The home folder comes from HOME, else from the current user's password-database entry,
 * else it is empty.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/game/game_locate.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

// No registry and no drive letters here: only the home folder's prefixes.
class PosixGameSearch : public GameSearchSystem {
public:
    std::vector<fs::path> registry_install_dirs() const override { return {}; }
    std::vector<fs::path> fixed_drives() const override { return {}; }
    fs::path home() const override {
        if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
        // Reached when HOME is unset or empty; an entry without a home directory falls through to
        // the empty path.
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
            return fs::path(pw->pw_dir);
        return {};
    }
};

}  // namespace

std::unique_ptr<GameSearchSystem> real_game_search_system() { return std::make_unique<PosixGameSearch>(); }

}  // namespace kx
