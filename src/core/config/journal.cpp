/*
 * Keeps an append-only log of JSON objects, one per line, and wraps operations so that each leaves
 * one record. journal_append writes a line under a cross-process file lock, then rewrites the file
 * down to the newest records within a record and byte bound. journal_read and journal_summary read
 * the log back. journaled runs an operation through a reporter that watches its lines and steps.
 * It uses thread-local arrays of active actions so that a nested call of the same action fills the
 * outer call's facts instead of appending again, and an error is recorded once and rethrown.
 */
#include "core/config/journal.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string_view>

#include "core/base/errors.hpp"
#include "core/base/file_lock.hpp"
#include "core/base/files.hpp"
#include "core/config/paths.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

// An empty path means the default journal file.
fs::path resolved(const fs::path& path) { return path.empty() ? journal_path() : path; }

// Whole lines only: a last line without its line end is a write cut short.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // Empty lines are skipped; a trailing piece without a line end is still returned, and the
    // callers drop it when it does not parse as an object.
    for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
        if (nl > start) out.push_back(text.substr(start, nl - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

bool is_record(std::string_view line) {
    // The non-throwing parse marks invalid text as discarded instead of raising.
    json v = json::parse(line, nullptr, false);
    return !v.is_discarded() && v.is_object();
}

// Keeps the newest whole records within the bound.
void enforce_bound(const fs::path& path, const JournalBound& bound) {
    std::optional<std::string> text = read_file(path);
    if (!text) return;
    std::vector<std::string_view> lines = split_lines(*text);
    // Nothing is rewritten while both the record count and the byte size are within the bound.
    if (lines.size() <= bound.records && text->size() <= bound.bytes) return;
    std::vector<std::string_view> kept;
    std::uintmax_t size = 0;
    // Walks newest first, skipping non-records, and stops at the first record that would pass the
    // byte limit, so older records never fill a gap: with 1000 bytes and 400-byte lines, two are
    // kept (802 bytes).
    for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < bound.records; ++it) {
        if (!is_record(*it)) continue;
        if (size + it->size() + 1 > bound.bytes) break;
        size += it->size() + 1;
        kept.push_back(*it);
    }
    std::string out;
    out.reserve(size);
    // kept is newest first; reversing it restores the file's oldest-first order.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) (out += *it) += '\n';
    write_file_atomic(path, out);
}

}  // namespace

// Every code other than 0, 2 and 401 maps to failed.
const char* journal_result_word(int code) {
    switch (code) {
        case 0:
            return "ok";
        case 2:
            return "needs_user";
        case 401:
            return "expired";
        default:
            return "failed";
    }
}

std::string journal_outcome(const std::string& action_text, int code) {
    return i18n::t("hist_line",
                   {{"action", action_text},
                    {"result", i18n::t(std::string("hist_result_") + journal_result_word(code))}});
}

namespace {

// Actions being journaled on this thread, so a nested call of the same
// action (a push retried as a force push) adds no second record. Plain
// values only: the thread-exit destructors of thread-local objects are not
// reliable with every Windows C++ runtime (mingw-w64's frees their storage
// first).
constexpr size_t MAX_NESTED_ACTIONS = 8;
// Only the first MAX_NESTED_ACTIONS levels are remembered; deeper levels still count in
// active_depth but are never matched.
thread_local std::string_view active_actions[MAX_NESTED_ACTIONS];
thread_local JournalFacts* active_facts[MAX_NESTED_ACTIONS];
thread_local size_t active_depth = 0;
// The last error recorded on this thread, so an outer tick does not record
// again the error an inner push or pull already did.
thread_local const void* recorded_error = nullptr;

}  // namespace

fs::path journal_path() { return app_data_dir() / "journal.jsonl"; }

std::string journal_time_now() {
    using namespace std::chrono;
    // Truncated to whole seconds, then split into a calendar day and a time of day taken from
    // system_clock.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss t{now - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(t.hours().count()), static_cast<int>(t.minutes().count()),
                  static_cast<int>(t.seconds().count()));
    return buf;
}

bool journal_append(json record, const fs::path& path_in, JournalBound bound) {
    try {
        const fs::path path = resolved(path_in);
        if (!record.is_object()) return false;
        // A record's own time wins; otherwise a new object holding time first gets the record
        // merged into it.
        if (!record.contains("time")) {
            json timed = {{"time", journal_time_now()}};
            timed.update(record);
            record = std::move(timed);
        }
        std::string line = record.dump(-1, ' ', false, json::error_handler_t::replace);
        line += '\n';
        fs::create_directories(path.parent_path());
        // The lock is a sibling .lock file, so appenders in other processes take their turns with
        // this one.
        FileLock lock(fs::path(path).concat(".lock"));
        if (!lock.exclusive()) return false;
        // A line cut short by a crash gets its own line end, so the new
        // record never runs on from it.
        std::error_code ec;
        // The last byte is checked only when the file exists and is not empty.
        const auto size = fs::file_size(path, ec);
        if (!ec && size > 0) {
            std::ifstream in(path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(size) - 1);
            if (in.get() != '\n') line.insert(line.begin(), '\n');
        }
        {
            // One write of the whole line, under the lock.
            std::ofstream out(path, std::ios::binary | std::ios::app);
            if (!out) return false;
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            out.flush();
            if (!out) return false;
        }
        // Trimming runs after each append while the lock is still held.
        enforce_bound(path, bound);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<json> journal_read(size_t newest, const fs::path& path_in) {
    std::vector<json> out;
    std::optional<std::string> text;
    try {
        text = read_file(resolved(path_in));
    } catch (const std::exception&) {
    }
    // A missing or unreadable file, or newest 0, gives an empty list.
    if (!text || newest == 0) return out;
    std::vector<std::string_view> lines = split_lines(*text);
    for (auto it = lines.rbegin(); it != lines.rend() && out.size() < newest; ++it) {
        json v = json::parse(*it, nullptr, false);
        if (!v.is_discarded() && v.is_object()) out.push_back(std::move(v));
    }
    // Collected newest first, then reversed to oldest first.
    return {out.rbegin(), out.rend()};
}

std::string journal_summary(const json& r) {
    auto text = [&](const char* key) { return text_of(field(r, key)); };
    std::string out = i18n::t("hist_line", {{"action", i18n::t("hist_" + text("action"))},
                                            {"result", i18n::t("hist_result_" + text("result"))}});
    std::vector<std::string> parts;
    const std::string before = text("rev_before"), after = text("rev_after");
    // Two different revisions give a change; otherwise only the after revision is shown, if there
    // is one.
    if (!before.empty() && !after.empty() && before != after)
        parts.push_back(i18n::t("hist_rev_change", {{"before", before}, {"after", after}}));
    else if (!after.empty())
        parts.push_back(i18n::t("hist_rev", {{"rev", after}}));
    if (auto n = whole_number(field(r, "players"))) parts.push_back(i18n::tn("config.journal_players", *n));
    if (auto n = whole_number(field(r, "invitees"))) parts.push_back(i18n::tn("config.journal_invitees", *n));
    if (field(r, "merged").is_boolean() && field(r, "merged").get<bool>())
        parts.push_back(i18n::t("config.journal_merged"));
    // An addon name takes precedence over the target, and the target all is translated.
    if (!text("addon").empty())
        parts.push_back(text("addon"));
    else if (text("target") == "all")
        parts.push_back(i18n::t("hist_target_all"));
    else if (!text("target").empty())
        parts.push_back(text("target"));
    if (!text("error").empty()) parts.push_back(text("error"));
    // The first detail follows an em dash and the others follow a comma.
    for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? " \u2014 " : ", ") + parts[i];
    return out;
}

namespace {

void add_facts(json& rec, const JournalFacts& facts) {
    if (facts.merged) rec["merged"] = true;
    if (facts.rev_after) rec["rev_after"] = *facts.rev_after;
    if (facts.players) rec["players"] = *facts.players;
    if (facts.invitees) rec["invitees"] = *facts.invitees;
}

}  // namespace

Result journaled(const JournalOp& op, const Reporter& report, const JournalRun& run) {
    // A nested call of an action already running on this thread runs with the outer call's facts
    // and appends nothing.
    for (size_t i = 0; i < std::min(active_depth, MAX_NESTED_ACTIONS); ++i)
        if (active_actions[i] == op.action) return run(report, *active_facts[i]);

    json rec = {{"time", journal_time_now()}, {"action", op.action}};
    JournalFacts facts;
    bool stepped = false;
    std::string last_line, step_error;
    // Only error steps in this action's lane fill step_error: the pull lane for pull and the push
    // lane for every other action.
    const Lane lane = op.action == "pull" ? Lane::pull : Lane::push;
    LogFn watch_log = [&](const std::string& line) {
        last_line = line;
        report.line(line);
    };
    StepFn watch_step = [&](Lane l, const std::string& key, StepState status, const std::string& detail) {
        // Any run or error step counts as work for only_when_ran.
        if (status == StepState::run || status == StepState::err) stepped = true;
        if (status == StepState::err && step_error.empty() && l == lane) step_error = detail;
        report.step(l, key, status, detail);
    };
    for (auto& [k, v] : op.extra.items()) rec[k] = v;

    if (active_depth < MAX_NESTED_ACTIONS) {
        active_actions[active_depth] = op.action;
        active_facts[active_depth] = &facts;
    }
    ++active_depth;
    // Pop runs on both return and throw; leaving the outermost level clears recorded_error for the
    // next operation.
    struct Pop {
        ~Pop() {
            if (--active_depth == 0) recorded_error = nullptr;
        }
    } pop;
    Result code = Result::ok;
    try {
        code = run(report.through(watch_log, watch_step), facts);
    } catch (const std::exception& e) {
        // The same exception object, rethrown through outer journaled calls, is recorded only by
        // the innermost one.
        if (recorded_error != &e) {
            recorded_error = &e;
            add_facts(rec, facts);
            rec["result"] = "error";
            rec["error"] = e.what();
            journal_append(rec, op.path);
        }
        throw;
    }
    // only_errors records nothing here, whatever the code; only_when_ran skips a successful run
    // that started no step and set no ran.
    if (op.only_errors || (op.only_when_ran && !stepped && !facts.ran && code == Result::ok)) return code;
    add_facts(rec, facts);
    rec["result"] = journal_result_word(exit_code(code));
    rec["code"] = exit_code(code);
    // The last reported line explains a failure; without one, the first error step in this lane is
    // used.
    if (code != Result::ok) rec["error"] = !last_line.empty() ? last_line : step_error;
    journal_append(rec, op.path);
    return code;
}

}  // namespace kx
