#pragma once
// Test-only controls of the request transport. The shipped program never
// calls these; tests use them to reach their own loopback servers.
#include <cstdint>
#include <functional>
#include <string>

namespace kx::net_testing {

// Trust this PEM certificate file in addition to the system's roots.
void add_ca_file(const std::string& pem_path);
// Resolve host:port to 127.0.0.1 without asking the name service.
void map_host(const std::string& host, int port);
// Connect to 127.0.0.1:local_port whenever host:port is asked for, so a
// test can use an address such as http://guild.example:8000 as it is.
void route(const std::string& host, int port, int local_port);
// Called instead of sleeping between connection attempts (seconds).
void set_sleep_hook(std::function<void(double seconds)> hook);
// Lower the response-body bound.
void set_body_limit(std::uint64_t bytes);
// Shorten every request's deadline to at most `seconds` (never lengthens
// one; 0 removes the cap), so a site that never finishes is given up on
// within a test's patience.
void set_deadline_cap(double seconds);
// Back to the shipped behaviour (the plain HTTP warning may come again).
void reset();

}  // namespace kx::net_testing
