#pragma once
// A temporary folder that stands in for the user's home (and %APPDATA%) for
// the life of a test, so nothing is written into the real per-user folder.
#include <filesystem>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kx::testing {

// How the reports write the home folder.
#ifdef _WIN32
inline constexpr const char* HOME_MARK = "%USERPROFILE%";
#else
inline constexpr const char* HOME_MARK = "~";
#endif

// Home and %APPDATA% point into a fresh temporary folder.
class TempHome {
public:
    TempHome()
        : home_env_("HOME", dir_.path().string()),
          profile_env_("USERPROFILE", dir_.path().string()),
          appdata_env_("APPDATA", (dir_.path() / "AppData" / "Roaming").string()) {}
    const std::filesystem::path& path() const { return dir_.path(); }
    // The per-user data base folder on this system.
    std::filesystem::path data_base() const {
#ifdef _WIN32
        return dir_.path() / "AppData" / "Roaming";
#else
        return dir_.path() / ".config";
#endif
    }

private:
    TempDir dir_;
    ScopedEnv home_env_, profile_env_, appdata_env_;
};

}  // namespace kx::testing
