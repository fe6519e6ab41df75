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
//   client_release=DIR   a real release instead: DIR/client.json is the
//                        manifest's `client` block as a guild publishes it,
//                        and the installer it names lies beside it
//   client_tampered=1    with client_release: the installer is served with
//                        its last byte changed (the published digest kept)
//
// Otherwise the files are made-up bytes (no program): enough for download,
// size and digest checks, never meant to run.
#include "core/base/version.hpp"
#include "core/roster/canonical.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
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

std::filesystem::path release_dir(Site& site) { return demo::switch_value(site, "client_release"); }

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

json release_block(Site& site) {
    try {
        return json::parse(read_all(release_dir(site) / "client.json"));
    } catch (const std::exception&) {
        return json::object();
    }
}

void add_client_block(Site& site, json& manifest) {
    if (!release_dir(site).empty()) {
        manifest["client"] = release_block(site);
        return;
    }
    std::string version = demo::switch_value(site, "client_version");
    json client = {{"name", "Korvane"},
                   {"version", version.empty() ? std::string(client_version()) : version},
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
    // A real release's installer, by the name its block gives it.
    site.srv.Get(R"(/downloads/(Korvane-Setup-[0-9A-Za-z._-]+\.exe))",
                 [&site](const httplib::Request& req, httplib::Response& r) {
                     const std::string name = req.matches[1];
                     const std::filesystem::path file = release_dir(site) / name;
                     std::string setup = release_dir(site).empty() ? std::string() : read_all(file);
                     if (setup.empty()) {
                         demo::reply_json(r, 404, {{"message", "Not Found"}});
                         return;
                     }
                     if (demo::switch_on(site, "client_tampered")) setup.back() ^= 0x5a;
                     r.set_content(setup, "application/octet-stream");
                 });
}

Registrar reg("client", add_client_routes);

}  // namespace
}  // namespace kx::devsite
