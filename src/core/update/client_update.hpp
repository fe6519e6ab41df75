#pragma once
// The client's own update: finding a newer release in the site's manifest
// and handing over to its installer, or swapping the executable.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/base/errors.hpp"
#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"
#include "core/update/launch.hpp"

namespace kx {

// Text by key. The client block gives name, version, exe, setup (and the
// published digests sha256 and setup_sha256 when present); the update
// information adds url, setup_url (only with an installer) and local.
using UpdateInfo = std::map<std::string, std::string>;

inline constexpr size_t MIN_CLIENT_DOWNLOAD_BYTES = 64000;
inline constexpr const char* UPDATE_SCRIPT_NAME = "_kv_update.cmd";

UpdateInfo parse_client_manifest(const json& manifest);

// Absent when the site's client is not newer than local_version. Fetches
// the manifest; its CompanionError propagates.
std::optional<UpdateInfo> client_update_info(const Settings& settings, const std::string& local_version,
                                             const Reporter& report = {});

// ok: an installer or a replacement was started (the caller must quit now).
// needs_user: not an installed executable, nothing can be replaced (the
// user installs the new version).
// Failures throw CompanionError (file system errors may surface as such).
Result apply_client_update(const Settings& settings, const UpdateInfo& info, const Reporter& report = {});

// Full path, links resolved, of the running installed executable; absent in
// a development build.
std::optional<std::filesystem::path> frozen_exe_path();

std::string ensure_setup_url(const UpdateInfo& info);
// Korvane-Setup-{version}.exe with the version reduced to letters, digits,
// dots, hyphens and underscores ("update" when nothing is left).
std::string setup_file_name(const std::string& version);
std::filesystem::path setup_target_dir(const std::filesystem::path& dest);
bool is_inno_install(const std::filesystem::path& exe);
Result apply_setup_update(const Settings& settings, const UpdateInfo& info, const std::filesystem::path& dest,
                          const Reporter& report = {});
bool replace_running_exe(const std::filesystem::path& dest, const std::filesystem::path& staging);
void spawn_independent_exe(const std::filesystem::path& exe);

// Variables a started copy must not inherit: the GUI toolkit's plugin and
// import paths and the dynamic loader's library paths.
extern const char* const INDEPENDENT_ENV_DROP[];
Environment independent_frozen_env(const std::optional<Environment>& base = std::nullopt);

// The Windows batch script that swaps the executable after this process
// ends and starts the new one; lines end with CR LF.
std::string client_update_helper_cmd(const std::filesystem::path& dest, const std::filesystem::path& staging,
                                     unsigned long pid);

// Checks a downloaded file before it is used: the Authenticode signature
// where the system has one (Windows) and, when published, the SHA-256; where
// there is no signature check the SHA-256 must be published and match.
// A file that came from `source_url` over plain HTTP from another machine
// must carry a valid signature, digest or not (the digest came the same
// way). On failure the file is deleted and the reason returned.
std::optional<std::string> verify_download(const std::filesystem::path& file,
                                           const std::string& expected_sha256,
                                           const std::string& source_url = {});

// The system facilities the update uses, replaceable by tests.
struct UpdatePlatform {
    std::function<std::optional<std::filesystem::path>()> exe_path;
    std::function<std::filesystem::path()> temp_dir;
    std::function<unsigned long()> pid;
    bool installer_supported = false;  // an Inno Setup installer can run here
    bool script_supported = false;     // cmd.exe can run the swap script
    std::function<void(const LaunchSpec&)> launch;
    // Authenticode check: absent where the system has none; returns the
    // failure reason, or nothing when the signature is valid.
    std::function<std::optional<std::string>(const std::filesystem::path&)> check_signature;
};
// The process's facilities (the real ones until a test replaces them).
UpdatePlatform& update_platform();
UpdatePlatform default_update_platform();

}  // namespace kx
