// The request function against in-process loopback servers: headers,
// statuses, envelopes, time-outs, the lock and the body bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "core/base/json.hpp"
#include "core/net/envelope.hpp"
#include "core/net/request.hpp"
#include "core/net/testing.hpp"
#include "i18n/i18n.hpp"
#include "support/expect_error.hpp"
#include "support/loopback_server.hpp"

using namespace kx;
using kx::testing::error_of;
using kx::testing::LoopbackServer;

namespace {

struct Seen {
    std::mutex mu;
    std::vector<httplib::Request> requests;
    void add(const httplib::Request& q) {
        std::lock_guard<std::mutex> g(mu);
        requests.push_back(q);
    }
    size_t count() {
        std::lock_guard<std::mutex> g(mu);
        return requests.size();
    }
    httplib::Request last() {
        std::lock_guard<std::mutex> g(mu);
        return requests.back();
    }
};

class RequestTest : public ::testing::Test {
protected:
    void TearDown() override { net_testing::reset(); }
    LoopbackServer<> site;
    Seen seen;
};

// The time-out sentence names the site that was tried: scheme, host, port.
std::string timeout_sentence(const std::string& site) {
    return "Connection to the site timed out. Check the address (" + site +
           "), the network, VPN or firewall, then try again.";
}

}  // namespace

TEST_F(RequestTest, StandardHeadersBearerAndEtag) {
    site.srv.Get("/h", [&](const httplib::Request& q, httplib::Response& r) {
        seen.add(q);
        r.set_header("X-Twice", "first");
        r.set_content("ok", "text/plain");
    });
    site.start();

    Response r = request("GET", site.url("/h"), "tok123", {.etag = "abc"});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok");
    EXPECT_EQ(r.header("x-twice"), "first");
    EXPECT_EQ(r.header("content-type"), "text/plain");
    auto q = seen.last();
    EXPECT_EQ(q.get_header_value("Accept"), "application/json, */*");
    EXPECT_EQ(q.get_header_value("User-Agent"), "korvane/2.5.25");
    EXPECT_EQ(q.get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(q.get_header_value("Authorization"), "Bearer tok123");
    EXPECT_EQ(q.get_header_value("If-None-Match"), "\"abc\"");

    // A quoted etag goes as it is; no token, no Authorization; the caller's
    // headers replace standard ones whatever their case.
    request("GET", site.url("/h"), "", {.headers = {{"accept", "text/plain, */*"}}, .etag = "\"q\""});
    q = seen.last();
    EXPECT_EQ(q.get_header_value("If-None-Match"), "\"q\"");
    EXPECT_FALSE(q.has_header("Authorization"));
    EXPECT_EQ(q.get_header_value_count("Accept"), 1u);
    EXPECT_EQ(q.get_header_value("Accept"), "text/plain, */*");
}

TEST_F(RequestTest, LineBreaksCannotSmuggleHeaders) {
    site.srv.Get("/h", [&](const httplib::Request& q, httplib::Response&) { seen.add(q); });
    site.start();
    EXPECT_EQ(error_of([&] { request("GET", site.url("/h"), "tok\r\nX-Evil: 1", {}); }),
              "Invalid request header: Authorization");
    EXPECT_EQ(error_of([&] {
                  request("GET", site.url("/h"), "", {.headers = {{"X-A", "v\nX-Evil: 1"}}});
              }),
              "Invalid request header: X-A");
    EXPECT_EQ(seen.count(), 0u);
}

TEST_F(RequestTest, ErrorStatusesAreReturnedNotRaised) {
    site.srv.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
        r.status = 404;
        r.set_content(R"({"message":"nope"})", "application/json");
    });
    site.srv.Get("/empty", [](const httplib::Request&, httplib::Response& r) { r.status = 503; });
    site.srv.Get("/cached", [](const httplib::Request&, httplib::Response& r) { r.status = 304; });
    site.start();

    Response r = request("GET", site.url("/missing"), "");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"message":"nope"})");
    EXPECT_EQ(request("GET", site.url("/empty"), "").status, 503);
    EXPECT_EQ(request("GET", site.url("/cached"), "").status, 304);
}

TEST_F(RequestTest, BodiesAreSentAsExactBytes) {
    site.srv.Put("/put", [&](const httplib::Request& q, httplib::Response& r) {
        seen.add(q);
        r.set_content(q.body, "application/octet-stream");
    });
    site.start();
    std::string bytes("a\0b\xff", 4);
    Response r = request("PUT", site.url("/put"), "", {.body = bytes, .headers = {{"Content-Type", "x/y"}}});
    EXPECT_EQ(r.body, bytes);
    EXPECT_EQ(seen.last().get_header_value("Content-Type"), "x/y");
}

// ------------------------------------------------------------ HTTPS upgrade

TEST(HttpsUpgrade, RequestRule) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://korvane.example/api", "https://korvane.example/api"},
        {"http://localhost/x", "http://localhost/x"},
        {"http://127.0.0.1/x", "http://127.0.0.1/x"},
        {"http://127.0.0.1:8000/x", "http://127.0.0.1:8000/x"},
        {"http://kx.test/x", "http://kx.test/x"},
        {"http://kx.test:5000/x", "http://kx.test:5000/x"},
        {"http://LOCALHOST/x", "http://LOCALHOST/x"},
        {"http://example.org:8000", "http://example.org:8000"},
        // Unlike the configured-address rule, a port other than 8000 is upgraded,
        // also on localhost and 127.0.0.1.
        {"http://localhost:5000/x", "https://localhost:5000/x"},
        {"http://127.0.0.1:5000/x", "https://127.0.0.1:5000/x"},
        {"https://korvane.example/x", "https://korvane.example/x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(upgrade_to_https(in), out) << in;
}

TEST(HttpsUpgrade, LocalDevelopmentHosts) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://localhost:5000/", true},       {"https://127.0.0.1:9443/", true},
        {"https://[::1]:9443/", true},           {"https://kx.test/", true},
        {"https://example.org:8000/", true},     {"https://korvane.example/", false},
        {"https://kx.test.example.org/", false},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(is_local_dev_host(url), want) << url;
}

// The address rules keep plain HTTP for any host on port 8000 (and any host
// part holding ".test" or ":8000"); only loopback and ".test" names are
// really this machine or a development setup.
TEST(HttpsUpgrade, PlainHttpToAnotherHost) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://guild.example:8000/api", true},
        {"http://GUILD.example:8000", true},
        {"http://kx:8000@guild.example:5000/x", true},  // the ":8000" is the user's password
        {"http://guild.tester.example/x", true},        // ".test" inside, not the name's end
        {"http://10.0.0.7:8000/", true},
        {"http://127.0.0.1:8000/x", false},
        {"http://127.0.0.2:8000/x", false},
        {"http://localhost/x", false},
        {"http://localhost:8000/x", false},
        {"http://[::1]:8000/x", false},
        {"http://kx.test:5000/x", false},
        {"http://kx:8000@127.0.0.1:5000/x", false},
        {"http://guild.example/x", false},  // upgraded: goes over HTTPS
        {"https://guild.example:8000/x", false},
        {"http://127.0.0.1.evil.example:8000/x", true},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(plain_http_remote(url), want) << url;
}

// The warning comes once per process, before the first request that carries
// the session unencrypted to another host, through the operation's
// Reporter (the window's log pane, the command line's output); requests to
// this machine or ".test" names, or without a session, say nothing.
TEST_F(RequestTest, TheSessionOverPlainHttpToAnotherHostIsWarnedOncePerProcess) {
    site.srv.Get("/x", [&](const httplib::Request& q, httplib::Response& r) {
        seen.add(q);
        r.set_content("ok", "text/plain");
    });
    const int port = site.start();
    const std::string warning =
        "Warning: the session with http://guild.example:8000 is sent unencrypted — anyone on the same "
        "network "
        "(a café’s Wi-Fi, say) can read it and act as you. Ask the site’s admins for an address that starts "
        "with https.";
    struct Row {
        std::vector<std::string> urls;  // requested in turn, all with a session unless the token is empty
        std::string token;
        int warnings;
    };
    const std::vector<Row> rows = {
        {{"http://guild.example:8000/x", "http://guild.example:8000/x", "http://guild.example:8000/x"},
         "sess",
         1},
        {{"http://127.0.0.1:8000/x", "http://localhost/x", site.url("/x")}, "sess", 0},
        {{"http://guild.example:8000/x"}, "", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.urls.front() + (r.token.empty() ? " without a session" : ""));
        net_testing::reset();
        net_testing::map_host("loopback.test", port);
        net_testing::route("guild.example", 8000, port);
        net_testing::route("127.0.0.1", 8000, port);
        net_testing::route("localhost", 80, port);
        std::vector<std::string> lines;
        const Reporter report([&](const std::string& l) { lines.push_back(l); });
        for (const auto& url : r.urls) {
            RequestOptions opts;
            opts.report = &report;
            EXPECT_EQ(request("GET", url, r.token, opts).status, 200) << url;
        }
        EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), r.warnings);
        EXPECT_EQ(lines.size(), size_t(r.warnings));
    }
    // A request without a session leaves the warning for the first one with it.
    std::vector<std::string> lines;
    const Reporter report([&](const std::string& l) { lines.push_back(l); });
    RequestOptions opts;
    opts.report = &report;
    request("GET", "http://guild.example:8000/x", "sess", opts);
    EXPECT_EQ(lines, std::vector<std::string>{warning});
}

TEST_F(RequestTest, PlainHttpToLocalPortIsUpgradedAndThereforeFails) {
    // localhost with a port other than 8000 goes over HTTPS: a plain server
    // there cannot complete the handshake.
    site.srv.Get("/x", [&](const httplib::Request& q, httplib::Response&) { seen.add(q); });
    int port = site.start();
    std::string err =
        error_of([&] { request("GET", "http://localhost:" + std::to_string(port) + "/x", ""); });
    EXPECT_TRUE(err.starts_with("Could not connect to the site (")) << err;
}

// ------------------------------------------------------------ retries

TEST_F(RequestTest, RefusedTwiceThenAcceptedSucceedsOnTheThirdAttempt) {
    int port = kx::testing::unused_port();
    site.srv.Get("/late",
                 [](const httplib::Request&, httplib::Response& r) { r.set_content("up", "text/plain"); });
    std::vector<double> sleeps;
    net_testing::set_sleep_hook([&](double s) {
        sleeps.push_back(s);
        if (sleeps.size() == 2) site.start(port);  // listening before the third attempt
    });
    net_testing::map_host("late.test", port);
    Response r = request("GET", "http://late.test:" + std::to_string(port) + "/late", "");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "up");
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_DOUBLE_EQ(sleeps[0], 0.7);
    EXPECT_DOUBLE_EQ(sleeps[1], 1.4);
}

TEST_F(RequestTest, RefusedEveryTimeGivesTheTimeoutSentenceAfterThreeAttempts) {
    int port = kx::testing::unused_port();
    int sleeps = 0;
    net_testing::set_sleep_hook([&](double) { ++sleeps; });
    net_testing::map_host("down.test", port);
    EXPECT_EQ(error_of([&] { request("GET", "http://down.test:" + std::to_string(port) + "/", ""); }),
              timeout_sentence("http://down.test:" + std::to_string(port)));
    EXPECT_EQ(sleeps, 2);
}

TEST(ConnectionErrors, RetryRulesAndSentences) {
    struct Case {
        int code;
        long os_errno;
        std::string reason;
        bool retry;
    };
    const std::vector<Case> cases = {
        {28, 0, "Operation timed out after 25000 milliseconds", true},
        {7, 111, "Failed to connect: Connection refused", true},
        {7, 113, "Failed to connect: No route to host", true},
        {7, 101, "Network is unreachable", true},
        {7, 10061, "WSAECONNREFUSED", true},
        {56, 104, "Recv failure: Connection reset by peer", true},
        {6, 0, "Could not resolve host: nowhere.invalid", true},
        {7, 13, "Permission denied", false},
        {60, 0, "SSL certificate problem: self-signed certificate", false},
        {35, 0, "OpenSSL/3.0: error:0A00042E:SSL routines::tlsv1 alert protocol version", false},
        {52, 0, "Empty reply from server", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_retryable_urlerror(c.code, c.os_errno, c.reason), c.retry) << c.reason;
        std::string msg = connection_error_message(c.code, c.os_errno, c.reason, "https://korvane.example/x");
        if (c.retry)
            EXPECT_EQ(msg, timeout_sentence("https://korvane.example")) << c.reason;
        else
            EXPECT_EQ(msg, "Could not connect to the site (" + c.reason +
                               "). Check the site address and the network.");
    }
    // A reason naming the Windows time-out code gets the time-out sentence.
    EXPECT_EQ(connection_error_message(0, 0, "[WinError 10060] something", "https://korvane.example/"),
              timeout_sentence("https://korvane.example"));
}

TEST(ConnectionErrors, TheTimeOutNamesTheSiteThatWasTried) {
    // The configured site, not the default one; never the path, which may
    // hold the legacy token, nor credentials in the address.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://guild.example.net/api/v1/companion/me", "https://guild.example.net"},
        {"http://127.0.0.1:8000/api/v1/kx/roster/SECRET-TOKEN?format=lua", "http://127.0.0.1:8000"},
        {"https://user:pw@Guild.Example.NET:8443/x", "https://guild.example.net:8443"},
        {"http://[::1]:9000/", "http://[::1]:9000"},
    };
    for (const auto& [url, site] : cases) {
        const std::string msg = connection_error_message(28, 0, "timed out", url);
        EXPECT_EQ(msg, timeout_sentence(site)) << url;
        EXPECT_EQ(msg.find("korvane.example"), std::string::npos) << msg;
    }
    // No address to name: the sentence without one.
    EXPECT_EQ(
        connection_error_message(28, 0, "timed out", "not a url"),
        "Connection to the site timed out. Check the address, the network, VPN or firewall, then try again.");
}

// ------------------------------------------------------------ time-outs, lock, bound

TEST_F(RequestTest, TimeOutIsPerStepNotForTheWholeTransfer) {
    // 6 chunks 300 ms apart: longer than the 1 s time-out in total, but
    // never silent for a whole second.
    site.srv.Get("/trickle", [](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 6; ++i) {
                sink.write("x", 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            sink.done();
            return true;
        });
    });
    site.srv.Get("/stall", [](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            sink.write("x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(3500));
            sink.done();
            return true;
        });
    });
    site.start();
    int sleeps = 0;
    net_testing::set_sleep_hook([&](double) { ++sleeps; });
    // The speed floor is lowered to one byte a second: this checks the silence rule alone.
    EXPECT_EQ(request("GET", site.url("/trickle"), "", {.timeout = 1, .low_speed_bytes = 1}).body, "xxxxxx");
    // Silence after the head: a time-out, not retried (the request was delivered).
    EXPECT_EQ(error_of([&] { request("GET", site.url("/stall"), "", {.timeout = 1}); }),
              timeout_sentence(site.url("")));
    EXPECT_EQ(sleeps, 0);
}

TEST_F(RequestTest, TwoBodiesDownloadAtTheSameTime) {
    // Each body waits (bounded) until both heads have been delivered: that
    // only happens when the lock is released at the head, not at the end.
    std::mutex mu;
    std::condition_variable cv;
    int heads = 0;
    site.srv.Get("/both", [&](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            sink.write("a", 1);
            std::unique_lock<std::mutex> l(mu);
            ++heads;
            cv.notify_all();
            bool together = cv.wait_for(l, std::chrono::seconds(5), [&] { return heads >= 2; });
            l.unlock();
            sink.write(together ? "T" : "F", 1);
            sink.done();
            return true;
        });
    });
    site.start();
    std::string a, b;
    std::thread t([&] {
        try {
            a = request("GET", site.url("/both"), "", {.timeout = 10}).body;
        } catch (const std::exception& e) {
            a = e.what();
        }
    });
    try {
        b = request("GET", site.url("/both"), "", {.timeout = 10}).body;
    } catch (const std::exception& e) {
        b = e.what();
    }
    t.join();
    EXPECT_EQ(a, "aT");
    EXPECT_EQ(b, "aT");
}

TEST_F(RequestTest, ProgressAndTheBodyBound) {
    // Static: a server thread may still be writing it when the test ends.
    static const std::string big(200000, 'z');
    site.srv.Get("/big", [&](const httplib::Request&, httplib::Response& r) {
        r.set_content(big, "application/octet-stream");
    });
    site.start();
    std::uint64_t last_received = 0, last_total = 0;
    int calls = 0;
    Response r =
        request("GET", site.url("/big"), "", {.progress = [&](std::uint64_t got, std::uint64_t total) {
                    EXPECT_GE(got, last_received);
                    last_received = got;
                    last_total = total;
                    ++calls;
                }});
    EXPECT_EQ(r.body.size(), big.size());
    EXPECT_GE(calls, 1);
    EXPECT_EQ(last_received, big.size());
    EXPECT_EQ(last_total, big.size());

    // Announced too large, or found too large while arriving (no length).
    site.srv.Get("/big-chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 20; ++i)
                if (!sink.write(big.data(), 10000)) return false;
            sink.done();
            return true;
        });
    });
    net_testing::set_body_limit(100000);
    for (const char* path : {"/big", "/big-chunked"}) {
        std::string err = error_of([&] { request("GET", site.url(path), ""); });
        EXPECT_TRUE(err.starts_with("The site’s answer is too large")) << path << ": " << err;
    }
}

TEST_F(RequestTest, SinkTakesSuccessfulBodiesOnly) {
    // Static: the endless answer is still being written when the test ends.
    static const std::string big(300000, 'b');
    site.srv.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/zip");
    });
    site.srv.Get("/gone", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    site.srv.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/zip", [&](size_t, httplib::DataSink& sink) {
            return sink.write(big.data(), 10000);  // never done
        });
    });
    site.start();
    std::string got;
    size_t pieces = 0;
    BodySink collect = [&](const char* d, std::size_t n) {
        got.append(d, n);
        ++pieces;
    };
    Response r = request("GET", site.url("/file"), "", {.sink = collect});
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(got, big);
    EXPECT_GT(pieces, 1u) << "the body arrives in pieces, not at the end";

    // An error page is the caller's to read: it stays in the response.
    got.clear();
    r = request("GET", site.url("/gone"), "", {.sink = collect});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "not here");
    EXPECT_TRUE(got.empty());

    // The sink's own failure ends the transfer and comes back as it was.
    EXPECT_EQ(error_of([&] {
                  request("GET", site.url("/file"), "",
                          {.sink = [](const char*, std::size_t) { throw CompanionError("disk full"); }});
              }),
              "disk full");

    // A streamed body that never ends is still bounded.
    net_testing::set_body_limit(100000);
    got.clear();
    std::string err = error_of([&] { request("GET", site.url("/endless"), "", {.sink = collect}); });
    EXPECT_TRUE(err.starts_with("The site’s answer is too large")) << err;
    EXPECT_LE(got.size(), 100000u);
}

// ------------------------------------------------------------ hostile sites

namespace {

// Writes `chunk` every `pause` until the client goes away (bounded, so a
// test that fails never leaves the server writing for long).
httplib::Server::Handler endless(std::string chunk, std::chrono::milliseconds pause, int at_most = 20000) {
    return [=](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("application/json", [=](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < at_most; ++i) {
                if (!sink.write(chunk.data(), chunk.size())) return false;
                if (pause.count()) std::this_thread::sleep_for(pause);
            }
            sink.done();
            return true;
        });
    };
}

}  // namespace

TEST_F(RequestTest, HostileAnswersEndWithTheirSentence) {
    using std::chrono::milliseconds;
    // A few bytes a second: too slow for the speed floor, and, with the floor
    // lowered, still ended by the whole request's deadline.
    site.srv.Get("/drip", endless("x", milliseconds(150), 400));
    // An endless body, with no length announced.
    site.srv.Get("/endless", endless(std::string(64 << 10, '['), milliseconds(0)));
    // A length far beyond the bound: refused at the head, nothing read.
    site.srv.Get("/huge", [](const httplib::Request&, httplib::Response& r) {
        r.set_content_provider(std::size_t(1) << 40, "application/json",
                               [](size_t, size_t, httplib::DataSink& sink) { return sink.write("{", 1); });
    });
    // Announces more than it sends, then stops talking.
    site.srv.Get("/short", [](const httplib::Request&, httplib::Response& r) {
        r.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("{\"a\":", 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            return false;
        });
    });
    site.start();
    int sleeps = 0;
    net_testing::set_sleep_hook([&](double) { ++sleeps; });
    const std::string too_big = "The site’s answer is too large (over 1 MiB); the download was stopped.";
    struct Case {
        const char* path;
        RequestOptions opts;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"/drip", {.timeout = 1, .deadline = 30}, timeout_sentence(site.url(""))},
        {"/drip", {.timeout = 30, .deadline = 1.5, .low_speed_bytes = 1}, timeout_sentence(site.url(""))},
        {"/endless", {.timeout = 5, .deadline = 30, .max_body = 1 << 20}, too_big},
        {"/huge", {.timeout = 5, .deadline = 30, .max_body = 1 << 20}, too_big},
        {"/short", {.timeout = 1, .deadline = 30}, timeout_sentence(site.url(""))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { request("GET", site.url(c.path), "", c.opts); }), c.want) << c.path;
    // Each was delivered, so none was tried again.
    EXPECT_EQ(sleeps, 0);
}

TEST_F(RequestTest, ADownloadsDeadlineGrowsWithTheLengthItAnnounces) {
    using std::chrono::milliseconds;
    // `length` bytes announced, sent `piece` bytes at a time, `pause` apart.
    auto paced = [](size_t length, size_t piece, milliseconds pause) {
        return [=](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(length, "application/octet-stream",
                                   [=](size_t offset, size_t, httplib::DataSink& sink) {
                                       std::this_thread::sleep_for(pause);
                                       std::string bytes(std::min(piece, length - offset), 'z');
                                       return sink.write(bytes.data(), bytes.size());
                                   });
        };
    };
    site.srv.Get("/small", paced(4000, 500, milliseconds(200)));     // all of it after ~1.6 s
    site.srv.Get("/large", paced(1 << 20, 500, milliseconds(200)));  // would take ~7 minutes
    site.srv.Get("/stalled", [](const httplib::Request&, httplib::Response& r) {
        std::this_thread::sleep_for(milliseconds(3000));
        r.set_content("late", "text/plain");
    });
    site.start();
    net_testing::set_sleep_hook([](double) {});
    // 1 s for the head, then 1 s per 1000 announced bytes, 4 s at most; the
    // speed floor is out of the way.
    const RequestOptions opts{
        .timeout = 30, .deadline = 1, .low_speed_bytes = 1, .deadline_rate = 1000, .max_deadline = 4};
    Response small = request("GET", site.url("/small"), "", opts);
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(small.body.size(), 4000u);
    EXPECT_EQ(error_of([&] { request("GET", site.url("/large"), "", opts); }),
              timeout_sentence(site.url("")));
    EXPECT_EQ(error_of([&] { request("GET", site.url("/stalled"), "", opts); }),
              timeout_sentence(site.url("")));
}

TEST_F(RequestTest, EndlessRedirectsAndErrorsAreBoundedInCount) {
    std::atomic<int> loops{0}, failures{0};
    site.srv.Get("/loop", [&](const httplib::Request&, httplib::Response& r) {
        ++loops;
        r.status = 302;
        r.set_header("Location", "/loop");
    });
    site.srv.Get("/fail", [&](const httplib::Request&, httplib::Response& r) {
        ++failures;
        r.status = 500;
        r.set_content("{\"message\":\"down\"}", "application/json");
    });
    site.start();
    EXPECT_NE(error_of([&] {
                  request("GET", site.url("/loop"), "", {.timeout = 5});
              }).find("redirected this request more than 10 times"),
              std::string::npos);
    EXPECT_GT(loops.load(), 1);
    EXPECT_LE(loops.load(), 11);  // the first request and ten redirects, in all
    Response fail = request("GET", site.url("/fail"), "", {.timeout = 5});
    EXPECT_EQ(fail.status, 500);
    EXPECT_EQ(failures.load(), 1);  // an answer is not retried
}

TEST(RequestBounds, EachKindHasItsOwnAndApiAnswersAreTheSmallest) {
    RequestOptions api;
    EXPECT_EQ(api.max_body, API_BODY_LIMIT);
    EXPECT_EQ(api.deadline, API_DEADLINE);
    EXPECT_LT(API_BODY_LIMIT, ROSTER_BODY_LIMIT);
    EXPECT_LT(ROSTER_BODY_LIMIT, ARCHIVE_BODY_LIMIT);
    EXPECT_LE(ARCHIVE_BODY_LIMIT, MAX_RESPONSE_BYTES);
    EXPECT_LT(API_DEADLINE, ROSTER_DEADLINE);
    EXPECT_LT(ROSTER_DEADLINE, ARCHIVE_DEADLINE);
    // The roster data file reaches about 20 MB.
    EXPECT_GE(ROSTER_BODY_LIMIT, 20u << 20);
}

// ------------------------------------------------------------ envelope in use

class EnvelopeRequestTest : public RequestTest {
protected:
    Settings cfg = with_payload_key(b64encode(std::string(32, '\x07')));
    static Settings with_payload_key(const std::string& key) {
        Settings s;
        s.payload_key = key;
        return s;
    }
    PayloadKey key() {
        PayloadKey k;
        k.fill(7);
        return k;
    }
};

TEST_F(EnvelopeRequestTest, BodiesAreSealedAndAnswersOpenedWhateverTheirStatus) {
    site.srv.Post("/api/v1/companion/bnet/sync", [&](const httplib::Request& q, httplib::Response& r) {
        seen.add(q);
        auto [plain, cty] = open_payload(json::parse(q.body), key());
        r.status = plain == "{}" ? 409 : 400;
        r.set_content(seal_payload(R"({"needs_link":true})", key(), std::string("application/json")),
                      "application/vnd.korvane.enc+json");
    });
    site.start();
    Response r = request("POST", site.url("/api/v1/companion/bnet/sync"), "t",
                         {.body = "{}", .headers = {{"Content-Type", "application/json"}}, .settings = &cfg});
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, R"({"needs_link":true})");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(seen.last().get_header_value("Content-Type"), "application/vnd.korvane.enc+json");
    EXPECT_EQ(json::parse(seen.last().body)["cty"], "application/json");
}

TEST_F(EnvelopeRequestTest, NoKeyMeansNothingIsSent) {
    site.srv.Get("/api/v1/companion/me", [&](const httplib::Request& q, httplib::Response&) { seen.add(q); });
    site.srv.Post("/api/v1/companion/login", [&](const httplib::Request& q, httplib::Response& r) {
        seen.add(q);
        r.set_content(q.body, "application/json");
    });
    site.start();
    const Settings empty;
    EXPECT_EQ(error_of([&] { request("GET", site.url("/api/v1/companion/me"), "t", {.settings = &empty}); }),
              "Aggiorna Korvane a 2.5.2 e rifai il login.");
    EXPECT_EQ(seen.count(), 0u);
    // Login needs no key and travels in the clear.
    Response r =
        request("POST", site.url("/api/v1/companion/login"), "", {.body = R"({"a": 1})", .settings = &empty});
    EXPECT_EQ(r.body, R"({"a": 1})");
}

TEST_F(EnvelopeRequestTest, AnswersThatAreNotEnvelopes) {
    site.srv.Get("/api/v1/companion/me", [&](const httplib::Request& q, httplib::Response& r) {
        std::string mode = q.get_param_value("m");
        if (mode == "claims")
            r.set_content("this is not json", "application/vnd.korvane.enc+json");
        else if (mode == "array")
            r.set_content("[1,2]", "application/vnd.korvane.enc+json");
        else if (mode == "plain")
            r.set_content(R"({"message":"Unauthenticated."})", "application/json"), r.status = 401;
        else if (mode == "nocty") {
            json e = json::parse(seal_payload("lua text", key()));
            e["cty"] = "";
            r.set_content(e.dump(), "application/vnd.korvane.enc+json");
        } else
            r.set_content("<!DOCTYPE html><p>down</p>", "text/html"), r.status = 502;
    });
    site.start();
    auto get = [&](const std::string& m) {
        return request("GET", site.url("/api/v1/companion/me?m=" + m), "t", {.settings = &cfg});
    };
    EXPECT_EQ(error_of([&] { get("claims"); }), "Payload cifrato non valido.");
    EXPECT_EQ(error_of([&] { get("array"); }), "Payload cifrato non valido.");
    Response plain = get("plain");
    EXPECT_EQ(plain.status, 401);
    EXPECT_EQ(plain.body, R"({"message":"Unauthenticated."})");
    Response nocty = get("nocty");
    EXPECT_EQ(nocty.body, "lua text");
    EXPECT_EQ(nocty.header("content-type"), "application/vnd.korvane.enc+json");
    EXPECT_EQ(get("html").status, 502);
}

// ------------------------------------------------------------ error sentences

TEST(ApiErrorMessage, Sentences) {
    const std::string html_500 =
        "The server answered with a web page (HTTP 500) instead of data. Usually the site does not offer "
        "Korvane’s API yet, or the site address is wrong.";
    const std::string not_found =
        "Korvane’s API was not found on this server (404): the site does not offer it yet "
        "(/api/v1/companion/*).";
    struct Case {
        int status;
        std::string body, want;
    };
    const std::vector<Case> cases = {
        {422,
         R"({"message":"The given data was invalid.","errors":{"email":["First.","Second."],"password":["P"]}})",
         "First."},
        {422, R"({"message":"m","errors":{"email":"plain text"}})", "plain text"},
        {422, R"({"message":"m","errors":{"email":[]}})", "m"},
        {422, R"({"message":"","error":"from error"})", "from error"},
        {404, R"({"message":"whatever it says"})", not_found},
        {500, R"({"message":"Route api/v1/x could not be found."})", not_found},
        {429, "<html><body>slow down</body></html>",
         "The site received too many requests. Try again in a minute."},
        {429, R"({"message":"Too Many Attempts."})", "Too Many Attempts."},
        {500, "  \n<!DOCTYPE html><html></html>", html_500},
        {500, "<!doctype html>", "<!doctype html>"},
        {502, "", "The site answered HTTP 502 without a message."},
        {502, "   \n ", "The site answered HTTP 502 without a message."},
        {400, "line one\nline two\n", "line one line two"},
        {400, "[\"not an object\"]", "[\"not an object\"]"},
        {400, R"({"other":1})", R"({"other":1})"},
        {400, std::string(200, 'a'), std::string(180, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(api_error_message(c.status, c.body), c.want) << c.body;
    // After a sentence that names the status already: the site's message,
    // or that it gave none.
    EXPECT_EQ(site_reason(401, R"({"message":"Unauthenticated."})"), "Unauthenticated.");
    EXPECT_EQ(site_reason(500, ""), "the site gave no reason.");
    EXPECT_EQ(site_reason(500, "  <!DOCTYPE html>"), html_500);
    // The cut counts characters, not bytes, and bad bytes are replaced.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\xc3\xa8";
    std::string want;
    for (int i = 0; i < 180; ++i) want += "\xc3\xa8";
    EXPECT_EQ(api_error_message(400, accented), want);
    EXPECT_EQ(api_error_message(400, "bad \xff byte"), "bad \xef\xbf\xbd byte");
}

TEST(ApiErrorMessage, NotFoundNamesTheConfiguredSite) {
    // The site the user configured (scheme, host, port; no path, no
    // credentials), never the built-in address.
    for (const auto& [site, named] : std::vector<std::pair<std::string, std::string>>{
             {"https://guild.example.net", "https://guild.example.net"},
             {"http://kx:8000@127.0.0.1:9000/api/v1/companion/me", "http://127.0.0.1:9000"}}) {
        const std::string msg = api_error_message(404, R"({"message":"x"})", site);
        EXPECT_EQ(msg, "Korvane’s API was not found on this server (404): " + named +
                           " does not offer it yet (/api/v1/companion/*).");
        EXPECT_EQ(msg.find("korvane.example"), std::string::npos) << msg;
    }
}

TEST(ApiErrorMessage, SentencesFollowTheChosenLanguage) {
    // One sentence per family in Italian: the placeholder filled, no English left.
    struct Case {
        std::string got, want;
    };
    i18n::set_language("it");
    const std::vector<Case> cases = {
        {api_error_message(500, "<html></html>"),
         "Il server ha risposto con una pagina web (HTTP 500) invece che con dei dati. Di solito il sito non "
         "offre ancora l’API di Korvane, oppure l’indirizzo del sito è sbagliato."},
        {api_error_message(429, ""), "Il sito ha ricevuto troppe richieste. Riprova tra un minuto."},
        {connection_error_message(28, 0, "timed out", "https://guild.example.net/x"),
         "Tempo scaduto per la connessione al sito. Controlla l’indirizzo (https://guild.example.net), la "
         "rete, la VPN o il firewall, poi riprova."},
        {connection_error_message(60, 0, "SSL", "https://guild.example.net/x"),
         "Connessione al sito non riuscita (SSL). Controlla l’indirizzo del sito e la rete."},
    };
    i18n::set_language("en");
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}
