/*
 * Decodes, encodes and tests Unicode characters for name handling, tolerating invalid bytes
 * instead of rejecting the text. decode_at wraps utf8_decode and reads an invalid byte as itself,
 * so a caller can step over it one byte at a time. space_len combines it with is_space, and strip
 * and remove_spaces use space_len to find blanks. lower maps each decoded letter through lower_cp
 * and re-encodes it with append_utf8.
 */
#include "core/base/unicode.hpp"

#include "core/base/text.hpp"

namespace kx::roster_text {

char32_t decode_at(std::string_view s, size_t i, size_t& len) {
    char32_t cp = 0;
    len = utf8_decode(s, i, &cp);
    if (len) return cp;
    len = 1;
    return static_cast<unsigned char>(s[i]);
}

// Expects a code point no higher than 0x10FFFF; each branch writes the shortest form for its
// range, so 0xE9 gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_space(char32_t cp) {
    // The ASCII blanks include the separator controls 0x1C to 0x1F as well as tab through carriage
    // return.
    if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F)) return true;
    if (cp < 0x85) return false;
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

size_t space_len(std::string_view s, size_t i) {
    if (i >= s.size()) return 0;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return is_space(c) ? 1 : 0;
    size_t len;
    char32_t cp = decode_at(s, i, len);
    // len > 1 keeps a stray byte such as a lone A0 from counting as a no-break space, since
    // decode_at reads it as that value with length 1.
    return (len > 1 && is_space(cp)) ? len : 0;
}

std::string strip(std::string_view s) {
    size_t b = 0;
    while (b < s.size()) {
        size_t n = space_len(s, b);
        if (!n) break;
        b += n;
    }
    size_t e = s.size();
    // Walk back to the start of each trailing character before testing it.
    while (e > b) {
        // Steps back over at most three continuation bytes to find where the last character
        // starts. Example: a text ending in E3 80 80 (U+3000) puts start three bytes back,
        // space_len returns 3, which equals e - start, so that character is trimmed.
        size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
        size_t n = space_len(s, start);
        if (n != e - start) break;
        e = start;
    }
    return std::string(s.substr(b, e - b));
}

namespace {

char32_t lower_cp(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Latin-1 capitals lie 32 below their small letters; 0xD7, the multiplication sign, has no
    // case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        // Latin Extended-A alternates capital and small letter, but these two stretches put the
        // capital on the odd code point: 0x139 maps to 0x13A, whereas 0x100 maps to 0x101.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
        // These have no capital and small pairing here and map to themselves.
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    // Cyrillic 0x400 to 0x40F lowercase 80 higher (0x401 to 0x451), the basic capitals 32 higher
    // (0x410 to 0x430).
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x460 && c <= 0x4FF && c != 0x482 && !(c >= 0x483 && c <= 0x489)) {
        // Cyrillic supplement letters come in upper/lower pairs.
        if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 1) ? c + 1 : c;
        if (c == 0x4C0) return 0x4CF;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x1E00 && c <= 0x1EFF && c != 0x1E9E && !(c >= 0x1E96 && c <= 0x1E9F))
        return (c % 2 == 0) ? c + 1 : c;
    if (c == 0x1E9E) return 0xDF;
    return c;
}

}  // namespace

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
            ++i;
            continue;
        }
        size_t len;
        char32_t cp = decode_at(s, i, len);
        // ASCII is handled above, so length 1 means an invalid byte; it is copied unchanged
        // instead of being re-encoded as a character.
        if (len == 1) {
            out += s[i];
        } else {
            append_utf8(out, lower_cp(cp));
        }
        i += len;
    }
    return out;
}

std::string remove_spaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = space_len(s, i);
        if (n) {
            i += n;
            continue;
        }
        out += s[i++];
    }
    return out;
}

}  // namespace kx::roster_text
