/*
 * Takes the per-user sync lock by retrying a non-blocking exclusive file lock every 100 ms until
 * it succeeds or the wait runs out.
 */
#include "core/flows/sync_lock.hpp"

#include <thread>

#include "core/base/errors.hpp"
#include "core/base/file_lock.hpp"
#include "core/config/paths.hpp"
#include "i18n/i18n.hpp"

namespace kx {

std::filesystem::path sync_lock_path() { return app_data_dir() / "sync.lock"; }

SyncLock::SyncLock(std::chrono::milliseconds wait) : SyncLock(sync_lock_path(), wait) {}

SyncLock::SyncLock(const std::filesystem::path& lock_file, std::chrono::milliseconds wait) {
    std::error_code ec;
    std::filesystem::create_directories(lock_file.parent_path(), ec);
    lock_ = std::make_unique<FileLock>(lock_file);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!lock_->try_exclusive()) {
        // With a wait of 0 the deadline has already passed after one failed try, so the
        // constructor throws at once.
        if (std::chrono::steady_clock::now() >= deadline)
            throw CompanionError(i18n::t("sync.busy"), ErrorKind::sync_busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

SyncLock::~SyncLock() = default;

}  // namespace kx
