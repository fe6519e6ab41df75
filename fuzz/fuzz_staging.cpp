// The SavedVariables reader and blanking: a found roster request is blanked
// by one rewrite, after which none is found.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/game/staging.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = fs::temp_directory_path() / ("kx_fuzz_sv_" + std::to_string(::getpid()));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kx::extract_calendar_push_json(text);
    (void)kx::_unescape_lua_string(text);
    const bool found = kx::extract_push_request_json(text).has_value();
    const fs::path p = dir / "KorvaneGuildTool.lua";
    kx::write_file_atomic(p, text);
    const bool blanked = kx::clear_push_request_json(p, [](const std::string&) {});
    const std::string after = kx::read_file(p).value_or("");
    if (found && !blanked) std::abort();
    if (blanked && kx::extract_push_request_json(after)) std::abort();
    // A file may hold a second literal under the name that is no request
    // (only the first is read); blanking it too never brings one back.
    if (blanked && kx::clear_push_request_json(p, [](const std::string&) {}) &&
        kx::extract_push_request_json(kx::read_file(p).value_or("")))
        std::abort();
    if (!blanked && after != text) std::abort();  // nothing to blank: the file stays as it was
    return 0;
}
