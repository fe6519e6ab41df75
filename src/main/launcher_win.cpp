// The stable launcher in the install folder (korvane.exe, korvane.com, and
// unins000.exe as the uninstaller's front): it finds the current version
// folder and starts the same-named program there. Shortcuts, the login
// entry, the uninstall entry and the self-update name these files, which
// no update ever rewrites in place. Linked statically: no DLL beside it.
#include "core/base/win32.hpp"

// After <windows.h>, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/config/paths.hpp"
#include "core/update/install_layout.hpp"
#include "i18n/i18n.hpp"

namespace fs = std::filesystem;
namespace layout = kx::install_layout;

namespace {

// The window may take long to come up under a loaded machine; a program
// still starting after this is left alone, neither good nor bad.
constexpr DWORD WINDOW_WAIT_MS = 180000;

std::wstring lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The command line after the program's own name, exactly as it was given,
// so every argument reaches the version's program quoted as the caller
// quoted it.
std::wstring argument_tail() {
    const wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

std::vector<std::wstring> arguments() {
    std::vector<std::wstring> out;
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 1; argv && i < n; ++i) out.emplace_back(argv[i]);
    if (argv) LocalFree(argv);
    return out;
}

// The arguments that open the window, as the program reads them.
bool window_arguments(const std::vector<std::wstring>& args) {
    return args.empty() || (args.size() == 1 && (args[0] == L"--force" || args[0] == L"--autostart"));
}

bool console_program(const fs::path& self) { return lower(self.extension().wstring()) == L".com"; }

void tell(const fs::path& self, const std::string& line) {
    if (!console_program(self)) {
        MessageBoxW(nullptr, wide(line).c_str(), L"Korvane", MB_OK | MB_ICONERROR);
        return;
    }
    SetConsoleOutputCP(CP_UTF8);
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

struct Child {
    PROCESS_INFORMATION pi{};
    bool ok = false;
};

// Starts `program` with `tail` as its arguments, suspended when asked (so
// its window event exists before it can look for it). A command gets this
// process's standard streams, redirected or not.
enum class Streams { own, shared };
Child start(const fs::path& program, const std::wstring& tail, DWORD flags = 0,
            Streams streams = Streams::own) {
    std::wstring cmd = L"\"" + program.wstring() + L"\"";
    if (!tail.empty()) cmd += L" " + tail;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const bool share = streams == Streams::shared;
    if (share) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    Child c;
    const std::wstring dir = program.parent_path().wstring();
    c.ok = CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, share ? TRUE : FALSE, flags, nullptr,
                          dir.c_str(), &si, &c.pi) != 0;
    return c;
}

int wait_status(const Child& c) {
    WaitForSingleObject(c.pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(c.pi.hProcess, &code);
    CloseHandle(c.pi.hProcess);
    CloseHandle(c.pi.hThread);
    return static_cast<int>(code);
}

layout::Started start_window(const fs::path& program, const std::wstring& tail) {
    Child c = start(program, tail, CREATE_SUSPENDED);
    if (!c.ok) return {layout::StartOutcome::failed, static_cast<int>(GetLastError())};
    const std::wstring name = std::wstring(layout::WINDOW_UP_EVENT) + std::to_wstring(c.pi.dwProcessId);
    HANDLE up = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ResumeThread(c.pi.hThread);
    HANDLE both[2] = {up, c.pi.hProcess};
    const DWORD which = up ? WaitForMultipleObjects(2, both, FALSE, WINDOW_WAIT_MS)
                           : WaitForSingleObject(c.pi.hProcess, WINDOW_WAIT_MS) + 1;
    layout::Started s{layout::StartOutcome::running, 0};
    if (which == WAIT_OBJECT_0) {
        s.outcome = layout::StartOutcome::window_up;
    } else if (which == WAIT_OBJECT_0 + 1) {
        DWORD code = 1;
        GetExitCodeProcess(c.pi.hProcess, &code);
        s.status = static_cast<int>(code);
        s.outcome = code == 0 ? layout::StartOutcome::ended : layout::StartOutcome::failed;
    }
    if (up) CloseHandle(up);
    CloseHandle(c.pi.hProcess);
    CloseHandle(c.pi.hThread);
    return s;
}

int open_window(const fs::path& self, const fs::path& root) {
    const std::wstring tail = argument_tail();
    const fs::path program = self.filename();
    const layout::LaunchResult r =
        layout::launch_window(root, program, [&](const fs::path& p) { return start_window(p, tail); });
    if (!r.folder) {
        tell(self, kx::i18n::t("launcher.no_version", {{"folder", kx::path_text(root)}}));
        return 1;
    }
    if (r.status != 0) {
        tell(self, kx::i18n::t("launcher.start_failed",
                               {{"version", layout::folder_version(kx::path_text(r.folder->filename()))},
                                {"status", r.status}}));
    }
    return r.status;
}

// A command: the version's program does it; its console, streams and exit
// status are the caller's.
int run_command(const fs::path& self, const fs::path& root) {
    const std::optional<std::string> folder = layout::current_folder(root, self.filename());
    if (!folder) {
        tell(self, kx::i18n::t("launcher.no_version", {{"folder", kx::path_text(root)}}));
        return 1;
    }
    // Ctrl+C reaches the program in the same console; the launcher waits.
    if (console_program(self)) SetConsoleCtrlHandler(nullptr, TRUE);
    Child c = start(root / *folder / self.filename(), argument_tail(), 0, Streams::shared);
    if (!c.ok) return 1;
    return wait_status(c);
}

// unins000.exe: NSIS's uninstaller returns at once while a copy of itself
// works on; this front waits for that work, so a caller waiting on
// unins000.exe sees the uninstall finished.
constexpr const wchar_t* UNINSTALLER = L"korvane-uninstall.exe";

fs::path temp_dir() {
    std::wstring buf(MAX_PATH + 1, L'\0');
    DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    buf.resize(n);
    return fs::path(buf);
}

int uninstall(const fs::path& self) {
    const fs::path root = self.parent_path();
    const fs::path tmp = temp_dir();
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const fs::path copy = tmp / (L"korvane-uninstall-" + pid + L".exe");
    if (!CopyFileW((root / UNINSTALLER).c_str(), copy.c_str(), FALSE)) return 1;
    // A running program cannot be deleted but can be moved: out of the way,
    // so the folder can go.
    fs::path aside = tmp / (L"korvane-unins-" + pid + L".tmp");
    if (!MoveFileExW(self.c_str(), aside.c_str(), 0)) {
        aside = root.parent_path() / (L"~korvane-unins-" + pid + L".tmp");
        if (!MoveFileExW(self.c_str(), aside.c_str(), 0)) aside.clear();
    }
    std::wstring tail = argument_tail();
    tail += (tail.empty() ? L"" : L" ") + std::wstring(L"_?=") + root.wstring();
    Child c = start(copy, tail);
    const int status = c.ok ? wait_status(c) : 1;
    DeleteFileW(copy.c_str());
    if (aside.empty()) return status;
    // Cancelled: the uninstaller's front goes back where the entry names it.
    if (status != 0 && MoveFileExW(aside.c_str(), self.c_str(), 0)) return status;
    // This moved program goes once it has ended.
    std::wstring cmd =
        L"cmd.exe /c ping 127.0.0.1 -n 3 >nul & del /f /q \"" + aside.filename().wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const std::wstring dir = aside.parent_path().wstring();
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, dir.c_str(),
                       &si, &pi)) {
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    return status;
}

}  // namespace

int main() {
    const fs::path self = kx::executable_path();
    if (lower(self.stem().wstring()) == L"unins000") return uninstall(self);
    const fs::path root = self.parent_path();
    if (!window_arguments(arguments())) return run_command(self, root);
    // The console program leaves the window to korvane.exe beside it, whose
    // start is watched, and gives the console back at once.
    if (console_program(self)) {
        fs::path gui = self;
        gui.replace_extension(L".exe");
        Child c = start(gui, argument_tail());
        if (!c.ok) return 1;
        CloseHandle(c.pi.hProcess);
        CloseHandle(c.pi.hThread);
        return 0;
    }
    return open_window(self, root);
}
