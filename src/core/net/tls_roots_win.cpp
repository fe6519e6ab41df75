#include "core/net/tls_roots.hpp"

namespace kx {

// The system's trusted roots are those of the Windows certificate store.
void use_system_trust_roots(CURL* h) { curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, (long)CURLSSLOPT_NATIVE_CA); }

}  // namespace kx
