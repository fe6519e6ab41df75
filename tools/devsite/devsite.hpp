#pragma once
// Local stand-in for the site: a test and demo tool, never shipped.
//
// Each area adds its routes from its own file through a registrar, so the
// areas never edit each other's code:
//
//   static kx::devsite::Registrar reg("roster", [](kx::devsite::Site& s) {
//       s.srv.Get("/api/v1/...", [&s](const httplib::Request& q, httplib::Response& r) { ... });
//   });
#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kx::devsite {

struct Site {
    httplib::Server& srv;
    std::mutex mu;                                // guards the mutable demo state below
    std::map<std::string, std::string> switches;  // test switches, e.g. "manifest404" -> "1"
    std::string data_dir;                         // folder for built archives and state, may be empty
};

// Chaos mode (hostile_routes.cpp): true when the request handled on this
// thread is to lose its answer once handled (a roster PUT is then applied
// and the client never hears so). Taken once per request.
bool take_chaos_drop_after();
// Sends a status line and headers, then closes the connection: the answer
// is lost on the way.
void drop_answer(httplib::Response& r);

using RouteAdder = std::function<void(Site&)>;
std::vector<std::pair<std::string, RouteAdder>>& registry();

struct Registrar {
    Registrar(const std::string& area, RouteAdder add) { registry().emplace_back(area, std::move(add)); }
};

}  // namespace kx::devsite
