// Redirects: the client's own following for GET/HEAD and POST-to-GET, the
// request function's hops for PUT and POST 307/308, and the bearer that
// never travels to another host or port.
#include <gtest/gtest.h>

#include <atomic>

#include "core/base/json.hpp"
#include "core/net/envelope.hpp"
#include "core/net/request.hpp"
#include "core/net/testing.hpp"
#include "support/expect_error.hpp"
#include "support/loopback_server.hpp"

using namespace kx;
using kx::testing::error_of;
using kx::testing::LoopbackServer;

// Exercises the redirect handling of request() against two loopback servers, a (host a.test) and b
// (host b.test), by inspecting what the final echo handler received: method, path, body, content
// headers, the bearer and X-Custom. call() always sends bearer "secret" and X-Custom "kept" to
// server a. It turns any non-200 answer into a status/location object, so a test can tell a
// redirect that was returned from one that was followed. The fixture's hit counters are atomics
// because httplib runs handlers on its server threads. A table checks redirect_keeps_authorization
// directly, and the last test checks that an enveloped PUT body survives a 308 unchanged.
// TOO_MANY_REDIRECTS is the exact sentence error_of must return once the redirect limit is passed.
const std::string TOO_MANY_REDIRECTS =
    "The site redirected this request more than 10 times in a row; it was stopped. Check the site address.";

namespace {

// What the final handler received, as JSON.
void echo(const httplib::Request& q, httplib::Response& r) {
    json e = {
        {"method", q.method},
        {"path", q.path},
        {"body", q.body},
        {"content_type", q.has_header("Content-Type") ? q.get_header_value("Content-Type") : "<none>"},
        {"content_length", q.has_header("Content-Length") ? q.get_header_value("Content-Length") : "<none>"},
        {"auth", q.has_header("Authorization") ? q.get_header_value("Authorization") : "<none>"},
        {"custom", q.get_header_value("X-Custom")}};
    r.set_content(e.dump(), "application/json");
}

class Redirects : public ::testing::Test {
protected:
    void SetUp() override {
        // code and where are captured by value, because the returned handler is kept by the server
        // after SetUp returns.
        auto redirect_to = [](int code, std::string where) {
            return [code, where](const httplib::Request&, httplib::Response& r) {
                r.status = code;
                r.set_header("Location", where);
            };
        };
        // Registers every redirect code for GET, POST and PUT, all pointing at /final on the same
        // server.
        for (int code : {301, 302, 303, 307, 308}) {
            std::string p = "/r/" + std::to_string(code);
            a.srv.Get(p, redirect_to(code, "/final"));
            a.srv.Post(p, redirect_to(code, "/final"));
            a.srv.Put(p, redirect_to(code, "/final"));
        }
        // The Location has no leading slash, so it resolves against /dir/ and gives /dir/next?x=1.
        // echo reports q.path without the query, which is why the test expects "/dir/next".
        a.srv.Put("/dir/put308", redirect_to(308, "next?x=1"));
        // /final and /dir/next exist on both servers, so the echoed answer shows which server was
        // finally reached.
        for (auto* s : {&a.srv, &b.srv}) {
            s->Get("/final", echo);
            s->Post("/final", echo);
            s->Put("/final", echo);
            s->Get("/dir/next", echo);
            s->Put("/dir/next", echo);
        }
        // /chain/N always answers 307 to /chain/N+1 and never ends. chain_hits therefore shows
        // exactly where following stopped; for example, /chain/0 points to /chain/1.
        a.srv.Put(R"(/chain/(\d+))", [this](const httplib::Request& q, httplib::Response& r) {
            ++chain_hits;
            r.status = 307;
            r.set_header("Location", "/chain/" + std::to_string(std::stoi(q.matches[1]) + 1));
        });
        a.srv.Get("/loop", [this](const httplib::Request&, httplib::Response& r) {
            ++loop_hits;
            r.status = 302;
            r.set_header("Location", "/loop");
        });
        a.srv.Get("/no-location", [](const httplib::Request&, httplib::Response& r) { r.status = 302; });
        // Hosts are set before start. The routes that embed b.url or b.port are registered after
        // start, once the bound port is known.
        a.set_host("a.test");
        b.set_host("b.test");
        a.start();
        b.start();
        a.srv.Get("/away", redirect_to(302, b.url("/final")));
        a.srv.Put("/away", redirect_to(307, b.url("/final")));
        a.srv.Post("/away", redirect_to(308, b.url("/final")));
        // Same host name as server a but server b's port. This must count as a different origin,
        // so the bearer is dropped.
        a.srv.Get("/same-host-other-port",
                  redirect_to(302, "http://a.test:" + std::to_string(b.port()) + "/final"));
        // Maps a.test at b's port to loopback, so the other-port Location above really connects
        // and reaches b's echo.
        net_testing::map_host("a.test", b.port());
        a.srv.Get("/absolute-same", redirect_to(302, a.url("/final")));
        a.srv.Get("/leave-and-loop", redirect_to(302, b.url("/loop")));
        // b's own loop counts every request that arrived with an Authorization header. The test
        // expects zero.
        b.srv.Get("/loop", [this](const httplib::Request& q, httplib::Response& r) {
            if (q.has_header("Authorization")) ++bearer_seen_on_b;
            r.status = 302;
            r.set_header("Location", "/loop");
        });
    }
    void TearDown() override { net_testing::reset(); }

    json call(const std::string& method, const std::string& path, std::optional<std::string> body = {},
              Response* out = nullptr) {
        Response r =
            request(method, a.url(path), "secret", {.body = body, .headers = {{"X-Custom", "kept"}}});
        if (out) *out = r;
        // Non-200 answers become {status, location}, so a test can see an unfollowed redirect
        // without parsing a body.
        if (r.status != 200) return json{{"status", r.status}, {"location", r.header("location")}};
        return json::parse(r.body);
    }

    LoopbackServer<> a, b;
    std::atomic<int> chain_hits{0}, loop_hits{0}, bearer_seen_on_b{0};
};

}  // namespace

TEST_F(Redirects, FollowedTable) {
    struct Case {
        std::string method, path;
        std::optional<std::string> body;
        std::string final_method, final_body, final_ctype;
    };
    const std::string none = "<none>";
    const std::vector<Case> cases = {
        // GET follows all five codes.
        {"GET", "/r/301", {}, "GET", "", none},
        {"GET", "/r/302", {}, "GET", "", none},
        {"GET", "/r/303", {}, "GET", "", none},
        {"GET", "/r/307", {}, "GET", "", none},
        {"GET", "/r/308", {}, "GET", "", none},
        // POST 301/302/303 becomes a GET without body or content headers.
        {"POST", "/r/301", "payload", "GET", "", none},
        {"POST", "/r/302", "payload", "GET", "", none},
        {"POST", "/r/303", "payload", "GET", "", none},
        // POST 307/308 and every PUT redirect keep the method and the bytes.
        {"POST", "/r/307", "payload", "POST", "payload", "application/x-www-form-urlencoded"},
        {"POST", "/r/308", "payload", "POST", "payload", "application/x-www-form-urlencoded"},
        {"PUT", "/r/301", "payload", "PUT", "payload", "application/x-www-form-urlencoded"},
        {"PUT", "/r/303", "payload", "PUT", "payload", "application/x-www-form-urlencoded"},
        {"PUT", "/r/308", "payload", "PUT", "payload", "application/x-www-form-urlencoded"},
    };
    for (const auto& c : cases) {
        json got = call(c.method, c.path, c.body);
        SCOPED_TRACE(c.method + " " + c.path);
        ASSERT_TRUE(got.contains("method")) << got.dump();
        EXPECT_EQ(got["path"], "/final");
        EXPECT_EQ(got["method"], c.final_method);
        EXPECT_EQ(got["body"], c.final_body);
        EXPECT_EQ(got["content_type"], c.final_ctype);
        if (c.final_method == "GET") {
            // A POST turned into a GET may arrive with no Content-Length at all or with "0". Both
            // mean the body was dropped.
            EXPECT_TRUE(got["content_length"] == none || got["content_length"] == "0");
        }
        EXPECT_EQ(got["auth"], "Bearer secret");
        EXPECT_EQ(got["custom"], "kept");
    }
}

TEST_F(Redirects, Put308WithRelativeLocationResendsTheSameRequest) {
    // The body is built with an explicit length of 10. The echo must report Content-Length "10"
    // and the original Content-Type after the PUT hop.
    Response r = request("PUT", a.url("/dir/put308"), "secret",
                         {.body = std::string("{\"k\":\"v\"}\n", 10),
                          .headers = {{"Content-Type", "application/json"}, {"X-Custom", "kept"}}});
    ASSERT_EQ(r.status, 200);
    json got = json::parse(r.body);
    EXPECT_EQ(got["path"], "/dir/next");
    EXPECT_EQ(got["method"], "PUT");
    EXPECT_EQ(got["body"], "{\"k\":\"v\"}\n");
    EXPECT_EQ(got["content_type"], "application/json");
    EXPECT_EQ(got["content_length"], "10");
    EXPECT_EQ(got["auth"], "Bearer secret");
    EXPECT_EQ(got["custom"], "kept");
}

TEST_F(Redirects, TheSixthRedirectIsReturned) {
    Response r;
    // Worked example: requests hit /chain/0 through /chain/5, which is 6 hits. The answer from
    // /chain/5 (307 to /chain/6) is then returned to the caller unfollowed.
    json got = call("PUT", "/chain/0", std::string("x"), &r);
    EXPECT_EQ(r.status, 307);
    EXPECT_EQ(r.header("location"), "/chain/6");
    EXPECT_EQ(chain_hits.load(), 6);  // the first request and five re-sends
}

TEST_F(Redirects, EndlessRedirectsEndWithASentenceAfterTen) {
    // Ten followed in all, whoever follows them: the first request and ten more.
    EXPECT_EQ(error_of([&] { call("GET", "/loop"); }), TOO_MANY_REDIRECTS);
    // With ten redirects followed, /loop is hit 11 times: the first request plus ten follows. The
    // eleventh redirect then raises the error.
    EXPECT_EQ(loop_hits.load(), 11);
    // A POST turned into a GET by the first redirect counts on the same chain.
    a.srv.Post("/into-loop", [](const httplib::Request&, httplib::Response& r) {
        r.status = 303;
        r.set_header("Location", "/loop");
    });
    loop_hits = 0;
    EXPECT_EQ(error_of([&] { call("POST", "/into-loop", std::string("x")); }), TOO_MANY_REDIRECTS);
    // Here the first request goes to /into-loop and its 303 counts as the first of the ten
    // follows. That leaves ten hits on /loop before the same error.
    EXPECT_EQ(loop_hits.load(), 10);
}

TEST_F(Redirects, WithoutLocationTheAnswerIsReturned) {
    Response r;
    // A 302 without a Location header is handed back as it is, not followed and not turned into an
    // error.
    call("GET", "/no-location", {}, &r);
    EXPECT_EQ(r.status, 302);
}

TEST_F(Redirects, AuthorizationNeverGoesToAnotherHostOrPort) {
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/away"}, {"PUT", "/away"}, {"POST", "/away"}, {"GET", "/same-host-other-port"}}) {
        // GET cases send no body. PUT and POST send "b" so that the 307/308 hops keep their
        // method.
        json got = call(method, path, method == "GET" ? std::nullopt : std::optional<std::string>("b"));
        SCOPED_TRACE(method + " " + path);
        ASSERT_TRUE(got.contains("auth")) << got.dump();
        EXPECT_EQ(got["auth"], "<none>");
        EXPECT_EQ(got["custom"], "kept");
        EXPECT_EQ(got["method"], method);
    }
    // Also when the client's own redirects left the host and the request
    // function then follows on the other one.
    EXPECT_EQ(error_of([&] { call("GET", "/leave-and-loop"); }), TOO_MANY_REDIRECTS);
    EXPECT_EQ(bearer_seen_on_b.load(), 0);
    // An absolute Location on the same host and port keeps it.
    EXPECT_EQ(call("GET", "/absolute-same")["auth"], "Bearer secret");
}

// Whether the bearer goes on with a redirect the request function follows:
// the Location is judged as it will be sent, after its HTTPS upgrade.
TEST(RedirectAuthorization, SameHostAndPortAsTheLocationWillBeSent) {
    struct Case {
        const char* from;
        const char* to;
        bool keeps;
    };
    const Case cases[] = {
        {"https://korvane.example/a", "https://korvane.example/b", true},
        {"https://korvane.example/a", "http://korvane.example/b", true},      // upgraded: same place
        {"https://korvane.example/a", "http://korvane.example:80/b", false},  // upgraded, but to port 80
        {"https://korvane.example/a", "https://korvane.example:8443/b", false},
        {"https://korvane.example/a", "https://other.example/b", false},
        {"https://localhost/a", "http://localhost/b", false},  // stays plain HTTP
        {"http://127.0.0.1:8000/a", "http://127.0.0.1:8000/b", true},
        {"http://127.0.0.1:8000/a", "http://127.0.0.1:8001/b", false},
        {"http://127.0.0.1:8000/a", "http://localhost:8000/b", false},
    };
    // Each case compares the origin the request was sent to with the Location as it will be sent.
    // The comment on each case notes the upgrade or port that decides it.
    for (const Case& c : cases)
        EXPECT_EQ(redirect_keeps_authorization(c.from, c.to), c.keeps) << c.from << " -> " << c.to;
}

TEST(RedirectsEnvelope, SealedBodyIsResentAsSentNotSealedAgain) {
    LoopbackServer<> site;
    std::vector<std::string> bodies;
    std::mutex mu;
    Settings cfg;
    // The base64 text and the PayloadKey below hold the same 32 bytes, so the test can seal and
    // open with the client's key.
    cfg.payload_key = b64encode(std::string(32, '\x01'));
    PayloadKey key;
    key.fill(1);
    // Records the first body it receives, then sends a 308 to guild 2 with a relative Location.
    site.srv.Put("/api/v1/companion/guild/1/calendar", [&](const httplib::Request& q, httplib::Response& r) {
        std::lock_guard<std::mutex> g(mu);
        bodies.push_back(q.body);
        r.status = 308;
        r.set_header("Location", "/api/v1/companion/guild/2/calendar");
    });
    site.srv.Put("/api/v1/companion/guild/2/calendar", [&](const httplib::Request& q, httplib::Response& r) {
        std::lock_guard<std::mutex> g(mu);
        bodies.push_back(q.body);
        // Seals the Content-Type it received and sends it back as the answer. request opens this
        // with cfg, so r.body shows which Content-Type the resent PUT carried.
        r.set_content(seal_payload(std::string(q.get_header_value("Content-Type")), key), "application/json");
    });
    site.start();
    Response r = request(
        "PUT", site.url("/api/v1/companion/guild/1/calendar"), "t",
        {.body = "{\"events\":[]}", .headers = {{"Content-Type", "application/json"}}, .settings = &cfg});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "application/vnd.korvane.enc+json");
    ASSERT_EQ(bodies.size(), 2u);
    // Both servers saw identical sealed bytes: the hop resent the body without sealing it a second
    // time, and it still opens to the original JSON.
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_EQ(open_payload(json::parse(bodies[1]), key).first, "{\"events\":[]}");
    // No fixture is used here, so the seams are reset by hand.
    net_testing::reset();
}
