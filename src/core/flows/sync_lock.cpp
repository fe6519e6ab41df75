#include "core/flows/sync_lock.hpp"

#include <thread>

#include "core/base/errors.hpp"
#include "core/config/paths.hpp"

namespace kx {

std::filesystem::path sync_lock_path() { return app_data_dir() / "sync.lock"; }

SyncLock::SyncLock(std::chrono::milliseconds wait) : SyncLock(sync_lock_path(), wait) {}

SyncLock::SyncLock(const std::filesystem::path& lock_file, std::chrono::milliseconds wait) {
    std::error_code ec;
    std::filesystem::create_directories(lock_file.parent_path(), ec);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        handle_ = _try_lock_file(lock_file);
        if (handle_) return;
        if (std::chrono::steady_clock::now() >= deadline) throw CompanionError(SYNC_BUSY_MESSAGE);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

SyncLock::~SyncLock() {
    if (handle_) _unlock_file(*handle_);
}

}  // namespace kx
