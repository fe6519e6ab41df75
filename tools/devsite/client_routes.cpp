// The desktop client's release on the stand-in site: the manifest's
// `client` block and the executable and installer downloads.
//
// Test switches:
//   client_version=TEXT  published client version (default: the client's
//                        own, so no update is offered)
//   client_no_setup=1    no installer published
//   client_small=1       the executable is one byte short of the minimum
//   client_bad_digest=1  the published digests do not match the files
//   client_no_digest=1   no digests published
//
// The files are made-up bytes (no program): enough for download, size and
// digest checks, never meant to run.
#include "core/roster/canonical.hpp"

#include <string>

#include "addon_routes.hpp"
#include "core/base/json.hpp"
#include "core/net/request.hpp"
#include "demo.hpp"
#include "devsite.hpp"

namespace kx::devsite {
namespace {

std::string made_up_file(const std::string& tag, size_t size) {
    std::string out = "MZ";  // looks like the start of a Windows program
    out += "Korvane stand-in " + tag + "\n";
    uint32_t x = 2463534242u;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.push_back(static_cast<char>(x & 0xff));
    }
    out.resize(size);
    return out;
}

std::string exe_bytes(Site& site) {
    return made_up_file("client", demo::switch_on(site, "client_small") ? 63999 : 96000);
}
std::string setup_bytes() { return made_up_file("installer", 128000); }

void add_client_block(Site& site, json& manifest) {
    std::string version = demo::switch_value(site, "client_version");
    json client = {{"name", "Korvane"},
                   {"version", version.empty() ? std::string(CLIENT_VERSION) : version},
                   {"exe", "/downloads/Korvane.exe"}};
    if (!demo::switch_on(site, "client_no_setup")) client["setup"] = "/downloads/Korvane-Setup.exe";
    if (!demo::switch_on(site, "client_no_digest")) {
        bool bad = demo::switch_on(site, "client_bad_digest");
        client["sha256"] = bad ? std::string(64, '0') : sha256_hex(exe_bytes(site));
        if (client.contains("setup"))
            client["setup_sha256"] = bad ? std::string(64, '0') : sha256_hex(setup_bytes());
    }
    manifest["client"] = client;
}

void add_client_routes(Site& site) {
    manifest_extenders().push_back(add_client_block);
    site.srv.Get("/downloads/Korvane.exe", [&site](const httplib::Request&, httplib::Response& r) {
        r.set_content(exe_bytes(site), "application/octet-stream");
    });
    site.srv.Get("/downloads/Korvane-Setup.exe", [&site](const httplib::Request&, httplib::Response& r) {
        if (demo::switch_on(site, "client_no_setup")) {
            demo::reply_json(r, 404, {{"message", "Not Found"}});
            return;
        }
        r.set_content(setup_bytes(), "application/octet-stream");
    });
}

Registrar reg("client", add_client_routes);

}  // namespace
}  // namespace kx::devsite
