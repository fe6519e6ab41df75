#include "gui/job_runner.hpp"

#include <QTimer>
#include <chrono>
#include <exception>

#include "core/base/errors.hpp"
#include "core/base/memory.hpp"
#include "core/flows/sync_lock.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

JobRunner::JobRunner(QObject* parent) : QObject(parent) {
    // Each job gets a thread at once, so a long sync never holds back a
    // profile refresh or an addon check; idle workers end soon, so an idle
    // window keeps no thread of its own.
    pool_.setMaxThreadCount(16);
    pool_.setExpiryTimeout(1000);
}

JobRunner::~JobRunner() { wait(); }

void JobRunner::wait() {
    pool_.waitForDone(static_cast<int>(std::chrono::milliseconds(std::chrono::minutes(2)).count()));
}

void JobRunner::spawn(std::function<void()> work) { pool_.start(std::move(work)); }

void JobRunner::run(Job job) {
    if (job.busy) set_busy(true);
    spawn([this, job = std::move(job)] {
        std::optional<Result> result;
        // The core's own error is shown as it stands; anything else is
        // marked as unexpected.
        std::string error, text;
        ErrorKind kind = ErrorKind::generic;
        Result outcome = Result::failed;
        try {
            // Data-changing work holds the per-user sync lock, so another
            // process's sync never interleaves with it.
            std::optional<SyncLock> lock;
            if (job.busy) lock.emplace();
            result = job.work();
        } catch (const CompanionError& e) {
            error = text = e.what();
            kind = e.kind();
            outcome = e.outcome();
        } catch (const std::exception& e) {
            text = e.what();
            error = "ERROR: " + text;
        } catch (...) {
            text = "unknown failure";
            error = "ERROR: " + text;
        }
        // An expired session is told once, by the handler of
        // `session_expired`, not by the job (the core's code is no sentence).
        const bool expired = outcome == Result::session_expired || result == Result::session_expired;
        if (kind == ErrorKind::sync_busy) {
            // Not a failure: one line, and the next action or tick tries again.
            log(i18n::t("sync_busy"));
        } else if (!text.empty() && !expired) {
            if (job.on_error) {
                job.on_error(text, outcome);
            } else {
                log(error);
                if (job.error_box) post([this, text] { emit error_raised(qs(text)); });
            }
        }
        // The busy state ends whatever happened, before the follow-up runs.
        if (job.busy) set_busy(false);
        if (expired) post([this] { emit session_expired(); });
        if (job.done) post([done = job.done, result] { done(result); });
        return_free_memory();
    });
}

void JobRunner::post(std::function<void()> fn, int delay_ms) {
    // Queued calls to one object run in posting order, after the signals
    // emitted before them.
    auto run = [this, fn = std::move(fn), delay_ms]() mutable {
        if (delay_ms <= 0) {
            fn();
        } else {
            QTimer::singleShot(delay_ms, this, std::move(fn));
        }
    };
    QMetaObject::invokeMethod(this, std::move(run), Qt::QueuedConnection);
}

void JobRunner::log(const std::string& line) { emit log_line(qs(line)); }

void JobRunner::status(const std::string& text) { emit status_changed(qs(text)); }

void JobRunner::step(Lane lane, const std::string& key, StepState state, const std::string& detail) {
    emit step_reported(lane, qs(key), state, qs(detail));
}

void JobRunner::set_busy(bool busy) {
    busy_ = busy;
    emit busy_changed(busy);
}

Reporter JobRunner::reporter() {
    return Reporter([this](const std::string& line) { log(line); },
                    [this](Lane lane, const std::string& key, StepState state, const std::string& detail) {
                        step(lane, key, state, detail);
                    });
}

}  // namespace kx::gui
