#include "gui/app.hpp"

#include <QApplication>
#include <QSystemTrayIcon>

#include "gui/companion_app.hpp"
#include "gui/single_instance.hpp"
#include "gui/state_report.hpp"

namespace kx::gui {

int run_app(bool hidden) {
    enable_windows_dpi();
    static int argc = 1;
    static char name[] = "korvane";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName("Korvane");
    // Closing the window hides it; the program ends through quit_app.
    QApplication::setQuitOnLastWindowClosed(false);
    // A second start brings the running window to the front and ends.
    const QString channel = SingleInstance::default_name();
    if (SingleInstance::notify_running(channel)) return 0;
    // Without a tray a hidden window could never be reached.
    const bool in_tray = hidden && QSystemTrayIcon::isSystemTrayAvailable();
    CompanionApp window({.build_on_show = in_tray});
    SingleInstance single(channel, [&window] { window.bring_to_front(); });
    install_state_report(&window, [&window] { return window.state_report(); });
    if (!in_tray) window.show();
    return app.exec();
}

}  // namespace kx::gui
