#pragma once
// Starts the local stand-in site (the devsite program) on a free loopback
// port for one test or fixture, and stops it when the object goes away.
//
//   kx::testing::DevsiteProcess site;                       // plain HTTP
//   kx::testing::DevsiteProcess site({.switches = {"me401=1"}});
//   request("GET", site.url("/api/v1/companion/me"), ...);
//
// The program is the build's devsite (KX_DEVSITE_EXE, overridable by the
// environment variable of the same name).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/net/testing.hpp"

extern char** environ;

namespace kx::testing {

struct DevsiteOptions {
    bool https = false;
    std::string cert, key;              // PEM files, with https
    std::string data_dir;               // --data-dir when not empty
    std::vector<std::string> switches;  // "name=value"
    std::vector<std::string> extra_args;
};

class DevsiteProcess {
public:
    using Options = DevsiteOptions;

    DevsiteProcess() : DevsiteProcess(Options{}) {}
    explicit DevsiteProcess(const Options& opt) : https_(opt.https) {
        std::string exe = program();
        std::vector<std::string> args = {exe, "--port", "0"};
        if (opt.https) args.insert(args.end(), {"--https", "--cert", opt.cert, "--key", opt.key});
        if (!opt.data_dir.empty()) args.insert(args.end(), {"--data-dir", opt.data_dir});
        for (const auto& s : opt.switches) args.insert(args.end(), {"--switch", s});
        args.insert(args.end(), opt.extra_args.begin(), opt.extra_args.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("devsite: no pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addclose(&fa, fds[1]);
        int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            throw std::runtime_error("devsite: cannot start " + exe);
        }
        // First line: "listening on http://127.0.0.1:PORT", once it accepts.
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, size_t(n));
        }
        ::close(fds[0]);  // the program writes nothing else to standard output
        auto colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
            stop();
            throw std::runtime_error("devsite did not start: " + line);
        }
        port_ = std::atoi(line.c_str() + colon + 1);
        // Plain http:// to 127.0.0.1 on a port other than 8000 is sent over
        // HTTPS; a ".test" name stays plain. Map it for in-process requests.
        kx::net_testing::map_host(host_, port_);
    }

    ~DevsiteProcess() { stop(); }
    DevsiteProcess(const DevsiteProcess&) = delete;
    DevsiteProcess& operator=(const DevsiteProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Site address for in-process requests ("http://devsite.test:PORT", or
    // "https://127.0.0.1:PORT" in HTTPS mode). Call kx::net_testing::map_host
    // again after a kx::net_testing::reset().
    std::string base_url() const {
        return https_ ? "https://127.0.0.1:" + std::to_string(port_)
                      : "http://" + host_ + ":" + std::to_string(port_);
    }
    std::string url(const std::string& path) const { return base_url() + path; }

    // Site address for another program (the korvane executable), which has
    // no test seam: the ":8000" in the user-info part keeps the address on
    // plain HTTP under both HTTPS rules, and the connection goes to
    // 127.0.0.1:PORT. Only meaningful in plain HTTP mode.
    std::string external_base_url() const { return "http://kx:8000@127.0.0.1:" + std::to_string(port_); }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {  // up to 5 s, then forcibly
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    static std::string program() {
        if (const char* e = std::getenv("KX_DEVSITE_EXE"); e && *e) return e;
#ifdef KX_DEVSITE_EXE
        return KX_DEVSITE_EXE;
#else
        throw std::runtime_error("devsite program unknown (KX_DEVSITE_EXE)");
#endif
    }

private:
    bool https_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string host_ = "devsite.test";
};

}  // namespace kx::testing
