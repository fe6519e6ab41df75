#pragma once
// One sync at a time per user, across processes: the window's watch, a
// `korvane sync` in a terminal and a second window would otherwise
// interleave their writes to the same data file, SavedVariables and
// config.json. The lock is the operating system's file lock on a file in
// the per-user data folder, so a process that dies frees it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace kx {

inline constexpr const char* SYNC_BUSY_MESSAGE =
    "Another Korvane sync is running \u2014 try again in a moment.";
inline constexpr std::chrono::milliseconds SYNC_LOCK_WAIT{5000};

// Held while it lives. Throws CompanionError(SYNC_BUSY_MESSAGE) when another
// process keeps the lock for longer than `wait`.
class SyncLock {
public:
    explicit SyncLock(std::chrono::milliseconds wait = SYNC_LOCK_WAIT);
    // The lock file elsewhere (tests).
    SyncLock(const std::filesystem::path& lock_file, std::chrono::milliseconds wait);
    ~SyncLock();
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;

    // What the platform holds: a descriptor or a handle.
    struct Handle {
        std::intptr_t value = -1;
    };

private:
    std::unique_ptr<Handle> handle_;
};

// <per-user data folder>/sync.lock
std::filesystem::path sync_lock_path();

// The platform seam: try once to take the lock on `file` (created when
// missing); null when another holder has it.
std::unique_ptr<SyncLock::Handle> _try_lock_file(const std::filesystem::path& file);
void _unlock_file(SyncLock::Handle& handle);

}  // namespace kx
