#include "core/base/win32.hpp"

#include <cstdio>
#include <cwctype>
#include <string>

#include "core/base/files.hpp"
#include "core/config/autostart.hpp"
#include "core/config/paths.hpp"
#include "core/update/install_layout.hpp"
#include "i18n/i18n.hpp"
#include "main/window.hpp"

namespace kx {

namespace {

std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string system_message(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : L"error " + std::to_wstring(code);
    if (buf) LocalFree(buf);
    while (!text.empty() && std::iswspace(text.back())) text.pop_back();
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n') c = L' ';
    return narrow(text);
}

// The console companion is korvane.com; korvane.exe has no console.
bool console_companion(const std::filesystem::path& self) {
    std::wstring ext = self.extension().wstring();
    for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(c));
    return ext == L".com";
}

}  // namespace

WindowModule load_window_module(const std::filesystem::path& file, std::string& why) {
    // Qt's DLLs sit beside the module; the usual search would skip that folder.
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module) {
        why = path_text(file) + ": " + system_message(GetLastError());
        return {};
    }
    WindowModule m;
    m.entry = proc_address<WindowEntry>(module, "kx_window_main");
    m.version = proc_address<WindowVersion>(module, "kx_window_version");
    if (!m.entry) why = i18n::t("cli.module_no_entry", {{"file", path_text(file)}});
    return m;
}

// The console companion (korvane.com) leaves the window to korvane.exe
// beside it: the login entry and the restart after an update name the
// program the window runs in, and the console gets its prompt back at once.
bool hand_over_window(bool hidden, int& status) {
    const std::filesystem::path self = executable_path();
    if (!console_companion(self)) {
        // A console attached for a command (korvane.exe gui) is not the window's.
        FreeConsole();
        return false;
    }
    std::filesystem::path gui = self;
    gui.replace_extension(L".exe");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(gui, ec)) return false;
    std::wstring cmd = L"\"" + gui.wstring() + L"\"";
    if (hidden) cmd += L" " + wide(AUTOSTART_FLAG);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(gui.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    status = 0;
    return true;
}

void report_window_failure(const std::string& line) {
    // The launcher waiting for this window tries again or goes back to the
    // previous version: a box here would hold it (and an unattended update).
    if (install_layout::started_by_launcher()) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    // Nobody would see korvane.exe's standard error.
    if (!console_companion(executable_path())) {
        MessageBoxW(nullptr, wide(line).c_str(), L"Korvane", MB_OK | MB_ICONERROR);
        return;
    }
    SetConsoleOutputCP(CP_UTF8);
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace kx
