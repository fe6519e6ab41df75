/*
 * Implements Reporter, whose copies carry log and step callbacks and a list of secrets kept
 * longest first. line redacts every secret before it logs or prints. hiding, through and
 * lines_only each return a changed copy and leave the original as it was.
 */
#include "core/base/report.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace kx {

std::string redact_token(const std::string& msg, const std::string& token) {
    if (token.empty()) return msg;
    std::string out;
    out.reserve(msg.size());
    size_t pos = 0;
    // Searching resumes after each hit, so matches never overlap: token "aa" in "aaa" gives
    // "***a".
    for (size_t hit; (hit = msg.find(token, pos)) != std::string::npos; pos = hit + token.size()) {
        out.append(msg, pos, hit - pos);
        out += "***";
    }
    out.append(msg, pos, std::string::npos);
    return out;
}

Reporter Reporter::hiding(const std::string& secret) const {
    Reporter copy = *this;
    // An empty or already listed secret returns an unchanged copy, so the list holds no
    // duplicates.
    if (secret.empty() || std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) return copy;
    // Longest first: a secret inside another must not leave the rest of it
    // readable.
    auto at = std::find_if(copy.secrets_.begin(), copy.secrets_.end(),
                           [&](const std::string& s) { return s.size() < secret.size(); });
    copy.secrets_.insert(at, secret);
    return copy;
}

Reporter Reporter::through(LogFn log, StepFn on_step) const {
    Reporter copy(std::move(log), std::move(on_step));
    copy.secrets_ = secrets_;
    return copy;
}

Reporter Reporter::lines_only() const {
    Reporter copy = *this;
    copy.on_step_ = nullptr;
    return copy;
}

void Reporter::line(const std::string& msg) const {
    std::string line = msg;
    // With "abcd" and "ab" both hidden, "abcd" becomes "***" rather than "***cd".
    for (const std::string& secret : secrets_) line = redact_token(line, secret);
    if (log_) {
        log_(line);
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
    // Reached only for a value outside the listed enumerators.
    return "idle";
}

void Reporter::step(Lane lane, const std::string& key, StepState state, const std::string& detail) const {
    if (!on_step_) return;
    try {
        on_step_(lane, key, state, detail);
    } catch (...) {
        // A broken display must never stop a sync.
    }
}

}  // namespace kx
