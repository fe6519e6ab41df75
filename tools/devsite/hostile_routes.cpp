// The hostile site: with `--switch hostile=MODE` every /api/ call is answered
// the way a broken or malicious site would, so the companion's bounds can be
// shown end to end. Each mode stops writing once the client has gone, and
// after a bounded amount in any case.
#include <chrono>
#include <string>
#include <thread>

#include "demo.hpp"
#include "devsite.hpp"

namespace kx::devsite {

namespace {

using Handled = httplib::Server::HandlerResponse;

// Writes `chunk` `times` times, `pause` apart, or until the client is gone.
void stream(httplib::Response& r, std::string chunk, std::chrono::milliseconds pause, int times) {
    r.set_chunked_content_provider("application/json", [=](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < times; ++i) {
            if (!sink.write(chunk.data(), chunk.size())) return false;
            if (pause.count()) std::this_thread::sleep_for(pause);
        }
        sink.done();
        return true;
    });
}

Handled hostile(const std::string& mode, const httplib::Request& q, httplib::Response& r) {
    using std::chrono::milliseconds;
    if (mode == "drip") {
        stream(r, "{", milliseconds(200), 3000);  // 5 bytes a second, for 10 minutes
    } else if (mode == "endless") {
        stream(r, std::string(64 << 10, ' '), milliseconds(0), 16384);  // up to 1 GiB
    } else if (mode == "redirect") {
        r.status = 302;
        r.set_header("Location", q.path + "?again=" + std::to_string(q.params.size()) + "x");
    } else if (mode == "liar") {
        // Announces a terabyte; sends a byte at a time until the client gives up.
        r.set_content_provider(std::size_t(1) << 40, "application/json",
                               [](size_t, size_t, httplib::DataSink& sink) { return sink.write("[", 1); });
    } else if (mode == "short") {
        // Announces 1000 bytes, sends 10, then closes the connection.
        r.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
            return offset == 0 && sink.write("{\"players\"", 10);
        });
    } else if (mode == "echo") {
        // The bearer sent back inside an error answer: it must never be shown.
        r.status = 500;
        r.set_content("{\"message\":\"seen " + q.get_header_value("Authorization") + "\"}",
                      "application/json");
    } else if (mode == "error500") {
        r.status = 500;
        r.set_content("{\"message\":\"Server Error\"}", "application/json");
    } else {
        return Handled::Unhandled;
    }
    return Handled::Handled;
}

Registrar reg("hostile", [](Site& site) {
    const std::string mode = demo::switch_value(site, "hostile");
    if (mode.empty()) return;
    site.srv.set_pre_routing_handler([mode](const httplib::Request& q, httplib::Response& r) {
        if (q.path.rfind("/api/", 0) != 0) return Handled::Unhandled;
        return hostile(mode, q, r);
    });
});

}  // namespace

}  // namespace kx::devsite
