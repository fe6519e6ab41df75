#pragma once
// The roster push (officers only) and its acknowledgement.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"

namespace kx {

struct PushOptions {
    bool force = false;              // merge onto the site's roster and its revision
    bool require_pushprep = false;   // only a request staged in SavedVariables will do
    bool merge_on_conflict = false;  // after a 409, redo the push once as a force push
    bool do_calendar = true;         // run the officer calendar push first
    // Called once the site has accepted the push, before the pull, with the
    // request as it was read (before any merge) and the site's revision
    // ("?" when it named none): the moment to record the acknowledgement.
    // Without it, cmd_push records a staged request's acknowledgement itself
    // (persist_push_ack, revision "ok" when the site named none).
    std::function<void(const Config& sent, const std::string& revision)> on_accepted;
};

// PUTs the staged roster request (or the data-file payload unless
// require_pushprep), after success pulls the fresh data file and blanks the
// staged request (only that one: an edit the game staged meanwhile stays).
// A force push whose merge changes nothing on the site sends nothing and
// counts as accepted, so a push whose answer was lost is never applied twice. Returns ok (pushed, or skipped
// for a non-officer), failed, needs_user (conflict left after the retry rules) or, after a successful PUT,
// the pull's result. Throws CompanionError from validate_settings, and when the site cannot be reached during
// a PUT or a force push's reads.
Result cmd_push(Settings& settings, const std::filesystem::path& cfg_dir, const PushOptions& opts = {},
                const Reporter& report = {});

// Records a successful push of a staged request: last_push_ack_hash (its
// push hash) and last_push_ack_revision (revision text, "" when absent),
// then saves those two fields into <cfg_dir>/config.json; a failed save is
// ignored.
void persist_push_ack(Settings& settings, const std::filesystem::path& cfg_dir, const Config& payload,
                      const std::optional<std::string>& revision);

}  // namespace kx
