// A window module built as another version than the program: the program
// must refuse it without calling its entry.
#include <cstdio>

#if defined(_WIN32)
#define KX_WINDOW_EXPORT __declspec(dllexport)
#else
#define KX_WINDOW_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KX_WINDOW_EXPORT const char* kx_window_version() { return "0.0.1"; }

extern "C" KX_WINDOW_EXPORT int kx_window_main(int) {
    std::puts("the other version's window opened");
    return 7;
}
