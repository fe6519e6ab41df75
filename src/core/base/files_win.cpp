#include <fcntl.h>
#include <io.h>

#include "core/base/win32.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/files_platform.hpp"
#include "i18n/i18n.hpp"

namespace kx {

const char* const NATIVE_LINE_END = "\r\n";

namespace {

int errno_of(DWORD e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

// Renaming over a file that someone holds open is refused on Windows until
// they close it; scanners and backup agents let go within moments.
bool busy(DWORD e) {
    return e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION;
}

// FileRenameInfoEx with these flags (Windows 10 and later, NTFS) replaces a
// target that readers hold open with delete sharing; older systems and other
// file systems refuse the call, and MoveFileExW does the rest.
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;
constexpr int FILE_RENAME_INFO_EX_CLASS = 22;

struct RenameInfo {
    DWORD flags;
    HANDLE root;
    DWORD name_bytes;
    WCHAR name[1];
};

// DWORD error of one attempt; 0 on success.
DWORD rename_posix(const fs::path& from, const fs::path& to) {
    HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    const std::wstring target = fs::absolute(to).wstring();
    std::vector<char> buf(sizeof(RenameInfo) + target.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<RenameInfo*>(buf.data());
    info->flags = RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS;
    info->root = nullptr;
    info->name_bytes = static_cast<DWORD>(target.size() * sizeof(WCHAR));
    std::memcpy(info->name, target.c_str(), target.size() * sizeof(WCHAR));
    DWORD err =
        SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(FILE_RENAME_INFO_EX_CLASS), info,
                                   static_cast<DWORD>(buf.size()))
            ? 0
            : GetLastError();
    CloseHandle(h);
    return err;
}

DWORD rename_once(const fs::path& from, const fs::path& to) {
    DWORD err = rename_posix(from, to);
    if (err == 0 || err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return err;
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : GetLastError();
}

// Last resort when the target stays busy: a reader that shares delete (our
// own reads, where the system cannot replace an open file) still lets the
// target be renamed, so it steps aside, the new file takes its name, and the
// old one goes once its last reader closes it. For that moment the name is
// free, which is why this comes only after the retries.
DWORD step_aside(const fs::path& from, const fs::path& to) {
    static std::atomic<unsigned> counter{0};
    fs::path aside = to;
    aside += ".old" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++);
    if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return GetLastError();
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD err = GetLastError();
        MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        return err;
    }
    DeleteFileW(aside.c_str());
    return 0;
}

}  // namespace

void files_platform::write_new_file(const fs::path& tmp, std::string_view bytes, bool flush) {
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail(i18n::t("files.cannot_create"), tmp, errno_of(GetLastError()));
    size_t off = 0;
    while (off < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - off, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(h, bytes.data() + off, chunk, &wrote, nullptr) || wrote == 0) {
            int e = errno_of(GetLastError());
            CloseHandle(h);
            fail(i18n::t("files.cannot_write"), tmp, e);
        }
        off += wrote;
    }
    bool flushed = !flush || FlushFileBuffers(h) != 0;
    int e = flushed ? 0 : errno_of(GetLastError());
    CloseHandle(h);
    if (!flushed) fail(i18n::t("files.cannot_flush"), tmp, e);
}

std::FILE* files_platform::open_for_reading(const fs::path& p) {
    HANDLE h =
        CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "rb");
    if (!f) _close(fd);
    return f;
}

void files_platform::replace_file(const fs::path& from, const fs::path& to) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 50)) {
        DWORD err = rename_once(from, to);
        if (err == 0) return;
        if (busy(err) && std::chrono::steady_clock::now() >= give_up) err = step_aside(from, to);
        if (err == 0) return;
        if (!busy(err) || std::chrono::steady_clock::now() >= give_up)
            throw fs::filesystem_error(i18n::t("files.cannot_rename"), from, to,
                                       std::error_code(errno_of(err), std::generic_category()));
        Sleep(pause);
    }
}

// No one-step exchange here: callers fall back to two renames.
bool exchange_paths(const fs::path&, const fs::path&) { return false; }

unsigned long files_platform::current_process_id() { return GetCurrentProcessId(); }

bool files_platform::process_running(unsigned long pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

bool is_terminal(std::FILE* f) { return _isatty(_fileno(f)) != 0; }

}  // namespace kx
