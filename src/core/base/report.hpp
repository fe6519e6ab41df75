#pragma once
// How every core operation reports: its log lines and its progress steps.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kx {

// One finished line; when absent the line goes to standard output.
using LogFn = std::function<void(const std::string& line)>;
// The two lanes of progress steps.
enum class Lane { push, pull };
// A step's state; `idle` is the window's own, before a step reports.
enum class StepState { idle, run, ok, skip, err };
// The names the window shows and stores: "push", "pull"; "idle", "run",
// "ok", "skip", "err".
const char* lane_name(Lane lane);
const char* step_state_name(StepState state);

// One step of a lane (its key names it, e.g. "roster") reached `state`;
// `detail` says why or how much.
using StepFn =
    std::function<void(Lane lane, const std::string& key, StepState state, const std::string& detail)>;

// Every occurrence of `token` replaced by "***"; unchanged when token is empty.
std::string redact_token(const std::string& msg, const std::string& token);

// Where an operation's lines and steps go, and the secrets no line may show.
// A face makes one from its callbacks; an operation that holds a bearer
// passes on a copy hiding it, so every line below it is redacted too.
class Reporter {
public:
    // Lines printed to standard output; no steps.
    Reporter() = default;
    // A log callback alone reports no steps.
    Reporter(LogFn log, StepFn on_step = {}) : log_(std::move(log)), on_step_(std::move(on_step)) {}

    // A copy that also writes `secret` as "***"; the same when it is empty.
    Reporter hiding(const std::string& secret) const;
    // A copy with the same secrets whose lines and steps go to these
    // callbacks instead (which pass them on themselves).
    Reporter through(LogFn log, StepFn on_step) const;
    // A copy that reports no steps.
    Reporter lines_only() const;

    // Redacts, then hands the line to the log, or prints it and flushes at
    // once. An error raised by the log reaches the caller.
    void line(const std::string& msg) const;
    // Reports one step when there is a step callback; any error it raises
    // is swallowed.
    void step(Lane lane, const std::string& key, StepState state, const std::string& detail = "") const;

private:
    LogFn log_;
    StepFn on_step_;
    std::vector<std::string> secrets_;  // longest first
};

}  // namespace kx
