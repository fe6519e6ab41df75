// The hostile site: with `--switch hostile=MODE` every /api/ call is answered
// the way a broken or malicious site would, so the companion's bounds can be
// shown end to end. Each mode stops writing once the client has gone, and
// after a bounded amount in any case.
//
// The chaos site: with `--switch chaos=SEED` /api/ calls fail now and then
// the way a struggling site does (the soak in bench/soak.sh runs against it):
// 6 % answer 500, 2 % an HTML 502 page, 4 % lose the connection before they
// are handled, 5 % after (a roster PUT is then applied), 10 % answer 1-4 s
// late, 4 % of roster PUTs get a 409, and the 60th call answers 401 once
// (`chaos_401=N` moves it to the Nth call, 0 never: the window's watch ends
// its session on a 401, so a soak of the window goes without).
// `chaos_log=PATH` appends one line per fault.
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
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
    } else if (mode == "html") {
        // A proxy's error page where the API should be.
        r.status = 502;
        r.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
    } else if (mode == "api404") {
        // A site without the companion API: its own page for an unknown address.
        r.status = 404;
        r.set_content("<!DOCTYPE html><html><body><h1>404 Not Found</h1></body></html>", "text/html");
    } else if (mode == "webpage") {
        // Some other web site at the configured address.
        r.status = 200;
        r.set_content("<!DOCTYPE html><html><body><h1>Welcome to our blog</h1></body></html>", "text/html");
    } else if (mode == "error500") {
        r.status = 500;
        r.set_content("{\"message\":\"Server Error\"}", "application/json");
    } else {
        return Handled::Unhandled;
    }
    return Handled::Handled;
}

thread_local bool drop_after = false;

struct Chaos {
    std::mutex mu;
    std::mt19937 rng;
    long calls = 0;
    long expire_at = 60;
    std::string log_path;

    void note(const std::string& what, const httplib::Request& q) {
        if (log_path.empty()) return;
        std::ofstream(log_path, std::ios::app)
            << calls << " " << what << " " << q.method << " " << q.path << "\n";
    }
};

Handled chaos(Site& site, Chaos& c, const httplib::Request& q, httplib::Response& r) {
    drop_after = false;
    int roll, delay_ms;
    long call;
    {
        std::lock_guard<std::mutex> l(c.mu);
        call = ++c.calls;
        roll = static_cast<int>(c.rng() % 100);
        delay_ms = 1000 + static_cast<int>(c.rng() % 3000);
    }
    const bool roster_put = q.method == "PUT" && q.path.find("/kx/roster") != std::string::npos;
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> l(c.mu);
        c.note(what, q);
    };
    if (call == c.expire_at) {
        note("401");
        demo::reply_json(r, 401, {{"message", "Session expired."}});
        return Handled::Handled;
    }
    if (roll < 6) {
        note("500");
        r.status = 500;
        r.set_content("{\"message\":\"Server Error\"}", "application/json");
        return Handled::Handled;
    }
    if (roll < 8) {
        note("502html");
        r.status = 502;
        r.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
        return Handled::Handled;
    }
    if (roll < 12) {
        note("drop-before");
        drop_answer(r);
        return Handled::Handled;
    }
    if (roll < 17) {
        note("drop-after");
        // Only a roster PUT changes anything before its answer; any other
        // call loses its answer as above.
        if (!roster_put) {
            drop_answer(r);
            return Handled::Handled;
        }
        drop_after = true;
        return Handled::Unhandled;
    }
    if (roll < 27) {
        note("slow");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        return Handled::Unhandled;
    }
    if (roster_put && roll < 31) {
        note("409");
        std::lock_guard<std::mutex> l(site.mu);
        site.switches["roster_conflicts"] = "1";
    }
    return Handled::Unhandled;
}

Registrar reg("hostile", [](Site& site) {
    const std::string mode = demo::switch_value(site, "hostile");
    const std::string seed = demo::switch_value(site, "chaos");
    if (!mode.empty()) {
        site.srv.set_pre_routing_handler([mode](const httplib::Request& q, httplib::Response& r) {
            if (q.path.rfind("/api/", 0) != 0) return Handled::Unhandled;
            return hostile(mode, q, r);
        });
    } else if (!seed.empty()) {
        static Chaos c;
        c.rng.seed(static_cast<unsigned>(std::stoul(seed)));
        c.log_path = demo::switch_value(site, "chaos_log");
        const std::string expire_at = demo::switch_value(site, "chaos_401");
        if (!expire_at.empty()) c.expire_at = std::stol(expire_at);
        site.srv.set_pre_routing_handler([&site](const httplib::Request& q, httplib::Response& r) {
            if (q.path.rfind("/api/", 0) != 0) return Handled::Unhandled;
            return chaos(site, c, q, r);
        });
    }
});

}  // namespace

bool take_chaos_drop_after() {
    bool d = drop_after;
    drop_after = false;
    return d;
}

void drop_answer(httplib::Response& r) {
    r.status = 200;
    r.set_content_provider(1000, "application/json",
                           [](size_t, size_t, httplib::DataSink&) { return false; });
}

}  // namespace kx::devsite
