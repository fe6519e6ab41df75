/*
 * Sends HTTP requests through libcurl under one process-wide lock, with deadlines, size limits,
 * retries, redirect following, and the payload envelope sealed before sending and opened on the
 * answer. request builds one Bounds for the whole call and hands it to request_hop, which builds
 * headers, seals the body when the URL needs an envelope, follows redirects through open_following
 * and a further hop of its own, and opens an enveloped answer. Each attempt goes through _urlopen
 * and perform_once, whose header and body callbacks fill an Attempt and release the net lock once
 * the answer's head has arrived. probe_connection checks reachability and TLS on its own, and the
 * error helpers turn curl failures and site answers into user messages. Test settings in the seam
 * are read under their own mutex by every request and probe.
 */
#include "core/net/request.hpp"
#include "core/base/version.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/site_values.hpp"
#include "core/net/envelope.hpp"
#include "core/net/testing.hpp"
#include "core/net/tls_roots.hpp"
#include "core/net/url.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace {
// Serializes network work across the process: an attempt holds it from before connecting until its
// answer's head arrives, and probe_connection holds it for its whole connect.
std::mutex net_mutex;
}  // namespace

// The returned lock owns the mutex and can be moved into an Attempt, so a libcurl callback can
// release it.
std::unique_lock<std::mutex> net_lock() { return std::unique_lock<std::mutex>(net_mutex); }

namespace {

// ---------------------------------------------------------------- test seam

struct Seam {
    // Guards every field below; readers copy what they need under it and release it before any
    // network work or sleep.
    std::mutex mu;
    // PEM files loaded into each TLS context's store on top of the system roots, see add_test_ca;
    // a non-empty list is what switches that callback on.
    std::vector<std::string> ca_files;
    // Passed as CURLOPT_RESOLVE entries, so the name resolves to loopback without a look-up.
    std::vector<std::string> resolve;     // "host:port:127.0.0.1"
    // CURLOPT_CONNECT_TO entries: the URL's host and port stay in the request while the socket
    // goes to the local port.
    std::vector<std::string> connect_to;  // "host:port:127.0.0.1:local port"
    // When set, it receives the backoff pause in seconds instead of the thread sleeping.
    std::function<void(double)> sleep_hook;
    // Combined with a request's own max_body by taking the smaller of the two.
    std::uint64_t body_limit = MAX_RESPONSE_BYTES;
    // Caps the initial and the largest deadline of request, and the deadline of probe_connection.
    double deadline_cap = 0;  // 0: none
};

// A function-local static, built on first use and shared by all threads.
Seam& seam() {
    static Seam s;
    return s;
}

// ---------------------------------------------------------------- headers

// Header set in sending order; names compare case-insensitively.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Linear scan comparing lower-cased names, so "content-type" finds a stored "Content-Type";
// returns the first match.
HeaderList::iterator find_header(HeaderList& h, const std::string& name) {
    std::string want = lower_ascii(name);
    for (auto it = h.begin(); it != h.end(); ++it)
        if (lower_ascii(it->first) == want) return it;
    return h.end();
}

// Replaces the first match in place, keeping its position in sending order and taking the new
// spelling of the name; otherwise appends. Later entries of the same name are left as they are.
void set_header(HeaderList& h, const std::string& name, const std::string& value) {
    auto it = find_header(h, name);
    if (it != h.end())
        *it = {name, value};
    else
        h.emplace_back(name, value);
}

// Searches again from the start after each erase, since erase invalidates the iterator; every
// spelling of the name is removed.
void remove_header(HeaderList& h, const std::string& name) {
    auto it = find_header(h, name);
    while (it != h.end()) {
        h.erase(it);
        it = find_header(h, name);
    }
}

// Value of the first match or an empty string, so a header with an empty value reads the same as
// an absent one.
std::string get_header(HeaderList& h, const std::string& name) {
    auto it = find_header(h, name);
    return it == h.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------- URLs

// Location resolved against the URL it came from; "" when it cannot be.
std::string resolve_location(const std::string& base, const std::string& location) {
    // The base is set first so that a relative Location such as "../x" or "/y" is parsed against
    // it; CURLU_URLENCODE percent-encodes spaces and other unsafe characters in the Location.
    std::string out;
    CURLU* u = curl_url();
    if (!u) return out;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
        char* v = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &v, 0) == CURLUE_OK) out = v;
        curl_free(v);
    }
    // Freed on every path once created; out stays empty if either set or the get failed.
    curl_url_cleanup(u);
    return out;
}

// Compares host and port only, not the scheme, and both URLs must parse.
bool same_origin_host(const std::string& a, const std::string& b) {
    UrlParts pa = url_parts(a), pb = url_parts(b);
    return pa.ok && pb.ok && pa.host == pb.host && pa.port == pb.port;
}

// Only these five codes are followed; 300, 304 and other 3xx answers come back as they are.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Used to normalize the method name, so "get" is sent and compared as "GET"; only ASCII letters
// change.
std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// ---------------------------------------------------------------- transport

void curl_init_once() {
    // curl_global_init must run once before any easy handle and is not thread-safe; call_once
    // gives that across threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The answer of one request after the client's own redirects: status, lower-cased headers, body
// (empty when a 2xx body went to a sink), and the URL it finally came from.
struct Exchange {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
    std::string url;  // where the answer came from
};

// The bounds of one request, set when it starts; the deadline of a download
// grows once its head announces the length, and the redirects are counted
// across the whole chain.
struct Bounds {
    using Clock = std::chrono::steady_clock;
    // Taken once per request call; the grown deadline is measured from it, not from the current
    // attempt or redirect.
    Clock::time_point start;
    // The deadline every attempt checks; retries and redirects all draw on the same time.
    Clock::time_point until;
    Clock::time_point ceiling;  // the latest `until` can become
    // Seconds allowed before the head, the fixed part of a grown deadline.
    double head_deadline = API_DEADLINE;
    double rate = 0;  // bytes a second; 0: `until` is fixed
    // The request's own body limit, lowered further by the seam's limit.
    std::uint64_t max_body = API_BODY_LIMIT;
    // libcurl aborts when fewer than this many bytes a second arrive for timeout seconds; at least
    // 1 is passed.
    std::uint64_t low_speed_bytes = 1;
    // Seconds for connecting and for each low-speed stretch, bounded by the time left.
    double timeout = 25;
    // Counted against MAX_REDIRECTS across both open_following's and request_hop's redirects.
    int redirects = 0;

    // Converts fractional seconds to the clock's duration with a floor of one millisecond, so a
    // zero or negative deadline still gives a valid, tiny time point.
    static Clock::duration seconds(double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.001, s)));
    }
    // Negative once the deadline has passed.
    double seconds_left() const { return std::chrono::duration<double>(until - Clock::now()).count(); }
    double seconds_to_ceiling() const {
        return std::chrono::duration<double>(ceiling - Clock::now()).count();
    }
    // A 2xx head has arrived, announcing `length` bytes (none: unknown).
    void announce(std::optional<std::uint64_t> length) {
        // Without a rate the deadline stays as it was set at the start.
        if (rate <= 0) return;
        // Worked: head_deadline 10, rate 1,000,000 and length 50,000,000 bytes give start plus 60
        // s, unless the ceiling comes sooner; an unknown length takes the ceiling at once.
        until = length ? std::min(ceiling, start + seconds(head_deadline + double(*length) / rate)) : ceiling;
    }
};

// State of one attempt, shared with libcurl's callbacks (which run on the
// calling thread, so the lock taken here may be released there).
struct Attempt {
    // Holds the net lock from before connecting; on_header releases it when the head is complete,
    // perform_once on any other ending.
    std::unique_lock<std::mutex> lock;
    int status = 0;
    // Keys are lower-cased names; a repeated header keeps its last value.
    std::map<std::string, std::string> headers;
    // Name of the last header line, so a folded continuation line can be appended to it.
    std::string last_header;
    // Set at the blank line ending the first final (200 or above) head; after that a failure is
    // never retried.
    bool head_done = false;
    std::string body;
    // Announced Content-Length, 0 when none; passed to progress as the total.
    std::uint64_t total = 0;
    // Body byte ceiling, the smaller of the seam's and the request's limits.
    std::uint64_t limit = MAX_RESPONSE_BYTES;
    // Set when the announced or received length passes limit; the transfer is aborted and _urlopen
    // reports the too-big message.
    bool too_big = false;
    bool head_only = false;  // HEAD: a length is announced, no body follows
    // Called after every body chunk with the bytes so far and the announced total.
    const ProgressFn* progress = nullptr;
    const BodySink* sink = nullptr;
    std::uint64_t received = 0;  // body bytes, kept or passed to the sink
    // An exception from the sink or progress, stored because it must not unwind through libcurl's
    // C frames; _urlopen rethrows it.
    std::exception_ptr callback_error;
    Bounds* bounds = nullptr;
    bool out_of_time = false;  // stopped by a deadline that grew during the transfer

    // Only a 2xx body goes to a non-empty sink; error and redirect bodies are kept so their text
    // can be read.
    bool streams() const { return sink && *sink && status >= 200 && status < 300; }

    // Clears what a first perform may have left before the second perform on the same Attempt; the
    // lock, limit and pointers stay.
    void reset_answer() {
        status = 0;
        headers.clear();
        last_header.clear();
        head_done = false;
        body.clear();
        received = 0;
        total = 0;
    }
};

// libcurl calls this once per header line, status line and the blank line ending each head;
// returning anything but len aborts the transfer.
size_t on_header(char* data, size_t size, size_t n, void* ud) {
    auto* a = static_cast<Attempt*>(ud);
    size_t len = size * n;
    std::string line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (starts_with(line, "HTTP/")) {
        // A new status line starts a new head (after a 1xx answer).
        a->headers.clear();
        a->last_header.clear();
        size_t sp = line.find(' ');
        // The number after the first space: "HTTP/1.1 204 No Content" gives 204; a line without a
        // space gives 0.
        a->status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
    } else if (line.empty()) {
        // Only the first final head counts: 1xx interim heads fail the status test, and head_done
        // keeps a later blank line from running this again.
        if (a->status >= 200 && !a->head_done) {
            a->head_done = true;
            auto it = a->headers.find("content-length");
            // strtoull gives 0 for a non-numeric value, which then reads as no length.
            if (it != a->headers.end()) a->total = std::strtoull(it->second.c_str(), nullptr, 10);
            // Only a 2xx answer to a method other than HEAD may grow the deadline, since only its
            // body is a download.
            if (a->bounds && a->status < 300 && !a->head_only)
                a->bounds->announce(it != a->headers.end() ? std::optional<std::uint64_t>(a->total)
                                                           : std::nullopt);
            // Releases the net lock as soon as the head is read, so other requests can start while
            // this body arrives.
            if (a->lock.owns_lock()) a->lock.unlock();
            // A HEAD answer announces a length with no body to follow, so its length is not tested
            // against the limit.
            if (!a->head_only && a->total > a->limit) {
                a->too_big = true;  // announced too large: not worth reading
                return 0;
            }
            // Reserving the announced size avoids repeated reallocation; skipped when the body
            // goes to the sink.
            if (!a->head_only && a->total > 0 && !a->streams()) a->body.reserve(size_t(a->total));
        }
    } else if ((line[0] == ' ' || line[0] == '\t') && !a->last_header.empty()) {
        // A line starting with a space or tab continues the previous header and is joined to it
        // with one space.
        a->headers[a->last_header] += " " + trim(line);
    } else {
        // A line without a colon is ignored.
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = lower_ascii(trim(line.substr(0, colon)));
            a->headers[name] = trim(line.substr(colon + 1));  // the last one wins
            a->last_header = name;
        }
    }
    return len;
}

// Counts each chunk against limit before keeping it, so a body without Content-Length, or longer
// than it announced, is still stopped at the limit.
size_t on_body(char* data, size_t size, size_t n, void* ud) {
    auto* a = static_cast<Attempt*>(ud);
    size_t len = size * n;
    // Worked: limit 1,048,576 with 1,048,000 received and a chunk of 1,000 exceeds it, so nothing
    // of that chunk is kept.
    if (a->received + len > a->limit) {
        a->too_big = true;
        return 0;  // aborts the transfer
    }
    a->received += len;
    // Exceptions are caught here and turned into an abort, since they cannot pass through libcurl.
    try {
        if (a->streams())
            (*a->sink)(data, len);
        else
            a->body.append(data, len);
        // The total is 0 when no length was announced.
        if (a->progress && *a->progress) (*a->progress)(a->received, a->total);
    } catch (...) {
        a->callback_error = std::current_exception();
        return 0;
    }
    return len;
}

// Ends a transfer at a deadline that may have grown since it started.
int on_xferinfo(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // libcurl calls this repeatedly during the transfer when NOPROGRESS is off; a non-zero return
    // aborts with CURLE_ABORTED_BY_CALLBACK, which perform_once reports as a timeout.
    auto* a = static_cast<Attempt*>(ud);
    if (a->bounds && a->bounds->seconds_left() <= 0) {
        a->out_of_time = true;
        return 1;
    }
    return 0;
}

// Runs on each new TLS context; a file that fails to load fails the connection with
// CURLE_SSL_CACERT_BADFILE.
CURLcode add_test_ca(CURL*, void* ssl_ctx, void*) {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    std::lock_guard<std::mutex> g(seam().mu);
    for (const auto& f : seam().ca_files)
        if (X509_STORE_load_file(store, f.c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// Peer and host checked against the system's roots (and a test's own
// authority), TLS 1.3 at least except for local development hosts.
void use_tls_rules(CURL* h, const std::string& url, bool have_test_ca) {
    // VERIFYHOST 2 requires the certificate's name to match the URL's host.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    use_system_trust_roots(h);
    // Local development hosts keep libcurl's default floor; every other host needs TLS 1.3.
    curl_easy_setopt(h, CURLOPT_SSLVERSION,
                     is_local_dev_host(url) ? (long)CURL_SSLVERSION_DEFAULT : (long)CURL_SSLVERSION_TLSv1_3);
    // Installed only when the seam lists CA files.
    if (have_test_ca) curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_test_ca);
}

// What perform_once reports on failure: the curl code, the OS errno libcurl saw, and libcurl's
// error text or a fixed reason.
struct Failure {
    CURLcode code = CURLE_OK;
    long os_errno = 0;
    std::string reason;
};

// One connection attempt: lock, connect with IPv4 first, send, receive the
// head (lock released there), then the body.
CURLcode perform_once(Attempt& a, const std::string& method, const std::string& url,
                      const HeaderList& headers, const std::optional<std::string>& body, Bounds& bounds,
                      Failure& fail) {
    // A fresh easy handle per attempt, so nothing of a previous attempt or redirect is reused.
    CURL* h = curl_easy_init();
    if (!h) {
        fail = {CURLE_FAILED_INIT, 0, i18n::t("net.curl_start")};
        return CURLE_FAILED_INIT;
    }
    struct curl_slist* hl = nullptr;
    // Headers are added in sending order.
    for (const auto& [k, v] : headers) hl = curl_slist_append(hl, (k + ": " + v).c_str());
    // No "Expect: 100-continue" round trip: the whole body goes at once.
    hl = curl_slist_append(hl, "Expect:");
    struct curl_slist* resolve = nullptr;
    struct curl_slist* connect_to = nullptr;
    bool have_test_ca = false;
    {
        // Copies the seam under its mutex, so no seam lock is held during the transfer.
        std::lock_guard<std::mutex> g(seam().mu);
        for (const auto& r : seam().resolve) resolve = curl_slist_append(resolve, r.c_str());
        for (const auto& r : seam().connect_to) connect_to = curl_slist_append(connect_to, r.c_str());
        have_test_ca = !seam().ca_files.empty();
    }

    // libcurl writes its detailed error text here; it has to stay alive until the handle is
    // cleaned up.
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Only HTTP and HTTPS may be used, whatever the URL names.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which matters with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
    // Redirects are followed by open_following and request_hop, which decide method, body and
    // Authorization for each hop.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hl);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &a);
    if (resolve) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
    if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to);

    // Time-outs per blocking step: connecting (TLS included), and any stretch
    // of `timeout` seconds slower than the low-speed limit (a site dripping
    // a few bytes a second); the whole attempt ends with the request's deadline.
    const double timeout = bounds.timeout;
    // Worked: 12.3456 s left gives 12346 ms; with timeout 25 the connect time-out is min(12346,
    // 25000) = 12346.
    long left_ms = std::max(1L, (long)std::llround(bounds.seconds_left() * 1000));
    long ms = std::min(left_ms, std::max(1L, (long)std::llround(timeout * 1000)));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
    if (bounds.rate > 0) {
        // The deadline may grow with the announced length: libcurl gets the
        // ceiling, and the progress callback the deadline as it stands.
        long ceiling_ms = std::max(1L, (long)std::llround(bounds.seconds_to_ceiling() * 1000));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ceiling_ms);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_xferinfo);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &a);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    } else {
        // Without a rate the whole attempt is bounded by the time left.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, left_ms);
    }
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, (long)std::max<std::uint64_t>(1, bounds.low_speed_bytes));
    // The low-speed window in whole seconds, rounded up: timeout 2.5 gives 3.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (long)std::ceil(timeout)));

    // TLS rules apply only to HTTPS URLs; the scheme test ignores case.
    if (starts_with(lower_ascii(url), "https:")) use_tls_rules(h, url, have_test_ca);

    // The body is sent with its exact size, so embedded zero bytes are kept; POSTFIELDS makes it a
    // POST, and any other method is set by name.
    if (body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)body->size());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // NOBODY sends a HEAD and reads no body.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // IPv4 first; any family when IPv4 finds nothing (an IPv6 literal has
    // no IPv4 address to find).
    bool v6_literal = url_parts(url).host.starts_with("[");
    curl_easy_setopt(h, CURLOPT_IPRESOLVE,
                     v6_literal ? (long)CURL_IPRESOLVE_WHATEVER : (long)CURL_IPRESOLVE_V4);
    CURLcode rc = curl_easy_perform(h);
    // Tries again on the same handle with any address family only when the IPv4 look-up failed and
    // no head arrived; what the first perform left is cleared first.
    if (rc == CURLE_COULDNT_RESOLVE_HOST && !a.head_done) {
        a.reset_answer();
        errbuf[0] = 0;
        curl_easy_setopt(h, CURLOPT_IPRESOLVE, (long)CURL_IPRESOLVE_WHATEVER);
        rc = curl_easy_perform(h);
    }
    // Releases the lock on paths where no complete head arrived, such as a failed connect.
    if (a.lock.owns_lock()) a.lock.unlock();
    // An abort from on_xferinfo is reported as a timeout with a fixed reason.
    if (rc == CURLE_ABORTED_BY_CALLBACK && a.out_of_time) {
        rc = CURLE_OPERATION_TIMEDOUT;
        fail = {rc, 0, "deadline"};
    } else if (rc != CURLE_OK) {
        // The reason prefers libcurl's detailed buffer over the generic text for the code.
        long os_errno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        fail = {rc, os_errno, errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc))};
    } else if (a.status == 0) {
        // A success in which the header callback saw no status line still gets libcurl's own
        // status.
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        a.status = (int)code;
    }
    // Handle and lists are freed only after the last perform, since libcurl reads the lists during
    // it.
    curl_easy_cleanup(h);
    curl_slist_free_all(hl);
    curl_slist_free_all(resolve);
    curl_slist_free_all(connect_to);
    return rc;
}

// The hook is copied out and called without the seam lock held.
void backoff_sleep(double seconds) {
    std::function<void(double)> hook;
    {
        std::lock_guard<std::mutex> g(seam().mu);
        hook = seam().sleep_hook;
    }
    if (hook)
        hook(seconds);
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The limit in whole MiB: 5,242,880 bytes gives 5, anything below 1 MiB gives 0.
std::string too_big_message(std::uint64_t limit) { return i18n::t("net.too_big", {{"mib", limit >> 20}}); }

// One prepared request with up to three attempts. Every HTTP answer comes
// back; connection failures become CompanionError.
Exchange _urlopen(const std::string& method, const std::string& url, const HeaderList& headers,
                  const std::optional<std::string>& body, Bounds& bounds, const ProgressFn& progress,
                  const BodySink& sink) {
    curl_init_once();
    std::uint64_t limit;
    {
        std::lock_guard<std::mutex> g(seam().mu);
        // The smaller of the seam's and the request's limit.
        limit = std::min(seam().body_limit, bounds.max_body);
    }
    // Built up front as the message for a deadline that passes before an attempt can start.
    const std::string out_of_time = connection_error_message(CURLE_OPERATION_TIMEDOUT, 0, "deadline", url);
    std::string last_message;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt > 1) {
            // Pauses of 0.7 s before the second attempt and 1.4 s before the third.
            double pause = 0.7 * (attempt - 1);
            // When the pause would use up the time left, the last failure is reported instead of
            // sleeping.
            if (bounds.seconds_left() <= pause) throw CompanionError(last_message);
            backoff_sleep(pause);  // outside the lock
        }
        if (bounds.seconds_left() <= 0) throw CompanionError(out_of_time);
        Attempt a;
        a.limit = limit;
        a.head_only = method == "HEAD";
        a.progress = &progress;
        a.sink = &sink;
        a.bounds = &bounds;
        // Taken per attempt and released by on_header or perform_once, so no lock is held during a
        // pause.
        a.lock = net_lock();
        Failure fail;
        CURLcode rc = perform_once(a, method, url, headers, body, bounds, fail);
        // Any HTTP status, 4xx and 5xx included, counts as success here.
        if (rc == CURLE_OK) return Exchange{a.status, std::move(a.headers), std::move(a.body), url};
        // Size and callback errors end the request without another attempt.
        if (a.too_big) throw CompanionError(too_big_message(limit));
        if (a.callback_error) std::rethrow_exception(a.callback_error);
        std::string msg = connection_error_message(fail.code, fail.os_errno, fail.reason, url);
        // A failure after the answer's head has arrived is not a failed
        // connection attempt: trying again would repeat a delivered request.
        if (a.head_done) throw CompanionError(msg);
        // Only failures is_retryable_urlerror accepts are tried again.
        if (!is_retryable_urlerror(fail.code, fail.os_errno, fail.reason)) throw CompanionError(msg);
        last_message = msg;
    }
    // Reached after three retryable failures.
    throw CompanionError(last_message);
}

// One more redirect for this request, or the sentence that ends it: a loop
// (or a chain that long) is a misconfigured site, not an answer.
void count_redirect(Bounds& bounds) {
    if (bounds.redirects >= MAX_REDIRECTS)
        throw CompanionError(i18n::t("net.too_many_redirects", {{"n", MAX_REDIRECTS}}));
    ++bounds.redirects;
}

// The HTTP client's own redirect following: GET/HEAD on all five codes, POST
// on 301/302/303 turned into a GET.
Exchange open_following(std::string method, std::string url, HeaderList headers,
                        std::optional<std::string> body, Bounds& bounds, const ProgressFn& progress,
                        const BodySink& sink) {
    // Each pass is a full _urlopen with its own attempts, but all passes share one Bounds, so the
    // deadline and redirect count cover the whole chain.
    for (;;) {
        Exchange ex = _urlopen(method, url, headers, body, bounds, progress, sink);
        if (!is_redirect(ex.status)) return ex;
        // A POST answered 307 or 308, or any other method, is returned as it is for request_hop to
        // handle.
        bool get_like = method == "GET" || method == "HEAD";
        bool post_to_get = method == "POST" && (ex.status == 301 || ex.status == 302 || ex.status == 303);
        if (!get_like && !post_to_get) return ex;
        auto loc = ex.headers.find("location");
        // A redirect without Location is returned as the answer.
        if (loc == ex.headers.end()) return ex;
        std::string next = resolve_location(url, loc->second);
        UrlParts np = url_parts(next);
        // A target that cannot be resolved or parsed, or uses another scheme, ends following here
        // and the redirect itself is returned.
        if (next.empty() || !np.ok || (np.scheme != "http" && np.scheme != "https")) return ex;
        count_redirect(bounds);
        // Turning POST into GET drops the body and the headers that described it.
        if (post_to_get) {
            method = "GET";
            remove_header(headers, "Content-Type");
            remove_header(headers, "Content-Length");
        }
        body.reset();
        // Authorization is dropped when host or port changes, and stays dropped for later hops.
        if (!same_origin_host(url, next)) remove_header(headers, "Authorization");
        url = next;
    }
}

// hops counts this function's own re-entries; carried is the previous hop's header list, used as
// it is instead of building defaults and options again.
Response request_hop(const std::string& method_in, const std::string& url_in, const std::string& token,
                     const RequestOptions& opts, Bounds& bounds, int hops, const HeaderList* carried) {
    const std::string method = upper_ascii(method_in);
    HeaderList headers;
    if (carried) {
        headers = *carried;
    } else {
        headers = {{"Accept", "application/json, */*"},
                   {"User-Agent", std::string("korvane/") + client_version()},
                   {"Cache-Control", "no-store"}};
        // An empty token sends no Authorization header.
        if (!token.empty()) set_header(headers, "Authorization", "Bearer " + token);
        if (!opts.etag.empty())
            set_header(headers, "If-None-Match", opts.etag[0] == '"' ? opts.etag : "\"" + opts.etag + "\"");
        // Caller headers come last, so they replace defaults of the same name.
        for (const auto& [k, v] : opts.headers) set_header(headers, k, v);
    }

    // A line break in a name or value (a pasted token, say) would end the
    // header early and smuggle in another one.
    for (const auto& [k, v] : headers)
        if ((k + v).find_first_of("\r\n") != std::string::npos || k.find(':') != std::string::npos)
            throw CompanionError(i18n::t("net.bad_header", {{"name", k}}));

    // Upgraded before the key is chosen, so the key and every attempt use the URL actually
    // requested.
    const std::string url = upgrade_to_https(url_in);

    // The key is chosen before anything is sent, also without a body, so
    // that the answer can be opened.
    std::optional<PayloadKey> key;
    // payload_raw_key may throw, and then nothing is sent.
    if (needs_envelope(url)) key = payload_raw_key(url, opts.settings);
    std::optional<std::string> body = opts.body;
    if (key && body) {
        std::string ctype = get_header(headers, "Content-Type");
        // A body already typed as an envelope goes out as it is; otherwise its Content-Type, or
        // application/json when none, goes inside the envelope and the outer type becomes the
        // envelope's.
        if (lower_ascii(ctype).find("vnd.korvane.enc+json") == std::string::npos) {
            body = seal_payload(*body, *key, ctype.empty() ? std::string("application/json") : ctype);
            set_header(headers, "Content-Type", site::ENVELOPE_CONTENT_TYPE);
        }
    }

    // The cipher's first set-up is CPU work the wait for the answer can hide.
    std::future<void> cipher_ready;
    // Only when no body was sealed, since sealing sets the cipher up itself.
    if (key && !body && !envelope_cipher_prepared()) {
        try {
            // The destructor of a future from std::async waits for the task, so request_hop does
            // not return before the set-up ends.
            cipher_ready = std::async(std::launch::async, prepare_envelope_cipher);
        } catch (const std::system_error&) {  // no thread to spare: opening sets it up itself
        }
    }
    // open_following may hand back a redirect it would not follow; that is handled below.
    Exchange ex = open_following(method, url, headers, body, bounds, opts.progress, opts.sink);

    // Leftover redirects, such as 307 or 308 to a POST, are repeated here with the same method,
    // for up to five hops.
    if (is_redirect(ex.status) && hops < 5) {
        auto loc = ex.headers.find("location");
        if (loc != ex.headers.end()) {
            // Resolved against ex.url, where the redirect came from, which can differ from url
            // after open_following's own hops.
            std::string next = resolve_location(ex.url, loc->second);
            if (!next.empty()) {
                count_redirect(bounds);
                // Headers travel as they were sent, Content-Type included.
                HeaderList again = headers;
                std::string next_token = token;
                // The bearer never travels to another host or port (than the
                // one it was sent to, nor the one the client's own redirects
                // ended on).
                if (!redirect_keeps_authorization(url, next) || !redirect_keeps_authorization(ex.url, next)) {
                    remove_header(again, "Authorization");
                    next_token.clear();
                }
                RequestOptions o = opts;
                // A GET is repeated without a body; other methods resend the body as it was sent.
                o.body = method == "GET" ? std::nullopt : body;
                return request_hop(method, next, next_token, o, bounds, hops + 1, &again);
            }
        }
    }

    Response r{ex.status, std::move(ex.headers), std::move(ex.body)};
    // Only answers to envelope URLs are opened, and only when body and headers look like an
    // envelope; an empty body passes through.
    if (key && !r.body.empty() && looks_like_envelope(r.body, r.headers)) {
        // Invalid UTF-8 is rejected before parsing; parsing with exceptions off yields a discarded
        // value for bad JSON.
        json env =
            is_valid_utf8(r.body) ? json::parse(r.body, nullptr, false) : json(json::value_t::discarded);
        if (env.is_discarded() || !env.is_object()) throw CompanionError(ENVELOPE_OPEN_ERROR);
        auto [plain, cty] = open_payload(env, *key);
        r.body = std::move(plain);
        // The inner media type replaces the outer one, so callers see the type of the plaintext.
        if (cty) r.headers["content-type"] = *cty;
    }
    return r;
}

// Everything up to the first slash, lower-cased, so the port stays in: "Example.org:8000/x" gives
// "example.org:8000".
std::string url_host_part(const std::string& after_scheme) {
    return lower_ascii(after_scheme.substr(0, after_scheme.find('/')));
}

}  // namespace

// ---------------------------------------------------------------- public

Response request(const std::string& method, const std::string& url, const std::string& token,
                 const RequestOptions& opts) {
    // Worked: deadline 30, a rate and max_deadline 600 give until at start plus 30 and ceiling at
    // start plus 600; without a rate both are start plus 30.
    double deadline = opts.deadline;
    double most = opts.deadline_rate > 0 ? std::max(opts.deadline, opts.max_deadline) : opts.deadline;
    {
        std::lock_guard<std::mutex> g(seam().mu);
        // The seam's cap lowers both bounds.
        if (seam().deadline_cap > 0) {
            deadline = std::min(deadline, seam().deadline_cap);
            most = std::min(most, seam().deadline_cap);
        }
    }
    Bounds bounds;
    bounds.start = Bounds::Clock::now();
    bounds.until = bounds.start + Bounds::seconds(deadline);
    bounds.ceiling = bounds.start + Bounds::seconds(most);
    // The head deadline is the initial deadline after the cap.
    bounds.head_deadline = deadline;
    bounds.rate = opts.deadline_rate;
    bounds.max_body = opts.max_body;
    bounds.low_speed_bytes = opts.low_speed_bytes;
    bounds.timeout = opts.timeout;
    // The plain-HTTP warning concerns only requests that carry a token and have a reporter.
    if (!token.empty() && opts.report) warn_plain_http_session(url, *opts.report);
    return request_hop(method, url, token, opts, bounds, 0, nullptr);
}

namespace {

// What a connection check reads from libcurl's own account of the
// handshake: "SSL connection using TLSv1.3 / ...".
int probe_debug(CURL*, curl_infotype type, char* data, size_t size, void* ud) {
    // Only informational text is read; returning 0 lets libcurl go on.
    if (type != CURLINFO_TEXT) return 0;
    const std::string line(data, size);
    const std::string lead = "SSL connection using ";
    size_t at = line.find(lead);
    if (at == std::string::npos) return 0;
    std::string rest = line.substr(at + lead.size());
    // Worked: "SSL connection using TLSv1.3 / TLS_AES_256_GCM_SHA384" gives "TLSv1.3".
    static_cast<ConnectionProbe*>(ud)->tls_version = trim(rest.substr(0, rest.find_first_of(" /\r\n")));
    return 0;
}

// The server's certificate (first in the chain) ends "Dec 19 01:50:00 2026
// GMT": its last day as "2026-12-19".
void read_cert_until(CURL* h, ConnectionProbe& p) {
    // Certificate info exists only with CERTINFO on and a completed handshake; otherwise nothing
    // is set.
    struct curl_certinfo* certs = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CERTINFO, &certs) != CURLE_OK || !certs || certs->num_of_certs < 1)
        return;
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (curl_slist* f = certs->certinfo[0]; f; f = f->next) {
        const std::string field = f->data ? f->data : "";
        if (!starts_with(field, "Expire date:")) continue;
        char mon[4] = {0};
        int day = 0, hh = 0, mm = 0, ss = 0, year = 0;
        // Parses after the 12-character label; any other layout leaves cert_until unset.
        if (std::sscanf(field.c_str() + 12, "%3s %d %d:%d:%d %d", mon, &day, &hh, &mm, &ss, &year) != 6)
            return;
        // An unknown month name also leaves it unset; the day is zero-padded in the output.
        for (int m = 0; m < 12; ++m) {
            if (std::string(mon) != MONTHS[m]) continue;
            char text[48];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, m + 1, day);
            p.cert_until = text;
        }
        return;
    }
}

}  // namespace

// Connects only, sending no request, and reports how far it got: resolved, connected, secured,
// with address, timings, TLS version and the certificate's last day.
ConnectionProbe probe_connection(const std::string& url_in, double deadline_seconds) {
    curl_init_once();
    ConnectionProbe p;
    const std::string url = upgrade_to_https(url_in);
    CURL* h = curl_easy_init();
    if (!h) {
        p.reason = i18n::t("net.curl_start");
        return p;
    }
    struct curl_slist* resolve = nullptr;
    struct curl_slist* connect_to = nullptr;
    bool have_test_ca = false;
    double cap = 0;
    {
        std::lock_guard<std::mutex> g(seam().mu);
        for (const auto& r : seam().resolve) resolve = curl_slist_append(resolve, r.c_str());
        for (const auto& r : seam().connect_to) connect_to = curl_slist_append(connect_to, r.c_str());
        have_test_ca = !seam().ca_files.empty();
        cap = seam().deadline_cap;
    }
    if (cap > 0) deadline_seconds = std::min(deadline_seconds, cap);
    // One deadline bounds both the connect and the whole operation.
    const long ms = std::max(1L, (long)std::llround(deadline_seconds * 1000));
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
    if (resolve) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve);
    if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to);
    const bool https = starts_with(lower_ascii(url), "https:");
    if (https) {
        // The same checks and floor as every request.
        use_tls_rules(h, url, have_test_ca);
        curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, probe_debug);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &p);
        // VERBOSE is what makes libcurl pass its text to the debug callback.
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    }
    bool v6_literal = url_parts(url).host.starts_with("[");
    curl_easy_setopt(h, CURLOPT_IPRESOLVE,
                     v6_literal ? (long)CURL_IPRESOLVE_WHATEVER : (long)CURL_IPRESOLVE_V4);
    CURLcode rc;
    {
        // The net lock is held through both performs, so the probe does not overlap a request's
        // connect.
        auto lock = net_lock();
        rc = curl_easy_perform(h);
        // Same fallback as perform_once: any address family when the IPv4 look-up failed.
        if (rc == CURLE_COULDNT_RESOLVE_HOST) {
            errbuf[0] = 0;
            curl_easy_setopt(h, CURLOPT_IPRESOLVE, (long)CURL_IPRESOLVE_WHATEVER);
            rc = curl_easy_perform(h);
        }
    }
    char* ip = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) p.ip = ip;
    long port = 0;
    if (curl_easy_getinfo(h, CURLINFO_PRIMARY_PORT, &port) == CURLE_OK && port > 0)
        p.port = std::to_string(port);
    // Falls back to the URL's port when libcurl has none, for instance after a failed look-up.
    if (p.port.empty()) p.port = url_parts(url).port;
    curl_off_t connect_us = 0, app_us = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_us);
    curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &app_us);
    p.connect_ms = double(connect_us) / 1000;
    // The TLS handshake time is APPCONNECT minus the TCP connect time; plain HTTP gives 0.
    p.tls_ms = app_us > connect_us ? double(app_us - connect_us) / 1000 : 0;
    // Only a failed look-up counts as not resolved.
    p.resolved = rc != CURLE_COULDNT_RESOLVE_HOST;
    // A failed handshake leaves no connect time, yet the connection was made.
    const bool tls_failed = rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_PEER_FAILED_VERIFICATION ||
                            rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_CIPHER ||
                            rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_SSL_ISSUER_ERROR ||
                            rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH || rc == CURLE_SSL_INVALIDCERTSTATUS;
    p.connected = p.resolved && (rc == CURLE_OK || tls_failed || connect_us > 0);
    // Plain HTTP never counts as secured.
    p.secured = https && rc == CURLE_OK;
    if (p.secured) read_cert_until(h, p);
    if (rc != CURLE_OK) p.reason = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    curl_easy_cleanup(h);
    curl_slist_free_all(resolve);
    curl_slist_free_all(connect_to);
    return p;
}

std::string upgrade_to_https(const std::string& url) {
    if (!starts_with(url, "http://")) return url;
    std::string rest = url.substr(7);
    std::string host = url_host_part(rest);
    if (host == "localhost" || host == "127.0.0.1" || host.find(".test") != std::string::npos ||
        host.find(":8000") != std::string::npos)
        return url;
    return "https://" + rest;
}

bool redirect_keeps_authorization(const std::string& from, const std::string& to) {
    // An http:// Location on the site's own host is sent upgraded, to the
    // same host and port as before: the session goes on. Left on plain HTTP
    // (a local address), the port differs and the bearer stays behind.
    return same_origin_host(from, upgrade_to_https(to));
}

bool plain_http_remote(const std::string& url) {
    UrlParts p = url_parts(upgrade_to_https(trim(url)));
    return p.ok && p.scheme == "http" && !is_loopback_host(p.host) && !ends_with(p.host, ".test");
}

namespace {
// Process-wide, so the warning is reported once until net_testing::reset clears it.
std::atomic<bool> plain_http_warned{false};
}  // namespace

bool warn_plain_http_session(const std::string& url, const Reporter& report) {
    // exchange sets the flag and returns its previous value, so only the first caller across
    // threads reports.
    if (!plain_http_remote(url) || plain_http_warned.exchange(true)) return false;
    report.line(i18n::t("net.plain_http_session", {{"site", "http://" + url_host_port(url)}}));
    return true;
}

// Brackets are stripped so "[::1]" matches "::1"; port 8000 counts whether url_parts reports it or
// it only appears in the raw authority.
bool is_local_dev_host(const std::string& url) {
    UrlParts p = url_parts(url);
    std::string host = p.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host == "127.0.0.1" || host == "::1" || ends_with(host, ".test")) return true;
    if (p.port == "8000") return true;
    size_t s = url.find("://");
    std::string netloc = s == std::string::npos ? std::string() : url.substr(s + 3);
    netloc = lower_ascii(netloc.substr(0, netloc.find_first_of("/?#")));
    return netloc.find(":8000") != std::string::npos;
}

// Decides by the timeout code first, then the OS error codes of two tables, then look-up failures,
// then words in the reason text.
bool is_retryable_urlerror(int curl_code, long os_errno, const std::string& reason) {
    if (curl_code == CURLE_OPERATION_TIMEDOUT) return true;
    static const long windows[] = {10054, 10060, 10061, 10065, 10051};
    static const long posix[] = {104, 110, 111, 113, 101};
    for (long c : windows)
        if (os_errno == c) return true;
    for (long c : posix)
        if (os_errno == c) return true;
    // A failed name look-up is the resolver's failure, whatever its text.
    if (curl_code == CURLE_COULDNT_RESOLVE_HOST || curl_code == CURLE_COULDNT_RESOLVE_PROXY) return true;
    // Text matching catches failures whose code and errno say nothing, such as a reason containing
    // "unreachable".
    std::string low = lower_ascii(reason);
    for (const char* t : {"timed out", "10060", "10061", "getaddrinfo", "unreachable"})
        if (low.find(t) != std::string::npos) return true;
    return false;
}

// Failures worth retrying become the timeout message naming the address; anything else shows the
// reason.
std::string connection_error_message(int curl_code, long os_errno, const std::string& reason,
                                     const std::string& url) {
    if (is_retryable_urlerror(curl_code, os_errno, reason) || reason.find("10060") != std::string::npos) {
        // The address that was tried, which is the one the user configured:
        // scheme, host and port only, never a path (it may hold a token).
        const std::string host = url_host_port(url);
        if (host.empty()) return i18n::t("net.timeout_any");
        return i18n::t("net.timeout", {{"address", url_parts(url).scheme + "://" + host}});
    }
    return i18n::t("net.connect_failed", {{"err", reason}});
}

namespace {

// Strings come out without quotes, any other value as its JSON text, so 5 gives "5".
std::string json_text(const Config& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// First `n` characters (code points) of UTF-8 text.
std::string first_chars(const std::string& s, size_t n) {
    // A length of 0 from utf8_decode is taken as 1 so a bad byte still advances; the cut falls
    // after whole characters.
    size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        i += std::max<size_t>(1, utf8_decode(s, i));
        ++count;
    }
    return s.substr(0, std::min(i, s.size()));
}

// The site's message for an error answer; empty when it sent nothing.
std::string site_error_text(int status, const std::string& body, const std::string& site) {
    // Invalid UTF-8 is replaced first, so parsing and the plain-text fallback both see valid text.
    std::string text = utf8_replace(body);
    Config data = Config::parse(text, nullptr, false);
    if (!data.is_discarded() && data.is_object()) {
        // message is used when it counts as true, else error; the first entry of errors overrides
        // both.
        Config msg = counts_as_true(field(data, "message")) ? field(data, "message") : field(data, "error");
        const Config& errors = field(data, "errors");
        if (errors.is_object() && !errors.empty()) {
            // Only the first field of errors is used, and from an array only its first element.
            const Config& first = errors.begin().value();
            if (first.is_array() && !first.empty())
                msg = json_text(first[0]);
            else if (counts_as_true(first))
                msg = json_text(first);
        }
        if (counts_as_true(msg)) {
            std::string m = json_text(msg);
            // A 404, or a message saying something could not be found, becomes a message naming
            // the configured site.
            if (status == 404 || lower_ascii(m).find("could not be found") != std::string::npos) {
                // The site the user configured, never a built-in address.
                const std::string host = url_host_port(site);
                if (host.empty()) return i18n::t("net.api_not_found_any");
                return i18n::t("net.api_not_found", {{"site", url_parts(site).scheme + "://" + host}});
            }
            return m;
        }
    }
    // A 429 without a usable JSON message gets a fixed text.
    if (status == 429) return i18n::t("net.too_many_requests");
    size_t lead = text.find_first_not_of(" \t\r\n\f\v");
    std::string head = lead == std::string::npos ? std::string() : text.substr(lead);
    // An HTML page is not shown raw; only its status is named.
    if (starts_with(head, "<!DOCTYPE") || starts_with(head, "<html"))
        return i18n::t("net.html_answer", {{"status", "HTTP " + std::to_string(status)}});
    std::string s = trim(text);
    for (char& c : s)
        if (c == '\n') c = ' ';
    // Other text is trimmed, its line breaks become spaces, and it is cut to 180 characters; an
    // empty body gives an empty result.
    return first_chars(s, 180);
}

}  // namespace

// An empty site text becomes a generic message naming the HTTP status.
std::string api_error_message(int status, const std::string& body, const std::string& site) {
    std::string text = site_error_text(status, body, site);
    if (text.empty()) return i18n::t("net.http_failed", {{"status", "HTTP " + std::to_string(status)}});
    return text;
}

// Same text, with a fixed no-reason message when the site sent nothing.
std::string site_reason(int status, const std::string& body, const std::string& site) {
    std::string text = site_error_text(status, body, site);
    return text.empty() ? i18n::t("net.no_reason") : text;
}

// ---------------------------------------------------------------- test seam

namespace net_testing {

void add_ca_file(const std::string& pem_path) {
    std::lock_guard<std::mutex> g(seam().mu);
    seam().ca_files.push_back(pem_path);
}

void map_host(const std::string& host, int port) {
    std::lock_guard<std::mutex> g(seam().mu);
    seam().resolve.push_back(host + ":" + std::to_string(port) + ":127.0.0.1");
}

void set_sleep_hook(std::function<void(double)> hook) {
    std::lock_guard<std::mutex> g(seam().mu);
    seam().sleep_hook = std::move(hook);
}

// Applies to attempts started after the call.
void set_body_limit(std::uint64_t bytes) {
    std::lock_guard<std::mutex> g(seam().mu);
    seam().body_limit = bytes;
}

void set_deadline_cap(double seconds) {
    std::lock_guard<std::mutex> g(seam().mu);
    seam().deadline_cap = seconds;
}

void route(const std::string& host, int port, int local_port) {
    std::lock_guard<std::mutex> g(seam().mu);
    seam().connect_to.push_back(host + ":" + std::to_string(port) +
                                ":127.0.0.1:" + std::to_string(local_port));
}

// Returns the seam and the plain-HTTP warning to their first state; the flag is atomic and cleared
// outside the seam lock.
void reset() {
    plain_http_warned = false;
    std::lock_guard<std::mutex> g(seam().mu);
    seam().deadline_cap = 0;
    seam().ca_files.clear();
    seam().resolve.clear();
    seam().connect_to.clear();
    seam().sleep_hook = nullptr;
    seam().body_limit = MAX_RESPONSE_BYTES;
}

}  // namespace net_testing

}  // namespace kx
