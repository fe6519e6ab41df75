/*
 * POSIX side of the file helpers: filling a new temporary file, reading, renaming over a target,
 * swapping two paths and checking process ids. write_new_file creates the file exclusively, so an
 * existing name is an error. Each failure is reported with the errno of the call that failed.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/base/files.hpp"
#include "core/base/files_platform.hpp"
#include "i18n/i18n.hpp"

namespace kx {

const char* const NATIVE_LINE_END = "\n";

void files_platform::write_new_file(const fs::path& tmp, std::string_view bytes, bool flush) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0644);
    if (fd < 0) fail(i18n::t("files.cannot_create"), tmp, errno);
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            fail(i18n::t("files.cannot_write"), tmp, e);
        }
        off += static_cast<size_t>(n);
    }
    // A failed flush keeps its errno. A close failure replaces it only when the flush succeeded,
    // so the first failure is the one reported.
    bool synced = !flush || ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && synced) {
        synced = false;
        e = errno;
    }
    if (!synced) fail(i18n::t("files.cannot_flush"), tmp, e);
}

std::FILE* files_platform::open_for_reading(const fs::path& p) { return std::fopen(p.c_str(), "rb"); }

void files_platform::replace_file(const fs::path& from, const fs::path& to) { fs::rename(from, to); }

bool exchange_paths(const fs::path& a, const fs::path& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    return false;
#endif
}

unsigned long files_platform::current_process_id() { return static_cast<unsigned long>(::getpid()); }

bool files_platform::process_running(unsigned long pid) {
    // Ids outside the positive pid_t range are rejected; kill with 0 would address the caller's
    // whole process group.
    if (pid == 0 || pid > 0x7fffffffUL) return false;
    // Signal 0 only checks that the process exists. Any error other than ESRCH, such as EPERM for
    // another user's process, counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool is_terminal(std::FILE* f) { return ::isatty(::fileno(f)) != 0; }

}  // namespace kx
