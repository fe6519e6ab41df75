#pragma once
// A loopback site under a `.test` host name (kept on plain HTTP by the
// request rules), with every request it received recorded.
#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/net/testing.hpp"
#include "support/loopback_server.hpp"

namespace kx::testing {

struct RecordingSite {
    LoopbackServer<> server;
    httplib::Server& srv = server.srv;
    std::mutex mu;
    std::vector<httplib::Request> seen;

    ~RecordingSite() { net_testing::reset(); }

    // Starts serving; returns the site address http://<host>:<port>.
    std::string start(const std::string& host = "site.test") {
        // After routing, so the request body has been read.
        srv.set_post_routing_handler([this](const httplib::Request& q, httplib::Response&) {
            std::lock_guard<std::mutex> g(mu);
            seen.push_back(q);
        });
        int port = server.start();
        net_testing::map_host(host, port);
        return "http://" + host + ":" + std::to_string(port);
    }
    std::vector<std::string> paths() {
        std::lock_guard<std::mutex> g(mu);
        std::vector<std::string> out;
        for (const auto& q : seen) out.push_back(q.method + " " + q.path);
        return out;
    }
    httplib::Request last(const std::string& path) {
        std::lock_guard<std::mutex> g(mu);
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->path == path) return *it;
        return {};
    }
};

}  // namespace kx::testing
