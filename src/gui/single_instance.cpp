#include "gui/single_instance.hpp"

#include <QLocalSocket>

namespace kx::gui {

SingleInstance::SingleInstance(const QString& name, std::function<void()> on_second_start, QObject* parent)
    : QObject(parent), on_second_start_(std::move(on_second_start)) {
    // Only the current user may knock.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name)) {
        // A channel left behind by a window that crashed answers nobody.
        QLocalServer::removeServer(name);
        server_.listen(name);
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            peer->deleteLater();
            if (on_second_start_) on_second_start_();
        }
    });
}

bool SingleInstance::notify_running(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(500)) return false;
    socket.disconnectFromServer();
    return true;
}

QString SingleInstance::default_name() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    return "korvane-window-" + user;
}

}  // namespace kx::gui
