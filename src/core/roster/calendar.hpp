#pragma once
// The officer calendar push: the staged calendarPushJson sent to the site
// once, acknowledged by its hash.
#include <filesystem>
#include <string>

#include "core/base/report.hpp"
#include "core/base/result.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"

namespace kx {

// Checks (session, officer, staged, not yet acknowledged, has invitees) and
// pushes. Reports the `events` step on lane push. Returns ok (pushed or
// nothing to do) or failed; never throws for a failed request.
Result try_push_calendar_officer(Settings& settings, const std::filesystem::path& cfg_dir,
                                 const Reporter& report = {});

// The PUT itself; ok on success (acknowledgement recorded), failed otherwise.
// Throws CompanionError when the site cannot be reached.
Result cmd_push_calendar(Settings& settings, const std::filesystem::path& cfg_dir, const Reporter& report,
                         const Config& payload);

// The push hash of the payload without its top-level `exported_at`.
std::string calendar_push_hash(const Config& payload);

// Sum of the lengths of the events' `invitees` arrays.
size_t calendar_invitee_count(const Config& payload);

// Saves last_calendar_ack_hash := calendar_push_hash(payload), that field
// alone, into <cfg_dir>/config.json and then sets it in settings. A save that
// fails is logged in one line and leaves settings unacknowledged (the next
// run sends the calendar again rather than believe it was recorded). True
// when saved.
bool persist_calendar_ack(Settings& settings, const std::filesystem::path& cfg_dir, const Config& payload,
                          const Reporter& report = {});

}  // namespace kx
