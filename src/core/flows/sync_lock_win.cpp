// The sync lock on Windows: an exclusive LockFileEx on an open handle,
// released by the system when the process ends.
#include "core/base/win32.hpp"
#include "core/flows/sync_lock.hpp"

namespace kx {

std::unique_ptr<SyncLock::Handle> _try_lock_file(const std::filesystem::path& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<SyncLock::Handle>(SyncLock::Handle{reinterpret_cast<std::intptr_t>(h)});
}

void _unlock_file(SyncLock::Handle& handle) {
    if (handle.value == -1) return;
    HANDLE h = reinterpret_cast<HANDLE>(handle.value);
    OVERLAPPED at{};
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
    handle.value = -1;
}

}  // namespace kx
