/*
 * Holds an advisory flock on a file opened, or created when absent, at construction. Each lock
 * call returns false when that open failed. The destructor closes the descriptor, which releases
 * whatever lock it held.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

#include "core/base/file_lock.hpp"

namespace kx {

FileLock::FileLock(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) handle_ = new int(fd);
}

FileLock::~FileLock() {
    if (!handle_) return;
    int* fd = static_cast<int*>(handle_);
    ::close(*fd);  // releases the flock
    delete fd;
}

bool FileLock::try_exclusive() {
    return handle_ && ::flock(*static_cast<int*>(handle_), LOCK_EX | LOCK_NB) == 0;
}

bool FileLock::exclusive() {
    if (!handle_) return false;
    int rc;
    // Only an interruption by a signal retries the blocking wait; any other error returns false.
    while ((rc = ::flock(*static_cast<int*>(handle_), LOCK_EX)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

bool FileLock::shared() { return handle_ && ::flock(*static_cast<int*>(handle_), LOCK_SH) == 0; }

}  // namespace kx
