#pragma once
// Reading addresses the way libcurl will use them.
#include <string>

namespace kx {

struct UrlParts {
    bool ok = false;
    std::string scheme, host, port;  // scheme and host lower-cased; port filled in when default
};

UrlParts url_parts(const std::string& url);

// host[:port] of an http(s) address, lower-cased, the scheme's default port
// left out; "" when it is not an absolute http(s) address.
std::string url_host_port(const std::string& url);

// A host name (as url_parts gives it) that can only mean this machine:
// localhost, 127.0.0.0/8, ::1.
bool is_loopback_host(const std::string& host);

}  // namespace kx
