#pragma once
// Runs the window's long work (the core's network and file operations) on
// worker threads and reports back to the window thread. Workers never touch
// a widget: they report through the runner, whose signals and posted
// callables reach the window thread in the order they were made.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "core/base/errors.hpp"
#include "core/base/report.hpp"
#include "core/base/result.hpp"

namespace kx::gui {

// One piece of work for `JobRunner::run`.
struct Job {
    // Runs on a worker; returns the core's result.
    std::function<Result()> work;
    // Runs on the window thread once the worker has ended: the result, or
    // nothing when the work threw (the error has been reported by then).
    std::function<void(std::optional<Result>)> done;
    // Holds the busy state and the per-user sync lock for the whole run.
    bool busy = true;
    // Besides the log line, show an error in a message box.
    bool error_box = true;
    // Replaces the log line and the box: gets the error's text and outcome
    // (`Result::failed` unless the core's error names another), on the
    // worker. Never called for an expired session (see `session_expired`).
    std::function<void(const std::string&, Result)> on_error;
};

class JobRunner : public QObject {
    Q_OBJECT
public:
    explicit JobRunner(QObject* parent = nullptr);
    // Waits for the running work (see `wait`).
    ~JobRunner() override;

    // ---- window thread ------------------------------------------------------
    // Busy on (when asked), the work on a worker, any error to the log and a
    // message box, busy off, then `done` on the window thread. The busy
    // state is the runner's alone: callers ask `busy()` and never set it.
    void run(Job job);
    // Plain work on a worker: it reports for itself.
    void spawn(std::function<void()> work);
    // Lets the running work end (a window that goes away without ending the
    // process); quitting the program ends the process instead.
    void wait();

    // ---- any thread -----------------------------------------------------------
    // Queues `fn` on the window thread (after `delay_ms`); dropped when the
    // runner is gone by then.
    void post(std::function<void()> fn, int delay_ms = 0);
    void log(const std::string& line);
    void status(const std::string& text);
    void step(Lane lane, const std::string& key, StepState state, const std::string& detail = "");
    // Sets the flag at once; the widgets follow through `busy_changed`.
    void set_busy(bool busy);
    bool busy() const { return busy_; }
    // What the core reports through: this runner's log lines and steps.
    Reporter reporter();

signals:
    void log_line(const QString& line);
    void status_changed(const QString& text);
    void step_reported(kx::Lane lane, const QString& key, kx::StepState state, const QString& detail);
    void busy_changed(bool busy);
    // A failed job's error for a message box.
    void error_raised(const QString& text);
    // A job's work returned `Result::session_expired` or threw an error of
    // that kind: once per job, before its `done`, with no error line or box
    // of its own (whoever ends the session says so).
    void session_expired();

private:
    QThreadPool pool_;
    std::atomic<bool> busy_{false};
};

}  // namespace kx::gui
