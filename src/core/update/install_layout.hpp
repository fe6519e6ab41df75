#pragma once
// The installed client's folders. The install folder holds a small stable
// launcher (korvane.exe, korvane.com) and the uninstaller; each version
// lives in a folder of its own (app-<version>). The installer writes a new
// version beside the running one and makes it current by one small marker
// replaced atomically, so a kill at any moment leaves a complete version to
// start. A version whose window fails to start twice in a row is marked bad
// and the previous one comes back.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace kx::install_layout {

inline constexpr const char* VERSION_PREFIX = "app-";
// A folder the installer is still writing; never started, never current.
inline constexpr const char* STAGING_SUFFIX = ".partial";
// In the install folder: the current version folder's name; the one to go
// back to until the current one has started once; bad versions, one a line;
// the notice the window shows after going back.
inline constexpr const char* CURRENT_FILE = "current";
inline constexpr const char* PREVIOUS_FILE = "previous";
inline constexpr const char* BAD_FILE = "bad-versions";
inline constexpr const char* NOTICE_FILE = "went-back";
// In a version folder: its failed starts in a row.
inline constexpr const char* FAILURES_FILE = "start-failures";
inline constexpr int FAILED_STARTS_FOR_BAD = 2;

// "app-2.5.25" and "app-2.5.25~2" (the same version installed again) hold
// 2.5.25; any other name holds none (empty).
std::string folder_version(const std::string& folder);

// The install folder, when `program_dir` is one of its version folders.
std::optional<std::filesystem::path> install_root_of(const std::filesystem::path& program_dir);

// The program a shortcut or login entry must name: the stable launcher when
// `exe` runs from a version folder, else `exe` itself.
std::filesystem::path stable_program(const std::filesystem::path& exe);

// The version folder to start: the current marker's when it is complete
// (holds `program`), else the newest complete folder not marked bad.
std::optional<std::string> current_folder(const std::filesystem::path& root,
                                          const std::filesystem::path& program);

std::set<std::string> bad_versions(const std::filesystem::path& root);

struct WentBack {
    std::string failed;    // the version that did not start
    std::string restored;  // the version running instead
};
// The notice the launcher left after going back, removed once read.
std::optional<WentBack> take_went_back_notice(const std::filesystem::path& root);

// --- The launcher's side.
enum class StartOutcome {
    window_up,  // the window (or its tray icon) is up
    ended,      // the program ended with status 0 before: nothing to judge (another instance took over)
    failed,     // the program ended with another status before its window was up
    running,    // still starting when the launcher stopped waiting
};
struct Started {
    StartOutcome outcome;
    int status = 0;
};
using Starter = std::function<Started(const std::filesystem::path& program)>;

struct LaunchResult {
    int status = 0;
    // Where the program came from; empty when no complete version was found.
    std::optional<std::filesystem::path> folder;
};
// Starts the current version's window through `start`; a version failing
// FAILED_STARTS_FOR_BAD times in a row is marked bad, and the previous
// complete version becomes current again, with a notice for its window.
LaunchResult launch_window(const std::filesystem::path& root, const std::filesystem::path& program,
                           const Starter& start);

// After a version's window came up: its failures are forgotten, and the
// other version folders (the previous one among them) are removed.
void confirm_started(const std::filesystem::path& root, const std::string& folder);

// The launcher waits on this event, named after the process it started
// (Windows).
inline constexpr const wchar_t* WINDOW_UP_EVENT = L"Local\\KorvaneWindowUp-";

// --- The program's side (per system): tells the launcher that started this
// process that the window is up. Nothing happens without a launcher.
void announce_window_up();
// Whether a launcher waits for this process's window: then it, not this
// process, tells the user when the window cannot start.
bool started_by_launcher();

}  // namespace kx::install_layout
