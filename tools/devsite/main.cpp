// Local stand-in for the site.
//
//   devsite [--port N] [--https --cert FILE --key FILE] [--data-dir DIR]
//           [--switch name=value]...
//
// Listens on 127.0.0.1 only (default port 8000, which the companion keeps
// on plain HTTP). --port 0 picks a free port. The first line on standard
// output is "listening on http://127.0.0.1:PORT" (https:// with --https)
// once the socket accepts connections. SIGTERM or SIGINT (Ctrl+C or
// Ctrl+Break on Windows) end it cleanly.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "devsite.hpp"
#include "stop_request.hpp"

namespace kx::devsite {

std::vector<std::pair<std::string, RouteAdder>>& registry() {
    static std::vector<std::pair<std::string, RouteAdder>> r;
    return r;
}

}  // namespace kx::devsite

namespace {

int usage(const std::string& why) {
    std::cerr << "devsite: " << why << "\n"
              << "usage: devsite [--port N] [--https --cert FILE --key FILE] [--data-dir DIR] "
                 "[--switch name=value]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 8000;
    bool https = false;
    std::string cert, key, data_dir;
    std::map<std::string, std::string> switches;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--https") {
            https = true;
        } else if (a == "--port" && value(v)) {
            try {
                port = std::stoi(v);
            } catch (...) {
                return usage("bad port: " + v);
            }
            if (port < 0 || port > 65535) return usage("bad port: " + v);
        } else if (a == "--cert" && value(cert)) {
        } else if (a == "--key" && value(key)) {
        } else if (a == "--data-dir" && value(data_dir)) {
        } else if (a == "--switch" && value(v)) {
            auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) return usage("switch must be name=value: " + v);
            switches[v.substr(0, eq)] = v.substr(eq + 1);
        } else if (a == "--help" || a == "-h") {
            usage("local stand-in for the site");
            return 0;
        } else {
            return usage("unknown or incomplete option: " + a);
        }
    }
    if (https && (cert.empty() || key.empty())) return usage("--https needs --cert and --key");
    if (!data_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(data_dir, ec);
        if (ec) {
            std::cerr << "devsite: cannot create " << data_dir << ": " << ec.message() << "\n";
            return 1;
        }
    }

    kx::devsite::hold_stop_requests();

    std::unique_ptr<httplib::Server> srv;
    if (https) {
        auto s = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        if (!s->is_valid()) {
            std::cerr << "devsite: cannot use certificate " << cert << " / key " << key << "\n";
            return 1;
        }
        srv = std::move(s);
    } else {
        srv = std::make_unique<httplib::Server>();
    }

    // Not the library's default SO_REUSEPORT: a second stand-in left running
    // on the same port would silently share the tests' connections.
    srv->set_socket_options([](socket_t sock) {
#ifndef _WIN32
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
#else
        (void)sock;
#endif
    });

    kx::devsite::Site site{*srv, {}, switches, data_dir};
    for (auto& [area, add] : kx::devsite::registry()) add(site);

    int bound =
        port == 0 ? srv->bind_to_any_port("127.0.0.1") : (srv->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "devsite: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::cout << "listening on " << (https ? "https" : "http") << "://127.0.0.1:" << bound << std::endl;

    std::thread stopper([&] {
        kx::devsite::wait_for_stop_request();
        while (!srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        srv->stop();
    });
    bool ok = srv->listen_after_bind();
    if (!ok) {
        std::cerr << "devsite: server stopped with an error\n";
        std::_Exit(1);
    }
    stopper.join();
    return 0;
}
