/*
 * Reads a whole file into one buffer. On Linux it reads from the descriptor straight into a
 * huge-page-aligned anonymous mapping for files of 8 MiB and up, or into a heap array otherwise.
 * Elsewhere it reads via read_file and copies the bytes. FileBytes owns whichever buffer it used
 * and frees it in release, which the destructor and move assignment both call. find_bytes is a
 * bounded substring search using memmem on glibc.
 */
#include "core/game/file_bytes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "core/base/files.hpp"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kx::roster_io {

namespace fs = std::filesystem;

// Starts from the member defaults and moves by assignment, so both paths share one transfer.
FileBytes::FileBytes(FileBytes&& o) noexcept { *this = std::move(o); }

FileBytes& FileBytes::operator=(FileBytes&& o) noexcept {
    if (this != &o) {
        release();
        data_ = o.data_;
        size_ = o.size_;
        map_ = o.map_;
        map_len_ = o.map_len_;
        // The source is emptied so its destructor does not unmap or free what this object now
        // owns.
        heap_ = std::move(o.heap_);
        o.data_ = nullptr;
        o.size_ = 0;
        o.map_ = nullptr;
        o.map_len_ = 0;
    }
    return *this;
}

FileBytes::~FileBytes() { release(); }

void FileBytes::release() {
#if defined(__linux__)
    if (map_) ::munmap(map_, map_len_);
#endif
    map_ = nullptr;
    map_len_ = 0;
    heap_.reset();
    data_ = nullptr;
    size_ = 0;
}

namespace {

void set_err(std::string* err, int e, const fs::path& p) {
    if (err) *err = std::string(std::strerror(e)) + ": " + path_text(p);
}

}  // namespace

std::optional<FileBytes> FileBytes::read(const fs::path& p, std::string* err) {
    FileBytes out;
#if defined(__linux__)
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        set_err(err, errno, p);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        set_err(err, errno, p);
        ::close(fd);
        return std::nullopt;
    }
    size_t want = static_cast<size_t>(st.st_size);
    // HUGE is 2 MiB, so the mapping is used at 8 MiB and above.
    constexpr size_t HUGE = size_t(2) << 20;
    if (want >= 4 * HUGE) {
        // Rounds up to whole 2 MiB units and adds one more for aligning the start. A
        // 9,000,000-byte file rounds up to 10 MiB, so the mapping is 12 MiB.
        size_t len = (want + HUGE - 1) / HUGE * HUGE + HUGE;
        void* m = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            out.map_ = m;
            out.map_len_ = len;
            auto addr = reinterpret_cast<uintptr_t>(m);
            // Rounds the address up to the next 2 MiB boundary; the spare unit keeps all want
            // bytes inside the mapping.
            out.data_ = reinterpret_cast<char*>((addr + HUGE - 1) & ~(uintptr_t(HUGE) - 1));
#ifdef MADV_HUGEPAGE
            ::madvise(out.data_, len - HUGE, MADV_HUGEPAGE);
#endif
        }
    }
    // Smaller files, or a failed mmap, use the heap; an empty file still gets one byte so data_ is
    // never null.
    if (!out.data_) {
        out.heap_.reset(new char[want ? want : 1]);
        out.data_ = out.heap_.get();
    }
    size_t got = 0;
    while (got < want) {
        ssize_t n = ::read(fd, out.data_ + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            set_err(err, errno, p);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;  // the file shrank while being read
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // The bytes actually read, which may be fewer than st_size.
    out.size_ = got;
    return out;
#else
    auto data = read_file(p);
    if (!data) {
        set_err(err, errno ? errno : EIO, p);
        return std::nullopt;
    }
    out.heap_.reset(new char[data->size() ? data->size() : 1]);
    std::memcpy(out.heap_.get(), data->data(), data->size());
    out.data_ = out.heap_.get();
    out.size_ = data->size();
    return out;
#endif
}

size_t find_bytes(std::string_view hay, std::string_view needle, size_t from) {
    // Also rejects a from beyond the end; an empty needle at a valid from matches at from.
    if (from > hay.size() || needle.size() > hay.size() - from) return std::string_view::npos;
#if defined(__GLIBC__)
    const void* hit = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay.data()) : std::string_view::npos;
#else
    auto it = std::search(hay.begin() + from, hay.end(),
                          std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    return it == hay.end() ? std::string_view::npos : static_cast<size_t>(it - hay.begin());
#endif
}

}  // namespace kx::roster_io
