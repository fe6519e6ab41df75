#include "core/base/win32.hpp"

// After <windows.h>, which it needs.
#include <shellapi.h>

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

void prepare_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace kx
