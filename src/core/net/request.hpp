#pragma once
// The one request function through which every call to the site goes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/errors.hpp"
#include "core/base/report.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"

namespace kx {

// Request headers by name as given; names compare case-insensitively when
// applied over the standard ones.
using Headers = std::map<std::string, std::string>;

struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-cased names
    std::string body;                            // bytes
    // Header value by lower-case name, "" when absent.
    std::string header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Download progress: bytes received so far and the expected total (0 when unknown).
using ProgressFn = std::function<void(std::uint64_t received, std::uint64_t total)>;
// Receives a response body as it arrives.
using BodySink = std::function<void(const char* data, std::size_t len)>;

// A response body larger than this fails the request instead of filling memory.
inline constexpr std::uint64_t MAX_RESPONSE_BYTES = 512ull << 20;

// What each kind of answer may plausibly take, in bytes and in seconds (all
// attempts, redirects and pauses of one request together). A site that sends
// more, or drips for longer, is given up on with the usual sentences.
inline constexpr std::uint64_t API_BODY_LIMIT = 8ull << 20;      // API JSON, manifests
inline constexpr std::uint64_t ROSTER_BODY_LIMIT = 48ull << 20;  // the roster data file (up to ~20 MB)
inline constexpr std::uint64_t ARCHIVE_BODY_LIMIT = MAX_RESPONSE_BYTES;
inline constexpr double API_DEADLINE = 60;
inline constexpr double ROSTER_DEADLINE = 180;
inline constexpr double ARCHIVE_DEADLINE = 15 * 60;  // the most any archive is given
// An archive download gets this long to connect and receive the answer's
// head, and then as long as its announced size takes at this rate (a slow
// line's, far above the stall floor), up to ARCHIVE_DEADLINE.
inline constexpr double ARCHIVE_HEAD_DEADLINE = 60;
inline constexpr double ARCHIVE_MIN_RATE = 16 * 1024;  // bytes a second

// Redirects followed for one request, whoever follows them; one more ends
// the request with a CompanionError that says so.
inline constexpr int MAX_REDIRECTS = 10;

struct RequestOptions {
    std::optional<std::string> body;          // bytes to send
    Headers headers;                          // extra or overriding headers
    std::string etag;                         // If-None-Match
    const Settings* settings = nullptr;       // needed for the envelope key
    double timeout = 25;                      // seconds, per blocking step
    double deadline = API_DEADLINE;           // seconds for the whole request
    std::uint64_t max_body = API_BODY_LIMIT;  // bytes of the answer's body
    std::uint64_t low_speed_bytes = 128;      // below this many bytes a second
                                              // for `timeout` seconds: given up
    // When above 0: `deadline` only covers the wait for a 2xx answer's head;
    // the length it announces then adds one second per `deadline_rate`
    // bytes, up to `max_deadline` in all (the whole of it without a length).
    double deadline_rate = 0;
    double max_deadline = 0;
    ProgressFn progress;  // optional, for long downloads
    // Optional: a 2xx answer's body goes here piece by piece instead of into
    // Response::body (left empty), so a large download needs no memory of
    // its size; other answers are kept as usual. The size bound still
    // applies; an exception thrown here ends the request and is rethrown.
    BodySink sink;
    // Where the once-a-process warning goes when the bearer is about to
    // travel unencrypted to a host that is not this machine (see
    // warn_plain_http_session); without it nothing is said.
    const Reporter* report = nullptr;
};

// Every HTTP status is returned; only failures to reach the site, more than
// MAX_REDIRECTS redirects (and envelope key/open failures) throw
// CompanionError.
Response request(const std::string& method, const std::string& url, const std::string& token,
                 const RequestOptions& opts = {});

// User-facing sentence for an error answer of the site; `site` (the
// configured address or the request's URL) is named where the sentence
// points at the server.
std::string api_error_message(int status, const std::string& body, const std::string& site = {});
// The same, after a sentence that already names the status: the site's own
// message, or a sentence saying it sent none.
std::string site_reason(int status, const std::string& body, const std::string& site = {});

// The process-wide network lock, taken for each connection attempt from
// connecting until the response head has arrived; bodies are read outside it.
std::unique_lock<std::mutex> net_lock();

// The URL request() really uses: plain http:// becomes https:// unless the
// host part is localhost or 127.0.0.1 exactly, or contains ".test" or ":8000".
std::string upgrade_to_https(const std::string& url);

// Whether a redirect that request() follows itself may carry the bearer from
// `from` to `to`: the same host and port as `to` will really be sent to,
// that is after its HTTPS upgrade.
bool redirect_keeps_authorization(const std::string& from, const std::string& to);

// Whether request() sends `url` over plain HTTP (after its HTTPS upgrade) to
// a host that is neither loopback nor a ".test" name: anyone on the way can
// read and change what travels there (the address rules keep plain HTTP for
// any host on port 8000).
bool plain_http_remote(const std::string& url);

// Says once per process, through `report`, that the session goes to `url`'s
// site unencrypted, when plain_http_remote(url). True when it said so now.
bool warn_plain_http_session(const std::string& url, const Reporter& report);

// What a bare connection to a site shows, step by step: the name look-up,
// the connection, and for https the TLS handshake with the certificate
// checks request() makes. Nothing is sent; one attempt, no retries.
struct ConnectionProbe {
    bool resolved = false;
    bool connected = false;
    bool secured = false;     // https: handshake and certificate checks passed
    std::string ip, port;     // the address connected to, or tried
    double connect_ms = 0;    // from the start until connected
    double tls_ms = 0;        // the handshake
    std::string tls_version;  // "TLSv1.3"; "" when plain or not known
    std::string cert_until;   // the certificate's last day, "2027-03-01"; "" when not known
    std::string reason;       // how the failed step failed, as the system says it
};
ConnectionProbe probe_connection(const std::string& url, double deadline_seconds);

// Local development address: no TLS floor beyond the library default.
bool is_local_dev_host(const std::string& url);

// Connection failures (libcurl code, operating-system error number, the
// failure's text) that are worth another attempt.
bool is_retryable_urlerror(int curl_code, long os_errno, const std::string& reason);
// The sentence for a failed connection to `url`; a time-out names its site.
std::string connection_error_message(int curl_code, long os_errno, const std::string& reason,
                                     const std::string& url);

}  // namespace kx
