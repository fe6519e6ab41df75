#pragma once
// The text of the error a call throws, so a test compares it with one
// EXPECT_EQ instead of a try / ADD_FAILURE / catch block of its own.
#include <functional>
#include <optional>
#include <string>

#include "core/base/errors.hpp"

namespace kx::testing {

// Only CompanionError is caught: anything else still ends the test as an
// unexpected exception. `none` comes back when nothing was thrown, so a
// missing error fails the comparison that follows.
inline std::string error_of(const std::function<void()>& f, const std::string& none = "<no error>") {
    try {
        f();
    } catch (const CompanionError& e) {
        return e.what();
    }
    return none;
}

// The kind of the CompanionError a call throws; absent when none is thrown.
inline std::optional<ErrorKind> error_kind_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const CompanionError& e) {
        return e.kind();
    }
    return std::nullopt;
}

// The outcome the CompanionError a call throws names; absent when none is thrown.
inline std::optional<Result> error_outcome_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const CompanionError& e) {
        return e.outcome();
    }
    return std::nullopt;
}

}  // namespace kx::testing
