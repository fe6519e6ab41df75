#pragma once
// The two callbacks through which every core operation reports.
#include <functional>
#include <string>

namespace kx {

// One finished line; when absent the line goes to standard output.
using LogFn = std::function<void(const std::string& line)>;
// lane ("push"/"pull"), key, status ("run","ok","skip","err"), detail.
using StepFn = std::function<void(const std::string& lane, const std::string& key, const std::string& status,
                                  const std::string& detail)>;

inline constexpr const char* PUSH_STEP_KEYS[] = {"events", "roster", "members"};
inline constexpr const char* PULL_STEP_KEYS[] = {"roster", "members", "meta", "news"};

// Every occurrence of `token` replaced by "***"; unchanged when token is empty.
std::string redact_token(const std::string& msg, const std::string& token);

// Redacts, then hands the line to `log`, or prints it and flushes at once.
// An error raised by `log` reaches the caller.
void _emit(const LogFn& log, const std::string& msg, const std::string& token = "");

// Reports one step when `on_step` is given; any error it raises is swallowed.
void _step(const StepFn& on_step, const std::string& lane, const std::string& key, const std::string& status,
           const std::string& detail = "");

}  // namespace kx
