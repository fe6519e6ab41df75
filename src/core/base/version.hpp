#pragma once
// Release versions as the site and the addons write them ("1.4.6", "v2.5").
#include <optional>
#include <string>
#include <vector>

namespace kx {

// Runs of digits as numbers, (0) when there are none. A run too long for
// 64 bits saturates.
std::vector<unsigned long long> parse_version_tuple(const std::optional<std::string>& version);
bool version_is_newer(const std::optional<std::string>& remote, const std::optional<std::string>& local);

// This program's own version. Only version.cpp is compiled with it, so a
// build that changes it (the self-update's end-to-end run) recompiles one file.
const char* client_version();

}  // namespace kx
