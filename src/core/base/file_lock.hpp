#pragma once
// A lock on a file that other processes see, held by the object and
// released by the system when the process dies.
#include <filesystem>

namespace kx {

class FileLock {
public:
    // Opens (creating when missing) the lock file; holds nothing yet. The
    // file is left in place afterwards.
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Exclusive, without waiting: false when anyone holds the lock (or the
    // file could not be opened).
    bool try_exclusive();
    // Exclusive, waiting for every other holder to finish. False when the
    // file could not be opened.
    bool exclusive();
    // Shared, waiting for an exclusive holder to finish; an exclusive lock
    // held by this object turns into a shared one. False when the file could
    // not be opened.
    bool shared();

private:
    void* handle_ = nullptr;  // the system's handle, boxed on POSIX; null when the open failed
};

}  // namespace kx
