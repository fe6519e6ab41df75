#pragma once
// What the window's controllers share: the form, the kit, the job runner,
// the desktop, the configuration file, and the content the shell builds
// (`Chrome`, made again whole on a language change, so controllers reach
// its widgets only through it and check them for null).
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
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

struct WindowContext {
    QWidget& window;
    Kit& kit;
    FormVars& vars;
    JobRunner& runner;
    Desktop& desktop;
    Chrome& chrome;
    std::filesystem::path cfg_path;
    std::filesystem::path cfg_dir;

    bool message_box(BoxKind kind, const std::string& text) {
        return desktop.message_box(&window, kind, text);
    }
    void error_box(const std::string& text) { message_box(BoxKind::Error, text); }
    void info_box(const std::string& text) { message_box(BoxKind::Info, text); }
};

}  // namespace kx::gui
