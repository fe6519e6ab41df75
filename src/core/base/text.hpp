#pragma once
// Text helpers shared by the core: UTF-8 with replacement, trimming, and a
// thin PCRE2 wrapper for the patterns the core matches.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// Bytes read as UTF-8 "with replacement": each invalid sequence becomes U+FFFD.
std::string utf8_replace(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// The one UTF-8 decoder: length of the well-formed sequence at s[i] (its
// code point into *cp when given), 0 when the bytes there are not UTF-8
// (overlong forms and surrogates included). i must be below s.size().
size_t utf8_decode(std::string_view s, size_t i, char32_t* cp = nullptr);

std::string trim(std::string_view s);  // ASCII and Unicode-less blanks
std::string lower_ascii(std::string_view s);
bool starts_with(std::string_view s, std::string_view p);
bool ends_with(std::string_view s, std::string_view p);

// Python-style byte-string literal of raw bytes: b'...' with \n, \r, \t,
// \\, \' and \xNN for everything outside printable ASCII.
std::string bytes_literal(std::string_view bytes);
// Python-style quoted literal of a text: '...' (or "..." when the text holds
// a single quote but no double quote), non-ASCII kept as is.
std::string text_literal(std::string_view text);

// PCRE2 (8-bit, UTF mode) compiled once, matched many times.
class Regex {
public:
    enum Flags : unsigned {
        NONE = 0,
        ICASE = 1u << 0,      // case-insensitive
        DOTALL = 1u << 1,     // . matches a line end
        MULTILINE = 1u << 2,  // ^ and $ at every line
    };
    struct Match {
        size_t start = 0, end = 0;                       // whole match, byte offsets
        std::vector<std::optional<std::string>> groups;  // 0 = whole match
        std::vector<std::pair<size_t, size_t>> spans;    // byte offsets per group (npos when unset)
        const std::string& str(size_t i = 0) const;      // empty text when unset
    };

    explicit Regex(std::string_view pattern, unsigned flags = NONE);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // First match at or after `from`.
    std::optional<Match> search(std::string_view subject, size_t from = 0) const;
    // Match anchored at the start that must cover the whole subject.
    std::optional<Match> fullmatch(std::string_view subject) const;
    std::vector<Match> find_all(std::string_view subject) const;
    bool contains(std::string_view subject) const { return search(subject).has_value(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kx
