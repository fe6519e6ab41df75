/*
 * Answers the doctor's questions of a POSIX system. The home folder comes from the environment or
 * the password database, and a report shows "~" in its place. No program is ever reported holding
 * a file. A lock holder is found by matching the file's device and inode against the kernel's list
 * in /proc/locks.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/base/text.hpp"
#include "core/flows/doctor_platform.hpp"

namespace kx::doctor_platform {

namespace fs = std::filesystem;

fs::path home_folder() {
    // HOME wins when it is set and non-empty; otherwise the password entry of the real user id is
    // used, and "" when neither says.
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return fs::path(pw->pw_dir);
    return {};
}

const char* home_placeholder() { return "~"; }

// A file open elsewhere can still be replaced here.
std::vector<std::string> programs_holding(const fs::path&) { return {}; }

// Linux lists every flock in /proc/locks: "1: FLOCK ADVISORY WRITE <pid>
// <major>:<minor>:<inode> 0 EOF".
std::optional<std::string> lock_holder(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    std::ifstream locks("/proc/locks");
    if (!locks) return std::nullopt;
    char id[64];
    // Built the way /proc/locks writes it: major and minor as two hex digits, then the inode in
    // decimal, so device 8:1 with inode 1234 gives "08:01:1234"; the listed field is lowercased
    // before comparing.
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const long self = static_cast<long>(::getpid());
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string n, kind, mode, access, pid, where;
        if (!(in >> n >> kind >> mode >> access >> pid >> where)) continue;
        if (access == "->") continue;  // a waiter, not a holder
        if (lower_ascii(where) != id) continue;
        long p = std::atol(pid.c_str());
        // An unreadable pid and this process's own locks are passed over, so only another process
        // is named.
        if (p <= 0 || p == self) continue;
        std::string name;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::getline(comm, name);
        // "?" stands in when /proc/<pid>/comm gives no name.
        return (name.empty() ? std::string("?") : trim(name)) + " (" + pid + ")";
    }
    return std::nullopt;
}

}  // namespace kx::doctor_platform
