#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/errors.hpp"
#include "core/flows/browser_platform.hpp"
#include "core/update/launch.hpp"

namespace kx::browser_platform {

namespace fs = std::filesystem;

// The desktop's own opener, found on PATH and run without a shell.
bool system_open(const std::string& url) {
#ifdef __APPLE__
    fs::path opener = "/usr/bin/open";
#else
    fs::path opener;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t cut = dirs.find(':', start);
        std::string dir = dirs.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (!dir.empty() && dir[0] == '/') {
            fs::path cand = fs::path(dir) / "xdg-open";
            if (access(cand.c_str(), X_OK) == 0) {
                opener = cand;
                break;
            }
        }
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    if (opener.empty()) return false;
#endif
    try {
        launch_detached(LaunchSpec{opener, {url}, {}, std::nullopt, 0});
        return true;
    } catch (const CompanionError&) {
        return false;
    }
}

}  // namespace kx::browser_platform
