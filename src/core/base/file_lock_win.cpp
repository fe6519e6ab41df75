/*
 * Windows side of FileLock. The file is opened or created hidden and shared for reading and
 * writing, so other processes can still open it. Locking takes a one-byte range at offset zero
 * through LockFileEx, and closing the handle releases it.
 */
#include "core/base/file_lock.hpp"
#include "core/base/win32.hpp"

namespace kx {

namespace {

bool lock_range(HANDLE h, DWORD flags) {
    OVERLAPPED ov{};
    return ::LockFileEx(h, flags, 0, 1, 0, &ov) != 0;
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

FileLock::~FileLock() {
    if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));  // releases the lock
}

bool FileLock::try_exclusive() {
    return handle_ &&
           lock_range(static_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
}

bool FileLock::exclusive() {
    return handle_ && lock_range(static_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK);
}

bool FileLock::shared() {
    if (!handle_) return false;
    HANDLE h = static_cast<HANDLE>(handle_);
    OVERLAPPED ov{};
    ::UnlockFileEx(h, 0, 1, 0, &ov);  // drops an exclusive lock held here; harmless otherwise
    // Flags 0 ask for a shared lock that waits until it is granted.
    return lock_range(h, 0);
}

}  // namespace kx
