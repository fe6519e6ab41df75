#include <unistd.h>

#include <cstdlib>

#include "core/update/update_os.hpp"

namespace kx::update_os {

namespace fs = std::filesystem;

std::optional<fs::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return fs::path(v);
}

// No installer, no cmd.exe and no signature check here: the published
// digest is the download's only proof.
void fill_platform(UpdatePlatform& p) {
    p.pid = [] { return static_cast<unsigned long>(getpid()); };
}

}  // namespace kx::update_os
