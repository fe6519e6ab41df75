// Process-wide DPI awareness on Windows: the newest API the system has.
#include <windows.h>

#include "gui/kit.hpp"

namespace kx::gui {

void _enable_windows_dpi() {
    // Looked up at run time: older systems lack the newer calls. The casts go
    // through a generic function pointer, the documented way for GetProcAddress.
    using CtxFn = BOOL(WINAPI*)(HANDLE);
    using AwarenessFn = HRESULT(WINAPI*)(int);
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        if (auto fn = reinterpret_cast<CtxFn>(
                reinterpret_cast<void (*)()>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))) {
            if (fn(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) return;
        }
    }
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        if (auto fn = reinterpret_cast<AwarenessFn>(
                reinterpret_cast<void (*)()>(GetProcAddress(shcore, "SetProcessDpiAwareness")))) {
            if (SUCCEEDED(fn(2))) return;
        }
    }
    SetProcessDPIAware();
}

}  // namespace kx::gui
