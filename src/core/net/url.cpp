/*
 * Parses URLs with libcurl into lower-cased scheme and host plus port, reduces an http or https
 * URL to its host with any non-default port, and tells loopback hosts apart; url_host_port builds
 * on url_parts, while is_loopback_host takes a bare host.
 */
#include "core/net/url.hpp"

#include <curl/curl.h>

#include "core/base/text.hpp"

namespace kx {

UrlParts url_parts(const std::string& url) {
    UrlParts p;
    CURLU* u = curl_url();
    if (!u) return p;
    // CURLU_NON_SUPPORT_SCHEME lets URLs of any scheme parse; p.ok stays false when parsing fails.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* v = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &v, 0) == CURLUE_OK) p.scheme = lower_ascii(v);
        curl_free(v);
        v = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &v, 0) == CURLUE_OK) p.host = lower_ascii(v);
        curl_free(v);
        v = nullptr;
        // CURLU_DEFAULT_PORT fills in the scheme's port when none is written, such as "443" for
        // https.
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

bool is_loopback_host(const std::string& host_in) {
    std::string host = lower_ascii(host_in);
    // Brackets are dropped so "[::1]" matches.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host == "::1") return true;
    // 127.a.b.c, each part a number below 256.
    if (!starts_with(host, "127.")) return false;
    int parts = 0;
    size_t i = 0;
    while (i <= host.size()) {
        size_t end = host.find('.', i);
        if (end == std::string::npos) end = host.size();
        const std::string part = host.substr(i, end - i);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return false;
        ++parts;
        i = end + 1;
    }
    return parts == 4;
}

}  // namespace kx
