// config.json loading: any bytes give a normalised config or the loader's
// CompanionError; a loaded config saved and loaded again is the same.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/config/config.hpp"

namespace fs = std::filesystem;

namespace {

fs::path work_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kx_fuzz_config_" + std::to_string(::getpid()));
        fs::create_directories(d);
        // The secrets key lives under HOME: keep it in the scratch folder.
        ::setenv("HOME", d.c_str(), 1);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path p = work_dir() / "config.json";
    kx::write_file_atomic(p, std::string_view(reinterpret_cast<const char*>(data), size));
    kx::Settings loaded;
    try {
        loaded = kx::load_settings(p);
    } catch (const kx::CompanionError&) {
        return 0;
    }
    if (kx::normalized(loaded) != loaded) std::abort();  // normalising twice changes nothing
    kx::save_settings(loaded, p);
    if (kx::load_settings(p) != loaded) std::abort();
    return 0;
}
