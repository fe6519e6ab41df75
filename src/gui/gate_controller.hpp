#pragma once
// The update gate: the client's version check at start, and an outdated
// client held at the gate until it is updated.
#include <QObject>
#include <atomic>
#include <optional>
#include <string>

#include "core/update/client_update.hpp"
#include "gui/form_config.hpp"
#include "gui/window_context.hpp"

namespace kx::gui {

class GateController : public QObject {
    Q_OBJECT
public:
    GateController(WindowContext& ctx, FormConfig& form);

    // The version check on a worker, then the gate or the normal start.
    void boot_updates();
    void enter_update_gate(const UpdateInfo& info, bool auto_start = false);
    // Puts the gate above every page of the content when the client is held
    // there (content built after the gate was entered).
    void place_gate();
    // True (after a log line and showing the gate) while the client is held:
    // the context's `may_act` says the opposite.
    bool client_outdated();
    void apply_client_update_clicked();

    bool blocked() const { return blocked_; }
    const std::optional<UpdateInfo>& update_info() const { return update_info_; }
    // Watch starts after the start-up checks (set once the form is loaded;
    // the gate clears it).
    void set_want_watch_on_launch(bool want) { want_watch_on_launch_ = want; }

signals:
    // The client is current: the addon check, then watch when `with_watch`.
    void start_normally(bool with_watch);
    // About to hold the client: whatever runs in the background stops, and
    // the action buttons follow the held state.
    void entering();
    void quit_requested();

private:
    void restart_after_client_update(const std::string& remote);

    WindowContext& ctx_;
    FormConfig& form_;
    bool blocked_ = false;
    std::optional<UpdateInfo> update_info_;
    std::atomic<bool> update_started_{false};
    bool want_watch_on_launch_ = false;
};

}  // namespace kx::gui
