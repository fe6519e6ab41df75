#include "core/base/win32.hpp"

// After <windows.h>, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "main/arguments.hpp"

namespace kx {

// argv holds the arguments in the ANSI code page; the wide command line
// has them whole.
std::vector<std::string> process_arguments(int, char**) {
    std::vector<std::string> out;
    int n = 0;
    LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 1; wargv && i < n; ++i) {
        int len = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(len > 0 ? len - 1 : 0, '\0');
        if (len > 1) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, s.data(), len, nullptr, nullptr);
        out.push_back(std::move(s));
    }
    if (wargv) LocalFree(wargv);
    return out;
}

void prepare_console() {
    // korvane.exe has no console of its own: a command typed as korvane.exe
    // writes to the console it was started from (korvane.com is the one
    // that also makes the console wait). Streams the caller redirected stay.
    if (!GetConsoleWindow()) {
        const bool out_free = !GetStdHandle(STD_OUTPUT_HANDLE);
        const bool err_free = !GetStdHandle(STD_ERROR_HANDLE);
        if (AttachConsole(ATTACH_PARENT_PROCESS)) {
            if (out_free) std::freopen("CONOUT$", "w", stdout);
            if (err_free) std::freopen("CONOUT$", "w", stderr);
        }
    }
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace kx
