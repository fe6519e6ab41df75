// TLS: certificates verified always, a TLS 1.3 floor for real sites, the
// library default for local development hosts.
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <stdlib.h>

#include "core/net/request.hpp"
#include "core/net/testing.hpp"
#include "support/loopback_server.hpp"
#include "support/test_cert.hpp"

using namespace kx;
using kx::testing::LoopbackServer;

namespace {

// Runs request() against loopback httplib SSL servers using certificates generated per test,
// checking which handshakes succeed by host name and TLS version, and that TLS failures are never
// retried. outcome() flattens a call into "status body" or the CompanionError text, so success and
// refusal can be compared as strings. Tests map a public-looking name onto a loopback port with
// map_host, trust the generated certificate with add_ca_file, and count retries through
// set_sleep_hook. The fixture owns the temporary directory that holds the certificate files and
// resets net_testing after each test.
class Tls : public ::testing::Test {
protected:
    void TearDown() override { net_testing::reset(); }
    kx::testing::TempDir dir;
};

std::string outcome(const std::string& url) {
    try {
        Response r = request("GET", url, "", {.timeout = 5});
        return std::to_string(r.status) + " " + r.body;
    } catch (const CompanionError& e) {
        return e.what();
    }
}

}  // namespace

TEST_F(Tls, FloorAppliesToPublicNamesOnly) {
    auto cert = kx::testing::make_test_cert(dir.path(), {"public-site.example", "localhost"});
    LoopbackServer<httplib::SSLServer> tls12(cert.cert_path.c_str(), cert.key_path.c_str());
    LoopbackServer<httplib::SSLServer> modern(cert.cert_path.c_str(), cert.key_path.c_str());
    ASSERT_TRUE(tls12.srv.is_valid());
    // Caps this server at TLS 1.2. The modern server keeps the library default.
    SSL_CTX_set_max_proto_version(tls12.srv.ssl_context(), TLS1_2_VERSION);
    for (auto* s : {&tls12, &modern})
        s->srv.Get("/ok", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("fine", "text/plain");
        });
    int old_port = tls12.start(), new_port = modern.start();
    // The public name is mapped onto both ports, so the same name can reach either server and only
    // the protocol version differs.
    net_testing::map_host("public-site.example", old_port);
    net_testing::map_host("public-site.example", new_port);
    net_testing::add_ca_file(cert.cert_path);
    int retries = 0;
    // Counts calls to the sleep hook. A refusal that is retried would sleep first, so zero means
    // the refusal was final.
    net_testing::set_sleep_hook([&](double) { ++retries; });

    const std::string old_p = std::to_string(old_port), new_p = std::to_string(new_port);
    // The TLS 1.2 server is accepted under a loopback address and under localhost, both of which
    // are on the certificate.
    EXPECT_EQ(outcome("https://127.0.0.1:" + old_p + "/ok"), "200 fine");
    EXPECT_EQ(outcome("https://localhost:" + old_p + "/ok"), "200 fine");
    // The same TLS 1.2 server under a public name is refused, and not retried.
    std::string refused = outcome("https://public-site.example:" + old_p + "/ok");
    EXPECT_TRUE(refused.starts_with("Could not connect to the site (")) << refused;
    EXPECT_TRUE(refused.ends_with("). Check the site address and the network.")) << refused;
    EXPECT_EQ(retries, 0);
    // Under that name a server speaking TLS 1.3 is accepted: the floor, not
    // the name or the trust, made the difference.
    EXPECT_EQ(outcome("https://public-site.example:" + new_p + "/ok"), "200 fine");
}

TEST_F(Tls, CertificatesAreVerifiedAlsoForLocalHosts) {
    auto cert = kx::testing::make_test_cert(dir.path(), {"public-site.example"});
    LoopbackServer<httplib::SSLServer> site(cert.cert_path.c_str(), cert.key_path.c_str());
    site.srv.Get("/ok",
                 [](const httplib::Request&, httplib::Response& r) { r.set_content("fine", "text/plain"); });
    std::string port = std::to_string(site.start());
    // The certificate names only public-site.example, so a connection under this name cannot match
    // it.
    net_testing::map_host("wrong-name.example", std::stoi(port));
    int retries = 0;
    net_testing::set_sleep_hook([&](double) { ++retries; });

    // Untrusted: refused even on 127.0.0.1, with the library's reason.
    std::string untrusted = outcome("https://127.0.0.1:" + port + "/ok");
    EXPECT_TRUE(untrusted.starts_with("Could not connect to the site (")) << untrusted;
    EXPECT_NE(untrusted.find("certificate"), std::string::npos) << untrusted;

    // Trusted, but the name is not the certificate's.
    net_testing::add_ca_file(cert.cert_path);
    std::string mismatch = outcome("https://wrong-name.example:" + port + "/ok");
    EXPECT_TRUE(mismatch.starts_with("Could not connect to the site (")) << mismatch;
    // Neither the untrusted failure nor the name-mismatch failure triggered a retry.
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(outcome("https://127.0.0.1:" + port + "/ok"), "200 fine");
}

TEST_F(Tls, IPv6OnlyAddressFallsBackFromIPv4) {
    // Resolution asks for IPv4 first; an address with none still connects.
    auto cert = kx::testing::make_test_cert(dir.path(), {"localhost"}, {"::1"});
    LoopbackServer<httplib::SSLServer> site(cert.cert_path.c_str(), cert.key_path.c_str());
    site.srv.Get("/ok",
                 [](const httplib::Request&, httplib::Response& r) { r.set_content("six", "text/plain"); });
    int port = 0;
    try {
        // Binding to ::1 throws where no IPv6 loopback exists, and the test is then skipped
        // instead of failing.
        port = site.start(0, "::1");
    } catch (const std::exception&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    net_testing::add_ca_file(cert.cert_path);
    EXPECT_EQ(outcome("https://[::1]:" + std::to_string(port) + "/ok"), "200 six");
}
