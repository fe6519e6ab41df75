#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include <cstdlib>
#include <string>
#include <system_error>

#include "core/base/errors.hpp"
#include "core/config/paths.hpp"
#include "core/config/paths_platform.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

fs::path home_dir() {
    const char* h = std::getenv("HOME");
    if (h && *h) return fs::path(h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return fs::path(pw->pw_dir);
    // Never the working folder: the configuration and the key file would
    // land wherever the program happened to be started.
    throw CompanionError(i18n::t("config.no_user_folder", {{"vars", "HOME"}}));
}

}  // namespace

#ifdef __APPLE__
fs::path executable_path() {
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buf(size, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return {};
    std::error_code ec;
    fs::path p = fs::canonical(fs::path(buf.c_str()), ec);
    return ec ? fs::path(buf.c_str()) : p;
}
#else
fs::path executable_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}
#endif

fs::path paths_platform::appdata_base() { return home_dir() / ".config"; }

void paths_platform::copy_file_times(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) == 0) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    }
}

fs::path program_dir() {
    fs::path exe = executable_path();
    return exe.empty() ? fs::current_path() : exe.parent_path();
}

}  // namespace kx
