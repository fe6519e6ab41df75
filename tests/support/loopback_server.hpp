#pragma once
// An in-process cpp-httplib server on a free loopback port, stopped when
// the object goes away. Register routes on `srv` before start().
#include <httplib.h>

#include "core/net/testing.hpp"
#include "support/process.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace kx::testing {

template <class ServerT = httplib::Server>
class LoopbackServer {
public:
    template <class... Args>
    explicit LoopbackServer(Args&&... args) : srv(std::forward<Args>(args)...) {}
    ~LoopbackServer() { stop(); }

    // Binds a free port (or `port` when given) and serves on a thread. The
    // socket listens as soon as this returns, so requests may start at once.
    int start(int port = 0, const std::string& address = "127.0.0.1") {
        if (port == 0) {
            port_ = srv.bind_to_any_port(address);
        } else {
            port_ = srv.bind_to_port(address, port) ? port : -1;
        }
        if (port_ <= 0) throw std::runtime_error("loopback server could not bind");
        // Plain http:// to 127.0.0.1 with a port other than 8000 would be sent
        // over HTTPS; a ".test" name stays plain and is mapped to loopback.
        kx::net_testing::map_host(host_, port_);
        thread_ = std::thread([this] { srv.listen_after_bind(); });
        return port_;
    }
    void stop() {
        if (thread_.joinable()) {
            // stop() only acts once the accept loop runs.
            for (int i = 0; i < 5000 && !srv.is_running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            srv.stop();
            thread_.join();
        }
    }
    int port() const { return port_; }
    // Address for in-process requests (the name is mapped to 127.0.0.1).
    std::string url(const std::string& path = "/") const {
        return "http://" + host_ + ":" + std::to_string(port_) + path;
    }
    // Another name for the same server, e.g. to look like another host.
    void set_host(const std::string& host) { host_ = host; }

    ServerT srv;

private:
    int port_ = 0;
    std::string host_ = "loopback.test";
    std::thread thread_;
};

}  // namespace kx::testing
