#include "core/update/launch.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
extern char** environ;
#endif

namespace kx {

std::string quote_windows_arg(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

namespace {

// cmd.exe reads quotes only as grouping, never with backslash escapes.
std::string quote_for_cmd(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t&()[]{}^=;!'+,`~<>|") == std::string::npos) return arg;
    return "\"" + arg + "\"";
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string windows_command_line(const LaunchSpec& spec) {
    std::string program = path_text(spec.program);
    std::string name = program.substr(program.find_last_of("\\/") == std::string::npos
                                          ? 0
                                          : program.find_last_of("\\/") + 1);
    std::string line = quote_windows_arg(program);
    if (lower(name) == "cmd.exe" && !spec.args.empty() && lower(spec.args[0]) == "/c") {
        std::string command;
        for (size_t i = 1; i < spec.args.size(); ++i) command += (i > 1 ? " " : "") + quote_for_cmd(spec.args[i]);
        return line + " /c \"" + command + "\"";
    }
    for (const auto& a : spec.args) line += " " + quote_windows_arg(a);
    return line;
}

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w, size_t len) {
    if (len == 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

Environment current_environment() {
    Environment env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        std::string entry = narrow(p, wcslen(p));
        // Names may begin with '=' (the per-drive folders): look past it.
        size_t eq = entry.find('=', 1);
        if (eq == std::string::npos) continue;
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    return env;
}

void launch_detached(const LaunchSpec& spec) {
    std::wstring wcmd = widen(windows_command_line(spec));
    std::wstring wprog = spec.program.wstring();
    if (!spec.program.has_parent_path()) {
        // A bare name (cmd.exe) is the system's own, never one found in the
        // working folder.
        wchar_t sys[MAX_PATH];
        UINT n = GetSystemDirectoryW(sys, MAX_PATH);
        if (n > 0 && n < MAX_PATH) wprog = std::wstring(sys, n) + L"\\" + wprog;
    }
    std::wstring wcwd = spec.cwd.wstring();

    std::wstring block;
    if (spec.env) {
        // The block is sorted by name without regard to case, as Windows keeps it.
        std::vector<std::pair<std::string, std::string>> vars(spec.env->begin(), spec.env->end());
        std::stable_sort(vars.begin(), vars.end(),
                         [](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });
        for (const auto& [k, v] : vars) {
            block += widen(k + "=" + v);
            block.push_back(L'\0');
        }
        if (vars.empty()) block.push_back(L'\0');
        block.push_back(L'\0');
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD flags = static_cast<DWORD>(spec.creation_flags) | (spec.env ? CREATE_UNICODE_ENVIRONMENT : 0);
    BOOL ok = CreateProcessW(wprog.c_str(), wcmd.data(), nullptr, nullptr, FALSE, flags,
                             spec.env ? block.data() : nullptr, wcwd.empty() ? nullptr : wcwd.c_str(), &si, &pi);
    if (!ok) {
        DWORD err = GetLastError();
        throw CompanionError("Could not start " + path_text(spec.program) + " (WinError " + std::to_string(err) + ")");
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

#else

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
        throw CompanionError("Could not start " + prog + " (" + std::strerror(errno) + ")");

    pid_t child = fork();
    if (child < 0) {
        int e = errno;
        close(errpipe[0]);
        close(errpipe[1]);
        throw CompanionError("Could not start " + prog + " (" + std::strerror(e) + ")");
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
        throw CompanionError("Could not start " + prog + " (" + std::strerror(child_errno) + ")");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw CompanionError("Could not start " + prog + " (fork failed)");
}

#endif

}  // namespace kx
