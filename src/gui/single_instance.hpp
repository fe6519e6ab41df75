#pragma once
// One window per user: a second start hands over to the running window
// (which comes to the front) and ends, instead of a second window syncing
// the same files.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

namespace kx::gui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Listens under `name`; `on_second_start` runs on this thread whenever
    // another start knocks.
    SingleInstance(const QString& name, std::function<void()> on_second_start, QObject* parent = nullptr);
    bool listening() const { return server_.isListening(); }
    // Asks a running window to come to the front; true when one answered.
    static bool notify_running(const QString& name);
    // The per-user name of the running window's channel.
    static QString default_name();

private:
    QLocalServer server_;
    std::function<void()> on_second_start_;
};

}  // namespace kx::gui
