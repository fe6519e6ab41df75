/*
 * Validates and repairs UTF-8, trims and lowercases ASCII text, renders Python-style literals, and
 * wraps PCRE2. utf8_decode is the single decoder: is_valid_utf8 walks a text with it, and
 * utf8_replace keeps each sequence it accepts while invalid_span decides how many rejected bytes
 * one replacement character covers. Regex compiles its pattern once in the constructor. search and
 * fullmatch ask Impl for the code object to match with, which interprets small subjects and builds
 * a JIT copy once a large one appears, then hand it to run, which copies groups and spans into a
 * Match; find_all repeats search from the end of each match.
 */
#include "core/base/text.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace kx {

// The lead byte sets the length and the payload bits; 0xC0 and 0xC1 are left out because they
// could only start an overlong two-byte form. Example: C3 A9 gives n = 2 and cp = 0x03, then (0x03
// << 6) | 0x29 = 0xE9.
size_t utf8_decode(std::string_view s, size_t i, char32_t* out) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        if (out) *out = c;
        return 1;
    }
    size_t n;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else
        return 0;
    // A sequence cut off by the end of the text is rejected instead of being read past s.size().
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong three- and four-byte forms (E0 80 80 would decode to 0) and values above the
    // Unicode range are rejected only after the payload is assembled.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    if (out) *out = cp;
    return n;
}

namespace {

// Bytes an invalid sequence starting at s[i] swallows: the maximal prefix of a
// well-formed sequence (as Python and the Unicode standard do), at least 1.
size_t invalid_span(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
    size_t k = 1;
    for (; k < n && i + k < s.size(); ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        unsigned char lo = 0x80, hi = 0xBF;
        // Only the second byte has a narrower range, and only after these lead bytes; it excludes
        // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
        if (k == 1) {
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
            else if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        }
        if (cc < lo || cc > hi) break;
    }
    // Example: F0 90 41 stops at k = 2, so F0 90 becomes one replacement and 41 is kept; ED A0 80
    // stops at k = 1, and A0 and 80 then each become a replacement of their own, three in all.
    return k;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_decode(s, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string utf8_replace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_decode(s, i);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            // invalid_span returns at least 1, so the loop always advances.
            i += invalid_span(s, i);
        }
    }
    return out;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

namespace {

// Quoted the way Python shows a value: single quotes unless the content holds
// only single ones; `escape_high` also escapes bytes from 0x80 (a bytes value)
// where a text shows its characters as they are.
std::string python_quoted(std::string_view content, std::string_view lead, bool escape_high) {
    bool has_sq = content.find('\'') != std::string_view::npos;
    bool has_dq = content.find('"') != std::string_view::npos;
    // Example: it's holds a single quote and no double one, so it comes out as "it's"; a text
    // holding both kinds keeps single quotes and escapes each single quote inside.
    char q = (has_sq && !has_dq) ? '"' : '\'';
    std::string out(lead);
    out += q;
    char buf[8];
    for (unsigned char c : content) {
        if (c == '\\')
            out += "\\\\";
        else if (c == static_cast<unsigned char>(q)) {
            out += '\\';
            out += q;
        } else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F || (escape_high && c > 0x7F)) {
            // Control bytes, DEL and, for a bytes value, every byte from 0x80 become a two-digit
            // hex escape; its four characters and the terminator fit in buf.
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    out += q;
    return out;
}

}  // namespace

std::string bytes_literal(std::string_view bytes) { return python_quoted(bytes, "b", true); }

std::string text_literal(std::string_view text) { return python_quoted(text, "", false); }

// ---- Regex ----

// Compiling a pattern to machine code costs more than interpreting it over
// a few kilobytes, and most patterns of a run meet only small texts (a
// command-line run is over in milliseconds). So a machine-code copy is made
// the first time a pattern meets a large text; the interpreted original is
// never changed, so threads may match with it meanwhile.
constexpr size_t JIT_FROM_BYTES = 32 * 1024;

struct Regex::Impl {
    pcre2_code* code = nullptr;
    std::once_flag jit_once;
    pcre2_code* jit = nullptr;  // set once under jit_once; `code` when the JIT is unavailable
    ~Impl() {
        // jit equals code when the fallback was taken, and this check keeps that one object from
        // being freed twice.
        if (jit && jit != code) pcre2_code_free(jit);
        if (code) pcre2_code_free(code);
    }
    const pcre2_code* for_subject(size_t size) {
        if (size < JIT_FROM_BYTES) return code;
        // call_once makes concurrent first large matches build a single copy; later callers wait
        // until jit is set and then share it. A failed copy or JIT compile leaves jit pointing at
        // the interpreted code, so matching still works.
        std::call_once(jit_once, [this] {
            pcre2_code* copy = pcre2_code_copy(code);
            if (copy && pcre2_jit_compile(copy, PCRE2_JIT_COMPLETE) == 0) {
                jit = copy;
            } else {
                if (copy) pcre2_code_free(copy);
                jit = code;
            }
        });
        return jit;
    }
};

const std::string& Regex::Match::str(size_t i) const {
    static const std::string empty;
    // An out-of-range or unset group yields a reference to a function-local static, so the caller
    // can keep the reference without it dangling.
    if (i >= groups.size() || !groups[i]) return empty;
    return *groups[i];
}

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
    // PCRE2_MATCH_INVALID_UTF lets subjects holding invalid UTF-8 be matched instead of rejected;
    // invalid bytes simply never match a character.
    uint32_t opts = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (flags & ICASE) opts |= PCRE2_CASELESS;
    if (flags & DOTALL) opts |= PCRE2_DOTALL;
    if (flags & MULTILINE) opts |= PCRE2_MULTILINE;
    int err = 0;
    PCRE2_SIZE off = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts, &err,
                                &off, nullptr);
    if (!impl_->code) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(err, msg, sizeof msg);
        // The offset is where in the pattern compilation failed, reported with PCRE2's own message
        // text.
        throw std::invalid_argument("bad pattern at " + std::to_string(off) + ": " +
                                    reinterpret_cast<char*>(msg));
    }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

namespace {

std::optional<Regex::Match> run(const pcre2_code* code, std::string_view subject, size_t from, uint32_t opts,
                                bool whole) {
    if (from > subject.size()) return std::nullopt;
    // Match data sized from the pattern holds one offset pair for the whole match and one per
    // capture group; it is freed below once the results are copied out.
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, opts, md,
                         nullptr);
    std::optional<Regex::Match> out;
    // rc counts the offset pairs set, the whole match included; zero or a negative value, no match
    // or an error, leaves the result empty.
    if (rc > 0) {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        uint32_t count = pcre2_get_ovector_count(md);
        // With whole set, as fullmatch passes it, a match that does not end at the end of the
        // subject is dropped.
        if (!whole || ov[1] == subject.size()) {
            Regex::Match m;
            m.start = ov[0];
            m.end = ov[1];
            for (uint32_t i = 0; i < count; ++i) {
                // Groups numbered at or past rc did not take part, nor did those PCRE2 left unset;
                // both get nullopt and an npos span, so groups and spans each have one entry per
                // group.
                if (i < static_cast<uint32_t>(rc) && ov[2 * i] != PCRE2_UNSET) {
                    m.groups.emplace_back(std::string(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i])));
                    m.spans.emplace_back(ov[2 * i], ov[2 * i + 1]);
                } else {
                    m.groups.emplace_back(std::nullopt);
                    m.spans.emplace_back(std::string::npos, std::string::npos);
                }
            }
            out = std::move(m);
        }
    }
    pcre2_match_data_free(md);
    return out;
}

}  // namespace

std::optional<Regex::Match> Regex::search(std::string_view subject, size_t from) const {
    return run(impl_->for_subject(subject.size()), subject, from, 0, false);
}

std::optional<Regex::Match> Regex::fullmatch(std::string_view subject) const {
    // Anchored at both ends, so with the pattern a|ab on ab the second branch is tried instead of
    // the shorter first match being accepted.
    return run(impl_->for_subject(subject.size()), subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, true);
}

std::vector<Regex::Match> Regex::find_all(std::string_view subject) const {
    std::vector<Match> out;
    size_t pos = 0;
    while (pos <= subject.size()) {
        auto m = search(subject, pos);
        if (!m) break;
        // An empty match would leave pos where it was and loop forever, so the next search starts
        // one byte further. Example: x* on ab gives empty matches at 0, 1 and 2, and the loop ends
        // once pos is 3.
        pos = m->end > m->start ? m->end : m->end + 1;
        out.push_back(std::move(*m));
    }
    return out;
}

}  // namespace kx
