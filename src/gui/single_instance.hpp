#pragma once
// One window per user: a second start hands over to the running window
// (which comes to the front) and ends, instead of a second window syncing
// the same files. The channel is per system: a Unix socket in the user's
// runtime folder (single_instance_posix.cpp), a named pipe on Windows
// (single_instance_win.cpp).
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace kx::gui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Listens under `name`; `on_second_start` runs on this thread whenever
    // another start knocks.
    SingleInstance(const QString& name, std::function<void()> on_second_start, QObject* parent = nullptr);
    ~SingleInstance() override;
    bool listening() const;
    // Asks a running window to come to the front; true when one answered.
    static bool notify_running(const QString& name);
    // The per-user name of the running window's channel.
    static QString default_name();

private:
    struct Channel;
    std::unique_ptr<Channel> channel_;
};

}  // namespace kx::gui
