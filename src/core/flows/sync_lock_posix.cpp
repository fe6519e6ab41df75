// The sync lock on POSIX systems: flock on an open descriptor, released by
// the system when the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/flows/sync_lock.hpp"

namespace kx {

std::unique_ptr<SyncLock::Handle> _try_lock_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SyncLock::Handle>(SyncLock::Handle{fd});
}

void _unlock_file(SyncLock::Handle& handle) {
    if (handle.value < 0) return;
    const int fd = static_cast<int>(handle.value);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    handle.value = -1;
}

}  // namespace kx
