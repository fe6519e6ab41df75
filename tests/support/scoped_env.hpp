#pragma once
// An environment variable set (or removed, with std::nullopt) for the life
// of the object, then put back as it was.
#include <cstdlib>
#include <optional>
#include <string>

#include "support/process.hpp"

namespace kx::testing {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& v) { set_env(name_, v); }
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace kx::testing
