#pragma once
// Canonical JSON text and the push hash that fingerprints a staged request.
#include <string>

#include "core/base/values.hpp"

namespace kx {

// Members of every object sorted by name (code-point order), no
// whitespace, non-ASCII written as is, standard escapes, numbers as
// decoded (integers in decimal, fractions in shortest round-trip form with
// the exponent style of the site's own tooling, e.g. 1e+16, 1e-05, 0.1).
std::string canonical_json(const Config& value);
std::string canonical_json(const json& value);

// Shortest round-trip text of a double: "0.1", "100.0", "1e+16", "1e-05".
std::string format_double(double d);

// Lowercase hexadecimal SHA-256 of the bytes.
std::string sha256_hex(const std::string& bytes);

// The push hash: SHA-256 (64 lowercase hex digits) of the canonical JSON.
std::string pushprep_hash(const Config& payload);

}  // namespace kx
