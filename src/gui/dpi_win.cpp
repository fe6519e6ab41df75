// Process-wide DPI awareness on Windows: the newest API the system has. The
// manifest (src/main/korvane.manifest) asks for it already; this covers a
// system that reads only the older entry.
#include "core/base/win32.hpp"

#include "gui/kit.hpp"

namespace kx::gui {

void enable_windows_dpi() {
    // Looked up at run time: older systems lack the newer calls.
    using CtxFn = BOOL(WINAPI*)(HANDLE);
    using AwarenessFn = HRESULT(WINAPI*)(int);
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        if (auto fn = proc_address<CtxFn>(user32, "SetProcessDpiAwarenessContext")) {
            if (fn(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) return;
        }
    }
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        if (auto fn = proc_address<AwarenessFn>(shcore, "SetProcessDpiAwareness")) {
            if (SUCCEEDED(fn(2))) return;
        }
    }
    SetProcessDPIAware();
}

}  // namespace kx::gui
