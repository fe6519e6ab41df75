#pragma once
// The window lives in a module of its own (korvane-window), loaded only when
// the window opens: the command line never loads the toolkit.
#include <filesystem>
#include <string>

namespace kx {

// Opens the desktop window and returns the exit status when it closes;
// `hidden` starts it in the tray (the login entry's start). Without the
// module it says so in one line and returns 1.
int open_window(bool hidden = false);

// The module's exports (src/gui/window_module.cpp): its entry,
// `kx_window_main`, and the version it was built as, `kx_window_version`.
using WindowEntry = int (*)(int hidden);
using WindowVersion = const char* (*)();
struct WindowModule {
    WindowEntry entry = nullptr;
    WindowVersion version = nullptr;  // null in a module older than the check
};

// Per system (window_module_posix.cpp, window_module_win.cpp):
// Loads the module file and finds its exports; on failure, no entry and why.
WindowModule load_window_module(const std::filesystem::path& file, std::string& why);
// Hands the window to another program of ours when this one should not
// host it; true when it did (`status` is then the exit status).
bool hand_over_window(bool hidden, int& status);
// Tells the user why the window cannot open (one line).
void report_window_failure(const std::string& line);

}  // namespace kx
