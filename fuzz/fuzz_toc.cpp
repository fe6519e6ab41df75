// The .toc version reader: any bytes, under the name itself or one of the
// retail flavour names, give no version or one without line breaks and
// without blanks at either end; nothing escapes as an exception.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/text.hpp"
#include "core/game/game_folder.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kx_fuzz_toc_" + std::to_string(::getpid())) / "Addon";
        fs::create_directories(d);
        return d;
    }();
    if (size == 0) return 0;
    static const char* const names[] = {"Addon.toc", "Addon_Mainline.toc", "Addon-Mainline.toc"};
    for (const char* n : names) fs::remove(dir / n);
    // The first byte picks the file name the addon ships.
    std::ofstream(dir / names[data[0] % 3], std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const auto v = kx::read_toc_version(dir / "Addon.toc");
    if (!v) return 0;
    const std::string& s = *v;
    if (s.empty() || s.find_first_of("\r\n") != std::string::npos) std::abort();
    if (kx::trim(s) != s) std::abort();
    if (!kx::is_valid_utf8(s)) std::abort();
    return 0;
}
