#pragma once
// A temporary folder that stands in for the user's home (and %APPDATA%) for
// the life of a test, so nothing is written into the real per-user folder.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace kx::testing {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& v) {
#ifdef _WIN32
        _putenv_s(name_.c_str(), v ? v->c_str() : "");
#else
        if (v) ::setenv(name_.c_str(), v->c_str(), 1);
        else ::unsetenv(name_.c_str());
#endif
    }
    std::string name_;
    std::optional<std::string> old_;
};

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
