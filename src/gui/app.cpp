#include "gui/app.hpp"

#include <QApplication>

#include "gui/companion_app.hpp"

namespace kx::gui {

int run_app() {
    _enable_windows_dpi();
    static int argc = 1;
    static char name[] = "korvane";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName("Korvane");
    // Closing the window hides it; the program ends through _quit_app.
    QApplication::setQuitOnLastWindowClosed(false);
    CompanionApp window;
    window.show();
    return app.exec();
}

}  // namespace kx::gui
