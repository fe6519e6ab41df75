#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
extern char** environ;

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/update/launch.hpp"
#include "i18n/i18n.hpp"

namespace kx {

Environment current_environment() {
    Environment env;
    for (char** p = environ; p && *p; ++p) {
        std::string entry(*p);
        size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

namespace {

void close_inherited_fds(int keep) {
#if defined(__linux__) && defined(SYS_close_range)
    if (keep < 0) {
        if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
    } else {
        // Keep only the error pipe, which closes itself at exec.
        bool ok = (keep <= 3 || syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) == 0) &&
                  syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0;
        if (ok) return;
    }
#endif
    long max_fd = sysconf(_SC_OPEN_MAX);
    if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
    for (int fd = 3; fd < max_fd; ++fd)
        if (fd != keep) close(fd);
}

}  // namespace

void launch_detached(const LaunchSpec& spec) {
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed.
    std::string prog = spec.program.string();
    std::vector<std::string> argv_s;
    argv_s.push_back(prog);
    for (const auto& a : spec.args) argv_s.push_back(a);
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_s;
    std::vector<char*> envp;
    if (spec.env) {
        for (const auto& [k, v] : *spec.env) env_s.push_back(k + "=" + v);
        for (auto& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    char* const* child_env = spec.env ? envp.data() : environ;
    std::string cwd = spec.cwd.string();

    int errpipe[2];
    if (pipe2(errpipe, O_CLOEXEC) != 0)
        throw CompanionError(
            i18n::t("update.cannot_start", {{"program", prog}, {"err", std::strerror(errno)}}));

    pid_t child = fork();
    if (child < 0) {
        int e = errno;
        close(errpipe[0]);
        close(errpipe[1]);
        throw CompanionError(i18n::t("update.cannot_start", {{"program", prog}, {"err", std::strerror(e)}}));
    }
    if (child == 0) {
        // Intermediate: a new session, then a grandchild that nobody waits
        // for, so the started program is adopted by init and outlives us.
        setsid();
        pid_t grand = fork();
        if (grand != 0) _exit(grand < 0 ? 1 : 0);
        close(errpipe[0]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            if (devnull > 2) close(devnull);
        }
        close_inherited_fds(errpipe[1]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            int e = errno;
            (void)!write(errpipe[1], &e, sizeof e);
            _exit(127);
        }
        execve(argv[0], argv.data(), child_env);
        int e = errno;
        (void)!write(errpipe[1], &e, sizeof e);
        _exit(127);
    }
    close(errpipe[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int child_errno = 0;
    ssize_t n;
    while ((n = read(errpipe[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
    }
    close(errpipe[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno))
        throw CompanionError(
            i18n::t("update.cannot_start", {{"program", prog}, {"err", std::strerror(child_errno)}}));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw CompanionError(
            i18n::t("update.cannot_start", {{"program", prog}, {"err", i18n::t("update.fork_failed")}}));
}

}  // namespace kx
