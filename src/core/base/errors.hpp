#pragma once
#include <stdexcept>
#include <string>

namespace kx {

// What a caller may do about an error, so none has to compare texts.
enum class ErrorKind {
    generic,
    sync_busy,        // another sync holds the lock: the next try may succeed
    session_expired,  // the site refused the session: log in again
    needs_user,       // the user must act first (log in, choose a guild)
};

// The one user-facing error of the core: its text is shown as it stands.
class CompanionError : public std::runtime_error {
public:
    explicit CompanionError(const std::string& msg, ErrorKind kind = ErrorKind::generic)
        : std::runtime_error(msg), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

}  // namespace kx
