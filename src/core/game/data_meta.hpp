#pragma once
// Reading the fields the site writes into a roster data file.
#include <string>
#include <string_view>

#include "core/base/values.hpp"

namespace kx {

// guild, realm, region, season, scope (texts), revision, formatVersion
// (whole numbers); a key without a match is absent.
Config extract_meta_from_lua(std::string_view text);

// A run of decimal digits from a data file as a JSON number: whole when it
// fits in 64 bits, else the nearest floating value; null beyond that range.
Config decimal_digits_value(const std::string& digits);

// "itemLevel=N rioScore=N guild_dump=yes|no analyzer=yes|no"
std::string lua_combat_summary(std::string_view text);

}  // namespace kx
