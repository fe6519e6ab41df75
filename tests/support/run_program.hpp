#pragma once
// Runs a built program with arguments and extra environment, capturing its
// standard output, standard error and exit status (POSIX).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "support/temp_home.hpp"

extern char** environ;

namespace kx::testing {

struct ProgramResult {
    int status = -1;       // exit status, or -1 when killed by a signal
    int signal = 0;        // the signal that ended it, if any
    std::string out, err;  // standard output and standard error
};

struct RunOptions {
    std::map<std::string, std::string> env;  // added to (or replacing in) the current environment
    // When set: called with the output so far until it returns true, then SIGINT is sent.
    std::function<bool(const std::string& out)> interrupt_when;
    std::chrono::seconds timeout{60};
    // When set: asked about every millisecond with the time since the start;
    // once it returns true the program is killed outright (SIGKILL).
    std::function<bool(std::chrono::microseconds elapsed)> kill_when;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return "";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

inline ProgramResult run_program(const std::string& exe, const std::vector<std::string>& args,
                                 const RunOptions& opt = {}) {
    TempDir io;
    auto out_path = io.path() / "out", err_path = io.path() / "err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (!opt.env.count(kv.substr(0, kv.find('=')))) env_store.push_back(kv);
    }
    for (const auto& [k, v] : opt.env) env_store.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_store) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_store{exe};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_store) argv.push_back(s.data());
    argv.push_back(nullptr);

    ProgramResult r;
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        r.err = "spawn failed";
        return r;
    }
    const auto started = std::chrono::steady_clock::now();
    auto deadline = started + opt.timeout;
    bool interrupt_sent = !opt.interrupt_when;
    bool kill_pending = static_cast<bool>(opt.kill_when);
    int wstatus = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        auto pause = std::chrono::microseconds(kill_pending ? 1000 : 10000);
        if (kill_pending && opt.kill_when(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - started))) {
            ::kill(pid, SIGKILL);
            kill_pending = false;
            continue;
        }
        if (!interrupt_sent && opt.interrupt_when(slurp(out_path))) {
            ::kill(pid, SIGINT);
            interrupt_sent = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            r.err = "timed out\n";
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    r.out = slurp(out_path);
    r.err += slurp(err_path);
    return r;
}

}  // namespace kx::testing
