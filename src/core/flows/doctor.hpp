#pragma once
// "Why doesn't it sync?": every check of the configuration, the site, the
// game folder, the addons and the companion itself, each on its own with a
// short deadline, each with the fact it found and, when it fails, what to
// do. The report is meant to be pasted in a chat: no secret, no full e-mail,
// no home folder in it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/json.hpp"

namespace kx {

class GameSearchSystem;

enum class CheckState { pass, fail, skip };

struct DoctorCheck {
    std::string id;  // "site.connect", "addon.guild": the same in every language
    CheckState state = CheckState::pass;
    std::string title;  // the rest in the current language, safe to share
    std::string fact;
    std::string fix;  // a failed check's one sentence of what to do
};

struct DoctorOptions {
    std::filesystem::path config_path;         // the config.json to read; it need not exist
    const GameSearchSystem* search = nullptr;  // null: the system's own game folder search
    double deadline = 10;                      // seconds for each check that goes online
};

// Runs every check in order; `on_check` hears each one as it completes.
std::vector<DoctorCheck> cmd_doctor(const DoctorOptions& options,
                                    const std::function<void(const DoctorCheck&)>& on_check = {});

// No check failed (skipped ones do not count against it).
bool doctor_passed(const std::vector<DoctorCheck>& checks);
// "✓ Title: fact", and for a failed check a second line with what to do.
std::string doctor_line(const DoctorCheck& check);
// The closing line: all passed, or how many failed.
std::string doctor_summary(const std::vector<DoctorCheck>& checks);
// The report as JSON: version, passed, and each check's id, state ("pass",
// "fail", "skip"), title, fact and fix.
json doctor_json(const std::vector<DoctorCheck>& checks);

// Every e-mail address in `text` with its local part cut to its first
// letter: "o•••@example.test".
std::string mask_emails(const std::string& text);

}  // namespace kx
