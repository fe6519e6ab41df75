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
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/net/testing.hpp"
#include "support/build_paths.hpp"
#include "support/process.hpp"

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
        ChildSpec spec;
        spec.exe = program();
        spec.args = {"--port", "0"};
        if (opt.https) spec.args.insert(spec.args.end(), {"--https", "--cert", opt.cert, "--key", opt.key});
        if (!opt.data_dir.empty()) spec.args.insert(spec.args.end(), {"--data-dir", opt.data_dir});
        for (const auto& s : opt.switches) spec.args.insert(spec.args.end(), {"--switch", s});
        spec.args.insert(spec.args.end(), opt.extra_args.begin(), opt.extra_args.end());
        try {
            child_ = std::make_unique<Child>(spec);
        } catch (const std::exception&) {
            throw std::runtime_error("devsite: cannot start " + spec.exe);
        }
        // First line: "listening on http://127.0.0.1:PORT", once it accepts.
        std::string line;
        child_->read_until(line, "\n", std::chrono::seconds(15));
        child_->close_output();  // the program writes nothing else to standard output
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

    // Asks the program to stop; ends it by force after 5 s.
    void stop() {
        if (!child_) return;
        child_->terminate();
        child_->wait(std::chrono::seconds(5));
        child_.reset();
    }

    static std::string program() {
        if (const char* e = std::getenv("KX_DEVSITE_EXE"); e && *e) return e;
        if (*build_paths::devsite_exe) return build_paths::devsite_exe;
        throw std::runtime_error("devsite program unknown (KX_DEVSITE_EXE)");
    }

private:
    bool https_ = false;
    std::unique_ptr<Child> child_;
    int port_ = 0;
    std::string host_ = "devsite.test";
};

}  // namespace kx::testing
