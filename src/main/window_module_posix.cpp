#include <dlfcn.h>

#include <cstdio>

#include "i18n/i18n.hpp"
#include "main/window.hpp"

namespace kx {

WindowModule load_window_module(const std::filesystem::path& file, std::string& why) {
    // Kept loaded for the life of the process; the toolkit is not meant to
    // be unloaded.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        why = err ? err : i18n::t("cli.module_load", {{"file", file.string()}});
        for (char& c : why)
            if (c == '\n' || c == '\r') c = ' ';
        return {};
    }
    WindowModule m;
    m.entry = reinterpret_cast<WindowEntry>(dlsym(handle, "kx_window_main"));
    m.version = reinterpret_cast<WindowVersion>(dlsym(handle, "kx_window_version"));
    if (!m.entry) why = i18n::t("cli.module_no_entry", {{"file", file.string()}});
    return m;
}

// The program that opens the window is this one.
bool hand_over_window(bool, int&) { return false; }

void report_window_failure(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace kx
