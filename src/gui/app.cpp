#include "gui/app.hpp"

#include <QApplication>
#include <QSystemTrayIcon>

#include "gui/companion_app.hpp"

namespace kx::gui {

int run_app(bool hidden) {
    _enable_windows_dpi();
    static int argc = 1;
    static char name[] = "korvane";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName("Korvane");
    // Closing the window hides it; the program ends through _quit_app.
    QApplication::setQuitOnLastWindowClosed(false);
    CompanionApp window;
    // Without a tray a hidden window could never be reached.
    if (!hidden || !QSystemTrayIcon::isSystemTrayAvailable()) window.show();
    return app.exec();
}

}  // namespace kx::gui
