#include "core/net/tls_roots.hpp"

namespace kx {

// OpenSSL's own default roots are the system's here.
void use_system_trust_roots(CURL*) {}

}  // namespace kx
