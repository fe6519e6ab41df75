#pragma once
// Value rules shared by the whole core. Only the declarations of the JSON
// types come in here; a file that works with values includes base/json.hpp.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace kx {

using json = nlohmann::json;
// The configuration mapping keeps the field order of config.json.
using Config = nlohmann::ordered_json;

// Counts as true unless absent (null), false, 0, "", [] or {}.
bool counts_as_true(const json& v);
bool counts_as_true(const Config& v);

// "" when the value does not count as true, the text itself for a text,
// otherwise its plain JSON text form (whole numbers as decimal digits).
std::string text_of(const json& v);
std::string text_of(const Config& v);

// Whole numbers kept, fractions cut toward zero, true reads as 1, a text
// holding a decimal whole number (blanks allowed) read as that number.
// nullopt when the value cannot be read (or does not fit in 64 bits).
std::optional<long long> whole_number(const json& v);
std::optional<long long> whole_number(const Config& v);

// Member lookup that treats a missing key (or a non-object) as null.
const Config& field(const Config& obj, const std::string& key);
const json& field(const json& obj, const std::string& key);

}  // namespace kx
