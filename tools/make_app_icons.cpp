// Writes the drawn application icon as <dir>/<n>x<n>/korvane.png for the
// sizes desktops look for; the package installs them into the hicolor theme.
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "gui/tray_controller.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_app_icons DIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QString("%1/%2x%2").arg(out).arg(size);
        if (!QDir().mkpath(dir) || !kx::gui::app_icon_image(size).save(dir + "/korvane.png")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
