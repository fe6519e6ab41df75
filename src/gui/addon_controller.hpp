#pragma once
// The Addon page's behaviour: the status check, update, install, reinstall
// and removal, each on the job runner.
#include <QObject>
#include <map>
#include <string>

#include "core/addons/catalog.hpp"
#include "core/net/request.hpp"
#include "gui/form_config.hpp"
#include "gui/window_context.hpp"

namespace kx::gui {

class AddonController : public QObject {
    Q_OBJECT
public:
    AddonController(WindowContext& ctx, FormConfig& form);

    // The rows as the last check found them, enabled unless busy or blocked.
    void paint_addon_rows();
    // The status check on a worker; `auto_update` updates what it finds outdated.
    void refresh_addon_status(bool auto_update = false);
    void update_outdated();
    void install(const std::string& target, bool reinstall = false);
    void remove_addon(const std::string& target);

    // Kept across a rebuild of the window.
    const std::map<std::string, AddonStatus>& addon_status() const { return addon_status_; }
    void set_addon_status(std::map<std::string, AddonStatus> rows) { addon_status_ = std::move(rows); }

private:
    // Archive download progress for the status bar, callable from a worker.
    ProgressFn download_progress();

    WindowContext& ctx_;
    FormConfig& form_;
    std::map<std::string, AddonStatus> addon_status_;
    // Addons the start-up check found outdated; told once they are updated.
    std::string start_update_names_;
};

}  // namespace kx::gui
