// The single-instance channel as a Unix socket, watched by the window's
// event loop: no network module is loaded for it.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "gui/single_instance.hpp"

namespace kx::gui {

namespace {

// Only a folder of this user's that nobody else may enter holds the
// channel, so no other user can knock or sit on its name.
bool private_folder(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The user's runtime folder, else a folder of the user's own under the
// temporary folder; empty when neither is private.
std::string channel_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && private_folder(runtime)) return runtime;
    const std::string dir = QDir::tempPath().toStdString() + "/korvane-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);
    return private_folder(dir) ? dir : std::string();
}

std::optional<sockaddr_un> channel_address(const QString& name) {
    const std::string folder = channel_folder();
    if (folder.empty()) return std::nullopt;
    const std::string path = folder + "/" + name.toStdString();
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path)) return std::nullopt;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

int open_socket() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

int listen_at(const sockaddr_un& addr) {
    const int fd = open_socket();
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd, 8) == 0)
        return fd;
    ::close(fd);
    return -1;
}

}  // namespace

struct SingleInstance::Channel {
    int fd = -1;
    std::string path;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Channel() {
        notifier.reset();
        if (fd < 0) return;
        ::close(fd);
        ::unlink(path.c_str());
    }
};

SingleInstance::SingleInstance(const QString& name, std::function<void()> on_second_start, QObject* parent)
    : QObject(parent), channel_(std::make_unique<Channel>()) {
    const auto addr = channel_address(name);
    if (!addr) return;
    Channel& ch = *channel_;
    ch.path = addr->sun_path;
    ch.fd = listen_at(*addr);
    if (ch.fd < 0) {
        // A channel left behind by a window that crashed answers nobody.
        ::unlink(ch.path.c_str());
        ch.fd = listen_at(*addr);
    }
    if (ch.fd < 0) return;
    ::chmod(ch.path.c_str(), 0600);
    ch.notifier = std::make_unique<QSocketNotifier>(ch.fd, QSocketNotifier::Read);
    connect(ch.notifier.get(), &QSocketNotifier::activated, this, [&ch, on_second_start] {
        int peer = -1;
        while ((peer = ::accept(ch.fd, nullptr, nullptr)) >= 0) {
            ::close(peer);
            if (on_second_start) on_second_start();
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listening() const { return channel_->fd >= 0; }

bool SingleInstance::notify_running(const QString& name) {
    const auto addr = channel_address(name);
    if (!addr) return false;
    const int fd = open_socket();
    if (fd < 0) return false;
    // A window whose queue is full still runs.
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) == 0 ||
                          errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return answered;
}

}  // namespace kx::gui
