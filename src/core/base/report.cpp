#include "core/base/report.hpp"

#include <cstdio>
#include <mutex>

namespace kx {

std::string redact_token(const std::string& msg, const std::string& token) {
    if (token.empty()) return msg;
    std::string out;
    out.reserve(msg.size());
    size_t pos = 0;
    for (size_t hit; (hit = msg.find(token, pos)) != std::string::npos; pos = hit + token.size()) {
        out.append(msg, pos, hit - pos);
        out += "***";
    }
    out.append(msg, pos, std::string::npos);
    return out;
}

void _emit(const LogFn& log, const std::string& msg, const std::string& token) {
    std::string line = redact_token(msg, token);
    if (log) {
        log(line);
        return;
    }
    static std::mutex out_mu;  // whole lines even when two threads print
    std::lock_guard<std::mutex> lock(out_mu);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char* lane_name(Lane lane) { return lane == Lane::push ? "push" : "pull"; }

const char* step_state_name(StepState state) {
    switch (state) {
        case StepState::idle:
            return "idle";
        case StepState::run:
            return "run";
        case StepState::ok:
            return "ok";
        case StepState::skip:
            return "skip";
        case StepState::err:
            return "err";
    }
    return "idle";
}

void _step(const StepFn& on_step, Lane lane, const std::string& key, StepState state,
           const std::string& detail) {
    if (!on_step) return;
    try {
        on_step(lane, key, state, detail);
    } catch (...) {
        // A broken display must never stop a sync.
    }
}

}  // namespace kx
