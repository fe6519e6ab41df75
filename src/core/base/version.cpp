/*
 * Compares release versions by their digit runs and reports this build's version. digit_runs
 * extracts the runs as text with leading zeros stripped. compare_runs orders them by length and
 * then by character, so no run is too long to compare. parse_version_tuple turns the same runs
 * into saturating numbers.
 */
#include "core/base/version.hpp"

#include "core/base/text.hpp"

namespace kx {

namespace {

// Digit runs with leading zeros dropped, so arbitrarily long runs compare exactly.
std::vector<std::string> digit_runs(const std::optional<std::string>& version) {
    std::vector<std::string> runs;
    if (version) {
        std::string cur;
        for (char c : trim(*version)) {
            if (c >= '0' && c <= '9') {
                cur += c;
            } else if (!cur.empty()) {
                runs.push_back(cur);
                cur.clear();
            }
        }
        if (!cur.empty()) runs.push_back(cur);
    }
    for (auto& r : runs) {
        size_t nz = r.find_first_not_of('0');
        r = nz == std::string::npos ? "0" : r.substr(nz);
    }
    // A version without any digits reads as the single run 0.
    if (runs.empty()) runs.push_back("0");
    return runs;
}

int compare_runs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // With leading zeros gone, a longer run is the larger number, and runs of equal length
        // compare character by character.
        if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
        int c = a[i].compare(b[i]);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // Example: 1.4.0 against 1.4 has one more run, so it counts as newer.
    return a.size() < b.size() ? -1 : 1;
}

bool blank(const std::optional<std::string>& v) { return !v || trim(*v).empty(); }

}  // namespace

std::vector<unsigned long long> parse_version_tuple(const std::optional<std::string>& version) {
    std::vector<unsigned long long> out;
    for (const auto& run : digit_runs(version)) {
        unsigned long long v = 0;
        // With leading zeros dropped, a run of more than 20 digits exceeds 64 bits, so it
        // saturates without being parsed.
        bool overflow = run.size() > 20;
        for (char c : run) {
            if (overflow) break;
            unsigned d = static_cast<unsigned>(c - '0');
            if (v > (~0ULL - d) / 10)
                overflow = true;
            else
                v = v * 10 + d;
        }
        out.push_back(overflow ? ~0ULL : v);
    }
    return out;
}

bool version_is_newer(const std::optional<std::string>& remote, const std::optional<std::string>& local) {
    if (blank(remote)) return false;
    if (blank(local)) return true;
    return compare_runs(digit_runs(remote), digit_runs(local)) > 0;
}

const char* client_version() { return KX_CLIENT_VERSION; }

}  // namespace kx
