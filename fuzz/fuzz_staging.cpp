// The SavedVariables reader and blanking: a found roster request is always
// blanked, blanking never brings a request back, and a file left alone stays
// byte for byte as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/game/staging.hpp"

namespace fs = std::filesystem;

namespace {
const fs::path dir = fs::temp_directory_path() / ("kx_fuzz_sv_" + std::to_string(::getpid()));
}

// Blanking keeps a backup in the per-user data folder: keep those out of the
// real user's home.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("HOME", (dir / "home").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kx::extract_calendar_push_json(text);
    (void)kx::unescape_lua_string(text);
    const bool found = kx::extract_push_request_json(text).has_value();
    const fs::path p = dir / "KorvaneGuildTool.lua";
    kx::write_file_atomic(p, text);
    const bool blanked = kx::clear_push_request_json(p, kx::Reporter([](const std::string&) {}));
    const std::string after = kx::read_file(p).value_or("");
    if (found && !blanked) std::abort();
    // Each blanking takes one literal away: a file can hold more than one under
    // the name (a second table field, or the bare form behind the table form),
    // and repeated blanking ends with nothing left to read.
    if (blanked) {
        size_t literals = 0;
        for (size_t at = text.find("pushRequestJson"); at != std::string_view::npos;
             at = text.find("pushRequestJson", at + 1))
            ++literals;
        for (size_t i = 0;
             i < literals && kx::clear_push_request_json(p, kx::Reporter([](const std::string&) {})); ++i) {
        }
        if (kx::extract_push_request_json(kx::read_file(p).value_or(""))) std::abort();
    }
    if (!blanked && after != text) std::abort();  // nothing to blank: the file stays as it was
    return 0;
}
