#pragma once
// Runs a built program with arguments and extra environment, capturing its
// standard output, standard error and exit status.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/temp_home.hpp"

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
    std::filesystem::path cwd;  // empty: this process's folder
    // When set: asked about every millisecond with the time since the start;
    // once it returns true the program is killed outright (SIGKILL).
    std::function<bool(std::chrono::microseconds elapsed)> kill_when;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline ProgramResult run_program(const std::string& exe, const std::vector<std::string>& args,
                                 const RunOptions& opt = {}) {
    TempDir io;
    ChildSpec spec{exe, args, opt.env, opt.cwd, io.path() / "out", io.path() / "err"};
    ProgramResult r;
    std::optional<Child> child;
    try {
        child.emplace(spec);
    } catch (const std::exception&) {
        r.err = "spawn failed";
        return r;
    }
    const auto started = std::chrono::steady_clock::now();
    auto deadline = started + opt.timeout;
    bool interrupt_sent = !opt.interrupt_when;
    bool kill_pending = static_cast<bool>(opt.kill_when);
    while (!child->poll()) {
        if (kill_pending && opt.kill_when(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - started))) {
            child->kill();
            kill_pending = false;
            continue;
        }
        if (!interrupt_sent && opt.interrupt_when(slurp(spec.out))) {
            child->interrupt();
            interrupt_sent = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            child->kill();
            r.err = "timed out\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(kill_pending ? 1000 : 10000));
    }
    r.status = child->wait(std::chrono::seconds(5));
    r.signal = child->signal();
    child.reset();
    r.out = slurp(spec.out);
    r.err += slurp(spec.err);
#ifdef _WIN32
    // Console output ends its lines with CR LF there; tests compare lines.
    for (std::string* s : {&r.out, &r.err}) {
        std::string lf;
        for (size_t i = 0; i < s->size(); ++i)
            if (!((*s)[i] == '\r' && i + 1 < s->size() && (*s)[i + 1] == '\n')) lf += (*s)[i];
        *s = std::move(lf);
    }
#endif
    return r;
}

}  // namespace kx::testing
