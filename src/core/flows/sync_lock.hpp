#pragma once
// One sync at a time per user, across processes: the window's watch, a
// `korvane sync` in a terminal and a second window would otherwise
// interleave their writes to the same data file, SavedVariables and
// config.json. The lock is the system's lock on a file in the per-user data
// folder (base/file_lock.hpp), so a process that dies frees it.
#include <chrono>
#include <filesystem>
#include <memory>

namespace kx {

class FileLock;

inline constexpr std::chrono::milliseconds SYNC_LOCK_WAIT{5000};

// Held while it lives. Throws CompanionError (the "sync.busy" sentence, kind sync_busy) when another
// process keeps the lock for longer than `wait`.
class SyncLock {
public:
    explicit SyncLock(std::chrono::milliseconds wait = SYNC_LOCK_WAIT);
    // The lock file elsewhere (tests).
    SyncLock(const std::filesystem::path& lock_file, std::chrono::milliseconds wait);
    ~SyncLock();
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;

private:
    std::unique_ptr<FileLock> lock_;
};

// <per-user data folder>/sync.lock
std::filesystem::path sync_lock_path();

}  // namespace kx
