#pragma once
// The application icon, the tray icon with its menu, and tray notifications.
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <map>
#include <string>

#include "gui/window_context.hpp"

class QMenu;
class QSystemTrayIcon;

namespace kx::gui {

// The drawn application icon: an orange disc with the dark initial.
QImage app_icon_image(int size = 64);

class TrayController : public QObject {
    Q_OBJECT
public:
    explicit TrayController(WindowContext& ctx);

    void apply_window_icon();
    // The tray icon, when the desktop shows tray icons.
    void setup_tray();
    // The menu and tooltip again, in the current language.
    void refresh_tray_menu();
    // The tooltip names the last sync from the journal.
    void refresh_tooltip();
    void stop_tray();
    bool has_tray() const { return !tray_.isNull(); }

    // A tray notification of `kind` while the window is out of sight, at
    // most one a minute per kind; clicking it shows `page` (if any).
    void notify(const std::string& kind, const std::string& text, const std::string& page = "");

signals:
    void show_requested();
    void quit_requested();
    // A notification was clicked: show the window and this page ("" for none).
    void notification_clicked(const QString& page);

private:
    QMenu* make_menu();

    WindowContext& ctx_;
    QPointer<QSystemTrayIcon> tray_;
    QIcon icon_;
    std::map<std::string, std::chrono::steady_clock::time_point> notified_at_;
    std::string notify_page_;
};

}  // namespace kx::gui
