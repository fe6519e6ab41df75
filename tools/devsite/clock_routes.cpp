// Every answer carries the site's time in a Date header, as a real site's
// does. `--switch clock_skew=SECONDS` sets that clock off by so many seconds
// (negative: behind), like a server whose clock drifted; the companion's
// clock check reads it.
#include <chrono>
#include <cstdio>
#include <string>

#include "demo.hpp"
#include "devsite.hpp"

namespace kx::devsite {

namespace {

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") of Unix seconds.
std::string http_date(long long t) {
    static const char* const DAYS[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    long long secs = t - days * 86400;
    // Civil date of a day count (Howard Hinnant's algorithm).
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s, %02lld %s %04lld %02lld:%02lld:%02lld GMT",
                  DAYS[((days % 7) + 7) % 7], d, MONTHS[m - 1], y, secs / 3600, secs / 60 % 60, secs % 60);
    return buf;
}

Registrar reg("clock", [](Site& site) {
    long long skew = 0;
    if (std::string v = demo::switch_value(site, "clock_skew"); !v.empty()) skew = std::stoll(v);
    site.srv.set_post_routing_handler([skew](const httplib::Request&, httplib::Response& r) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        r.set_header("Date", http_date(std::chrono::duration_cast<std::chrono::seconds>(now).count() + skew));
    });
});

}  // namespace

}  // namespace kx::devsite
