// The window module's entry: the program (src/main) loads this module
// only when the window opens, so the command line never loads the toolkit.
#include <cstdio>
#include <exception>

#include "core/base/version.hpp"
#include "gui/app.hpp"

#if defined(_WIN32)
#define KX_WINDOW_EXPORT __declspec(dllexport)
#else
#define KX_WINDOW_EXPORT __attribute__((visibility("default")))
#endif

// The program refuses a module of another version than its own.
extern "C" KX_WINDOW_EXPORT const char* kx_window_version() { return kx::client_version(); }

extern "C" KX_WINDOW_EXPORT int kx_window_main(int hidden) {
    // An exception must not cross into the program that loaded the module.
    try {
        return kx::gui::run_app(hidden != 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane: %s\n", e.what());
    }
    return 1;
}
