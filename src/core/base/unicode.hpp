#pragma once
// Small Unicode helpers for names and whitespace in game and site texts.
// Player and guild names come from every European game locale, so letter
// case and blanks are handled beyond ASCII (Latin, Greek, Cyrillic).
#include <cstddef>
#include <string>
#include <string_view>

namespace kx::roster_text {

// Code point at s[i] and its length in bytes; an invalid byte reads as
// itself with length 1 (callers only look for blanks and letters).
char32_t decode_at(std::string_view s, size_t i, size_t& len);
void append_utf8(std::string& out, char32_t cp);

// Whitespace as the game's texts use it: ASCII blanks and the Unicode
// space separators, line and paragraph separators.
bool is_space(char32_t cp);
// Byte length of the whitespace character at s[i], 0 when there is none.
size_t space_len(std::string_view s, size_t i);

std::string strip(std::string_view s);  // whitespace trimmed at both ends
std::string lower(std::string_view s);  // Unicode lower case (European scripts)
std::string remove_spaces(std::string_view s);

}  // namespace kx::roster_text
