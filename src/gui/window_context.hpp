#pragma once
// What the window's controllers share: the form, the kit, the job runner,
// the desktop, the configuration file, the content the shell builds
// (`Chrome`, made again whole on a language change, so controllers reach
// its widgets only through it and check them for null), and the services
// more than one controller needs (`WindowHooks`), so no controller reaches
// into another.
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/desktop.hpp"
#include "gui/form_vars.hpp"
#include "gui/job_runner.hpp"
#include "gui/kit.hpp"

class QLabel;

namespace kx::gui {

class Sidebar;
class LogPane;
class Page;
class SyncPage;
class AddonPage;
class SettingsPage;
class UpdateGate;
class HistoryView;

struct Chrome {
    QPointer<QWidget> root;
    QPointer<QWidget> stack;
    QPointer<Sidebar> sidebar;
    QPointer<LogPane> log;
    QPointer<QLabel> status;
    std::map<std::string, QPointer<Page>> pages;
    QPointer<SyncPage> sync_page;
    QPointer<HistoryView> history_view;
    QPointer<AddonPage> addon_page;
    QPointer<SettingsPage> settings_page;
    QPointer<UpdateGate> update_gate;
    // Disabled while busy or while the client is held at the update gate.
    std::vector<QPointer<QPushButton>> action_btns;
    // Survives rebuilds.
    std::string current_page = "sync";

    // Raises page `key` and marks its page button; an unknown key does
    // nothing. Before the content is built it names the page to open on.
    void show_page(const std::string& key);
    // The page on top of the stack (the update gate included).
    QWidget* top_of_stack() const;
};

// Filled in by the shell, which owns the gate, the tray and the account; a
// test fills in recorders. An empty hook acts as a window without that part
// (no gate, no tray, nobody to tell).
struct WindowHooks {
    // False while the client is held at the update gate; saying no also
    // logs why and shows the gate again.
    std::function<bool()> may_act;
    // Whether the client is held at the gate, with nothing shown (painting).
    std::function<bool()> held_at_gate;
    // A tray notification of `kind` (see `TrayController::notify`).
    std::function<void(const std::string& kind, const std::string& text, const std::string& page)> notify;
    // The site refused the session: the one handler ends it.
    std::function<void()> session_expired;
};

struct WindowContext {
    QWidget& window;
    Kit& kit;
    FormVars& vars;
    JobRunner& runner;
    Desktop& desktop;
    Chrome& chrome;
    std::filesystem::path cfg_path;
    std::filesystem::path cfg_dir;
    WindowHooks hooks;

    bool message_box(BoxKind kind, const std::string& text) {
        return desktop.message_box(&window, kind, text);
    }
    void error_box(const std::string& text) { message_box(BoxKind::Error, text); }
    void info_box(const std::string& text) { message_box(BoxKind::Info, text); }

    bool may_act() { return !hooks.may_act || hooks.may_act(); }
    // An action may start: the client may act (asked first, as it shows the
    // gate) and no job holds the busy state.
    bool may_start() { return may_act() && !runner.busy(); }
    bool held_at_gate() const { return hooks.held_at_gate && hooks.held_at_gate(); }
    void notify(const std::string& kind, const std::string& text, const std::string& page = "") {
        if (hooks.notify) hooks.notify(kind, text, page);
    }
    void session_expired() {
        if (hooks.session_expired) hooks.session_expired();
    }
    // Sends what the runner finds on behalf of the whole window (a job the
    // site refused for its session) to the hooks; called once per context.
    void route_runner();
};

}  // namespace kx::gui
