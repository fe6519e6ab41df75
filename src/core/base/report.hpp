#pragma once
// The two callbacks through which every core operation reports.
#include <functional>
#include <string>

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

// Redacts, then hands the line to `log`, or prints it and flushes at once.
// An error raised by `log` reaches the caller.
void _emit(const LogFn& log, const std::string& msg, const std::string& token = "");

// Reports one step when `on_step` is given; any error it raises is swallowed.
void _step(const StepFn& on_step, Lane lane, const std::string& key, StepState state,
           const std::string& detail = "");

}  // namespace kx
