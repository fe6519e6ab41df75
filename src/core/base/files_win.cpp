#include <io.h>

#include "core/base/win32.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "core/base/files.hpp"
#include "core/base/files_platform.hpp"

namespace kx {

const char* const NATIVE_LINE_END = "\r\n";

// No flush to the disk beyond the stream's own here.
void files_platform::write_new_file(const fs::path& tmp, std::string_view bytes) {
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) fail("cannot create", tmp, EACCES);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) fail("cannot write", tmp, EIO);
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
