#include <string>
#include <vector>

#include "main/cli.hpp"
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

// The process arguments without the program name, as UTF-8.
std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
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
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    std::vector<std::string> args = arguments(argc, argv);
    if (args.empty() || (args.size() == 1 && args[0] == "--force")) return kx::open_window();
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) return kx::cli_main({"--help"});
    return kx::cli_main(args);
}
