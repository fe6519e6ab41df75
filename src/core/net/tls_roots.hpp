#pragma once
// The system's trusted roots for an HTTPS transfer (tls_roots_posix.cpp or
// tls_roots_win.cpp).
#include <curl/curl.h>

namespace kx {

void use_system_trust_roots(CURL* h);

}  // namespace kx
