/*
 * Keeps the installed client's version folders and the small marker files beside them. Folder
 * names of the form app-<version> or app-<version>~n are parsed, and complete folders (those
 * holding the program) are sorted newest first. The root holds current, previous, bad-versions and
 * went-back, and each version folder holds its own start-failures counter. launch_window runs the
 * Starter in rounds, counting failed starts; once a version reaches FAILED_STARTS_FOR_BAD it is
 * marked bad and current is rewritten to a fallback. On a successful start, confirm_started clears
 * that state and removes the other version folders. A missing or unreadable marker reads as empty,
 * so no step needs its files to exist.
 */
#include "core/update/install_layout.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"

namespace kx::install_layout {

namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, so an absent marker names no folder.
std::string read_text(const fs::path& file) { return trim(read_file(file).value_or("")); }

// Splits on line feeds, trims each line and drops blank ones, so a missing file gives an empty
// list.
std::vector<std::string> read_lines(const fs::path& file) {
    std::vector<std::string> out;
    const std::string text = read_file(file).value_or("");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(start, end - start));
        if (!line.empty()) out.push_back(line);
        start = end + 1;
    }
    return out;
}

// The number after "~" in a folder of the same version installed again.
unsigned long repeat_of(const std::string& folder) {
    const size_t tilde = folder.find('~');
    // Without a tilde this is the first install of the version, counted as 1, so "app-2.5.25~2"
    // sorts ahead of "app-2.5.25".
    if (tilde == std::string::npos) return 1;
    try {
        return std::stoul(folder.substr(tilde + 1));
    } catch (const std::exception&) {
        return 1;
    }
}

// An empty name, such as one read from an absent marker, holds no version and is never complete.
bool complete(const fs::path& root, const std::string& folder, const fs::path& program) {
    std::error_code ec;
    return !folder_version(folder).empty() && fs::is_regular_file(root / folder / program, ec);
}

// Complete version folders, newest first.
std::vector<std::string> complete_folders(const fs::path& root, const fs::path& program) {
    std::vector<std::string> out;
    std::error_code ec;
    // Any iteration error just ends the scan, so an unreadable root gives no folders.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        if (complete(root, name, program)) out.push_back(name);
    }
    // For example app-2.5.25, app-2.6.0 and app-2.5.25~2 sort as app-2.6.0, app-2.5.25~2,
    // app-2.5.25.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        auto va = parse_version_tuple(folder_version(a)), vb = parse_version_tuple(folder_version(b));
        if (va != vb) return va > vb;
        return repeat_of(a) > repeat_of(b);
    });
    return out;
}

void write_lines(const fs::path& file, const std::vector<std::string>& lines) {
    std::error_code ec;
    // An empty list removes the file instead of writing it, which read_lines treats the same way.
    if (lines.empty()) {
        fs::remove(file, ec);
        return;
    }
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    write_file_atomic(file, text);
}

int failures_of(const fs::path& dir) {
    try {
        // A missing or garbled counter counts as 0, and negative values are raised to 0.
        return std::max(0, std::stoi(read_text(dir / FAILURES_FILE)));
    } catch (const std::exception&) {
        return 0;
    }
}

// The folder to go back to from `failed`: the one the installer left as
// previous, else the newest other complete one not marked bad.
std::optional<std::string> fallback_folder(const fs::path& root, const fs::path& program,
                                           const std::string& failed) {
    const std::set<std::string> bad = bad_versions(root);
    auto usable = [&](const std::string& f) {
        return f != failed && complete(root, f, program) && !bad.count(folder_version(f));
    };
    const std::string previous = read_text(root / PREVIOUS_FILE);
    // The installer's previous folder wins even when a newer complete folder exists.
    if (usable(previous)) return previous;
    for (const std::string& f : complete_folders(root, program))
        if (usable(f)) return f;
    return std::nullopt;
}

}  // namespace

std::string folder_version(const std::string& folder) {
    const std::string_view prefix = VERSION_PREFIX;
    // "app-" alone and names without the prefix hold no version.
    if (folder.size() <= prefix.size() || folder.compare(0, prefix.size(), prefix) != 0) return "";
    const std::string_view staging = STAGING_SUFFIX;
    if (folder.size() >= staging.size() &&
        folder.compare(folder.size() - staging.size(), staging.size(), staging) == 0)
        return "";
    // When there is no tilde, npos makes substr take the rest of the name, so "app-2.5.25~2" and
    // "app-2.5.25" both give "2.5.25".
    std::string version = folder.substr(prefix.size(), folder.find('~') - prefix.size());
    if (version.empty() || version == "." || version == "..") return "";
    for (char c : version) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) return "";
    }
    const size_t tilde = folder.find('~');
    if (tilde != std::string::npos) {
        const std::string n = folder.substr(tilde + 1);
        // "app-1.0~" and "app-1.0~x" hold no version.
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return "";
    }
    return version;
}

std::optional<fs::path> install_root_of(const fs::path& program_dir) {
    // A path with a trailing separator has an empty filename, so its parent is the version folder
    // itself.
    const fs::path dir = program_dir.filename().empty() ? program_dir.parent_path() : program_dir;
    if (folder_version(path_text(dir.filename())).empty()) return std::nullopt;
    const fs::path root = dir.parent_path();
    std::error_code ec;
    // Requiring the current marker keeps an unrelated app-x folder from being taken for an
    // install.
    if (!fs::is_regular_file(root / CURRENT_FILE, ec)) return std::nullopt;
    return root;
}

fs::path stable_program(const fs::path& exe) {
    if (auto root = install_root_of(exe.parent_path())) return *root / exe.filename();
    return exe;
}

std::optional<std::string> current_folder(const fs::path& root, const fs::path& program) {
    const std::string named = read_text(root / CURRENT_FILE);
    // The marker may name a folder that is missing or incomplete; then the newest complete folder
    // not marked bad is used.
    if (complete(root, named, program)) return named;
    const std::set<std::string> bad = bad_versions(root);
    for (const std::string& f : complete_folders(root, program))
        if (!bad.count(folder_version(f))) return f;
    return std::nullopt;
}

std::set<std::string> bad_versions(const fs::path& root) {
    std::vector<std::string> lines = read_lines(root / BAD_FILE);
    return {lines.begin(), lines.end()};
}

std::optional<WentBack> take_went_back_notice(const fs::path& root) {
    const fs::path file = root / NOTICE_FILE;
    std::vector<std::string> lines = read_lines(file);
    std::error_code ec;
    // The notice is removed before it is checked, so a malformed one is dropped without being
    // shown.
    fs::remove(file, ec);
    if (lines.size() < 2) return std::nullopt;
    return WentBack{lines[0], lines[1]};
}

LaunchResult launch_window(const fs::path& root, const fs::path& program, const Starter& start) {
    LaunchResult result;
    // The status stays 1 when no complete folder is found in the first round.
    result.status = 1;
    // Each round either ends or moves on to another start: a version's
    // second failure, or going back; a bound keeps a broken folder set
    // from looping.
    for (int round = 0; round < 2 * FAILED_STARTS_FOR_BAD + 2; ++round) {
        const std::optional<std::string> folder = current_folder(root, program);
        if (!folder) return result;
        result.folder = root / *folder;
        const Started s = start(root / *folder / program);
        result.status = s.status;
        if (s.outcome == StartOutcome::window_up) {
            confirm_started(root, *folder);
            return result;
        }
        // An ended or still-running start is not judged and leaves the counter as it was.
        if (s.outcome != StartOutcome::failed) return result;
        // The first failure writes 1 and the loop starts the same folder again; the second writes
        // 2, which reaches FAILED_STARTS_FOR_BAD.
        const int failures = failures_of(root / *folder) + 1;
        write_file_atomic(root / *folder / FAILURES_FILE, std::to_string(failures) + "\n");
        if (failures < FAILED_STARTS_FOR_BAD) continue;
        const std::string version = folder_version(*folder);
        std::optional<std::string> back = fallback_folder(root, program, *folder);
        if (!back) return result;  // nothing to go back to: the user sees the failure
        std::set<std::string> bad = bad_versions(root);
        bad.insert(version);
        write_lines(root / BAD_FILE, {bad.begin(), bad.end()});
        write_file_atomic(root / NOTICE_FILE, version + "\n" + folder_version(*back) + "\n");
        // The switch back is this one replacement, as the installer's switch.
        write_file_atomic(root / CURRENT_FILE, *back + "\n");
    }
    return result;
}

void confirm_started(const fs::path& root, const std::string& folder) {
    std::error_code ec;
    fs::remove(root / folder / FAILURES_FILE, ec);
    // Only the running version is kept; a folder still in use (another copy
    // running from it) stays until a later start.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        // Skips the running folder and every name without a version: the markers, the launcher,
        // and ".partial" staging folders.
        if (name == folder || folder_version(name).empty()) continue;
        std::error_code rm;
        fs::remove_all(it->path(), rm);
    }
    // The way back is no longer needed once current has started.
    fs::remove(root / PREVIOUS_FILE, ec);
    // A bad version not newer than one that runs can never be offered again.
    const std::string running = folder_version(folder);
    std::vector<std::string> keep;
    for (const std::string& v : bad_versions(root))
        if (version_is_newer(v, running)) keep.push_back(v);
    write_lines(root / BAD_FILE, keep);
}

}  // namespace kx::install_layout
