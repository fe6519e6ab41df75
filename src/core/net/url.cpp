#include "core/net/url.hpp"

#include <curl/curl.h>

#include "core/base/text.hpp"

namespace kx {

UrlParts url_parts(const std::string& url) {
    UrlParts p;
    CURLU* u = curl_url();
    if (!u) return p;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* v = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &v, 0) == CURLUE_OK) p.scheme = lower_ascii(v);
        curl_free(v);
        v = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &v, 0) == CURLUE_OK) p.host = lower_ascii(v);
        curl_free(v);
        v = nullptr;
        if (curl_url_get(u, CURLUPART_PORT, &v, CURLU_DEFAULT_PORT) == CURLUE_OK) p.port = v;
        curl_free(v);
        p.ok = true;
    }
    curl_url_cleanup(u);
    return p;
}

std::string url_host_port(const std::string& url) {
    UrlParts p = url_parts(trim(url));
    if (!p.ok || p.host.empty() || (p.scheme != "http" && p.scheme != "https")) return "";
    const char* dflt = p.scheme == "http" ? "80" : "443";
    return p.port.empty() || p.port == dflt ? p.host : p.host + ":" + p.port;
}

}  // namespace kx
