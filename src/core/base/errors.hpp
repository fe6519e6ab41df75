#pragma once
#include <stdexcept>
#include <string>

#include "core/base/result.hpp"

namespace kx {

// Whether the next try may succeed by itself, so no caller compares texts.
enum class ErrorKind {
    generic,
    sync_busy,  // another sync holds the lock: the next try may succeed
};

// The one user-facing error of the core: its text is shown as it stands.
// What the caller must tell apart is said in the words of a returned
// `Result`: `needs_user` (log in, choose a guild first) or
// `session_expired` (the site refused the session); `failed` otherwise.
class CompanionError : public std::runtime_error {
public:
    explicit CompanionError(const std::string& msg, ErrorKind kind = ErrorKind::generic)
        : std::runtime_error(msg), kind_(kind) {}
    CompanionError(const std::string& msg, Result outcome) : std::runtime_error(msg), outcome_(outcome) {}
    ErrorKind kind() const noexcept { return kind_; }
    Result outcome() const noexcept { return outcome_; }

private:
    ErrorKind kind_ = ErrorKind::generic;
    Result outcome_ = Result::failed;
};

}  // namespace kx
