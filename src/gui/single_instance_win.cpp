// The single-instance channel as a named pipe (QLocalServer).
#include <QLocalServer>
#include <QLocalSocket>

#include "gui/single_instance.hpp"

namespace kx::gui {

struct SingleInstance::Channel {
    QLocalServer server;
};

SingleInstance::SingleInstance(const QString& name, std::function<void()> on_second_start, QObject* parent)
    : QObject(parent), channel_(std::make_unique<Channel>()) {
    QLocalServer& server = channel_->server;
    // Only the current user may knock.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(name)) {
        // A channel left behind by a window that crashed answers nobody.
        QLocalServer::removeServer(name);
        server.listen(name);
    }
    connect(&server, &QLocalServer::newConnection, this, [&server, on_second_start] {
        while (QLocalSocket* peer = server.nextPendingConnection()) {
            peer->deleteLater();
            if (on_second_start) on_second_start();
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listening() const { return channel_->server.isListening(); }

bool SingleInstance::notify_running(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(500)) return false;
    socket.disconnectFromServer();
    return true;
}

}  // namespace kx::gui
