#pragma once
// The sync journal: one JSON line per push, pull, calendar push, addon
// install/update/removal and failed tick, in the per-user data folder, so
// "did my edit reach the site, and when?" has an answer after the fact.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/report.hpp"
#include "core/base/result.hpp"

namespace kx {

inline constexpr size_t JOURNAL_MAX_RECORDS = 1000;
inline constexpr std::uintmax_t JOURNAL_MAX_BYTES = 1u << 20;

struct JournalBound {
    size_t records = JOURNAL_MAX_RECORDS;
    std::uintmax_t bytes = JOURNAL_MAX_BYTES;
};

// <per-user data folder>/journal.jsonl
std::filesystem::path journal_path();

// Appends one record (its "time" set to now, UTC, when absent) as one line,
// under a lock other processes see, then drops the oldest records beyond the
// bound. Never throws: a journal that cannot be written must not stop a
// sync; false then.
// An empty `path` is journal_path().
bool journal_append(json record, const std::filesystem::path& path = {}, JournalBound bound = {});

// The newest `newest` records, oldest first. Lines that are not a whole
// JSON object (a write cut short by a crash) are skipped.
std::vector<json> journal_read(size_t newest, const std::filesystem::path& path = {});

// "2026-12-17T02:40:00Z" for now.
std::string journal_time_now();

// One line for people in the current language: "Push: done — rev 41 → 42,
// 3 players, merged".
std::string journal_summary(const json& record);

// "ok", "needs_user", "expired" or "failed": a result code as the journal
// records it.
const char* journal_result_word(int code);
// "{action}: {result}" in the current language, the result named for the
// code: the History's and the status line's one form, so the action and the
// result never have to agree in gender.
std::string journal_outcome(const std::string& action_text, int code);

// What an operation tells its record, as data: the operation sets them
// where it learns them, nothing is read back out of its lines or steps.
struct JournalFacts {
    std::optional<std::string> rev_after;  // the site's revision after it
    std::optional<long long> players;      // players sent
    std::optional<long long> invitees;     // calendar invitees sent
    bool merged = false;                   // a force push merged with the site
    bool ran = false;                      // it did its work (an update that updated)
};

// Runs one operation, then appends its record: action, result and code,
// the revision before (given), its facts, the error's text. `extra` fields
// are added as they are. With `only_when_ran`, an operation that started
// no step, set no `ran` and failed not at all (a skipped push, an update
// with nothing to do) leaves no record. Errors are recorded and thrown on;
// an operation nested in one of the same action (a push retried as a force
// push) is not recorded twice: it fills the outer one's facts.
struct JournalOp {
    std::string action;  // "push", "pull", "calendar", "install", "update", "uninstall", "tick"
    json extra = json::object();
    bool only_when_ran = false;
    bool only_errors = false;    // the tick: its steps are recorded by their own operations
    std::filesystem::path path;  // empty: journal_path()
};
using JournalRun = std::function<Result(const Reporter&, JournalFacts&)>;
Result journaled(const JournalOp& op, const Reporter& report, const JournalRun& run);

}  // namespace kx
