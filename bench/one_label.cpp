// The floor for the window's idle memory: a Qt 6 window with one label.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label("Korvane");
    label.show();
    return app.exec();
}
