#pragma once
#include <stdexcept>
#include <string>

namespace kx {

// The one user-facing error of the core: its text is shown as it stands.
class CompanionError : public std::runtime_error {
public:
    explicit CompanionError(const std::string& msg) : std::runtime_error(msg) {}
};

}  // namespace kx
