/*
 * Runs an in-process HTTP server on a loopback port that answers GET requests from a table of
 * canned answers keyed by path, on top of AddonFolder's temporary game folder. SetUp installs one
 * catch-all handler, starts the server, then points cfg.base_url and cfg.payload_key at it. Tests
 * call serve or drop to change answers and read hits or auth to see what was asked. The handler
 * runs on the server's own threads, so the answer table and the request logs are shared under mu.
 */
#pragma once
// An in-process stand-in for the site's download, manifest, meta and news
// answers on a loopback port, with a throw-away game folder.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <utility>

#include "addon_fixture.hpp"
#include "core/base/json.hpp"
#include "core/config/site_values.hpp"
#include "core/net/envelope.hpp"
#include "core/net/testing.hpp"
#include "support/loopback_server.hpp"

namespace kxtest {

// One canned response; a sealed body goes out wrapped by seal_payload under the fixture's key with
// the envelope content type, any other body as application/octet-stream.
struct Answer {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    bool sealed = false;  // sent inside the payload envelope

    // Most answers give only a status and a body; the rest keep their defaults.
    Answer(int s = 200, std::string b = {}, std::map<std::string, std::string> h = {}, bool seal = false)
        : status(s), body(std::move(b)), headers(std::move(h)), sealed(seal) {}
};

class SiteTest : public AddonFolder {
protected:
    void SetUp() override {
        AddonFolder::SetUp();
        // Each key byte is its index plus one (1, 2, 3, …), so the sealed answers and
        // cfg.payload_key below agree on the same key.
        for (auto& b : key) b = static_cast<unsigned char>(&b - key.data() + 1);
        // Path and Authorization header are recorded for every request, unserved ones included,
        // before the answer is looked up.
        site.srv.Get(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> g(mu);
            hits.push_back(q.path);
            auth.push_back(q.get_header_value("Authorization"));
            auto it = answers.find(q.path);
            // A path with no answer gets a 404 with a small JSON message, the same as a dropped
            // path.
            if (it == answers.end()) {
                r.status = 404;
                r.set_content("{\"message\":\"not here\"}", "application/json");
                return;
            }
            const Answer& a = it->second;
            r.status = a.status;
            for (const auto& [k, v] : a.headers) r.set_header(k, v);
            if (a.sealed)
                r.set_content(kx::seal_payload(a.body, key, "text/plain; charset=utf-8"),
                              kx::site::ENVELOPE_CONTENT_TYPE);
            else
                r.set_content(a.body, "application/octet-stream");
        });
        site.start();
        cfg.base_url = site.url("");
        while (!cfg.base_url.empty() && cfg.base_url.back() == '/')
            cfg.base_url = cfg.base_url.substr(0, cfg.base_url.size() - 1);
        // The configuration carries the key base64-encoded.
        cfg.payload_key = kx::b64encode(std::string(key.begin(), key.end()));
        cfg_path = base / "config.json";
    }
    void TearDown() override {
        // The server stops first so no handler runs while the network test hooks are reset and the
        // folders removed.
        site.stop();
        kx::net_testing::reset();
        AddonFolder::TearDown();
    }
    void serve(const std::string& path, Answer a) {
        std::lock_guard<std::mutex> g(mu);
        answers[path] = std::move(a);
    }
    void drop(const std::string& path) {
        std::lock_guard<std::mutex> g(mu);
        answers.erase(path);
    }
    // Returns a copy taken under the lock, so the caller can read it while requests keep arriving.
    std::vector<std::string> hit_paths() {
        std::lock_guard<std::mutex> g(mu);
        return hits;
    }
    std::string url(const std::string& path) const { return cfg.base_url + path; }

    kx::testing::LoopbackServer<> site;
    std::mutex mu;
    std::map<std::string, Answer> answers;
    std::vector<std::string> hits, auth;
    kx::PayloadKey key{};
    fs::path cfg_path;
};

}  // namespace kxtest
