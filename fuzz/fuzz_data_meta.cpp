// The data-file readers: the meta block, the combat summary, line ends.
#include <cstdint>
#include <string>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/game/data_file.hpp"
#include "core/game/data_meta.hpp"

// Each reader gets the raw bytes; only the meta extractor is expected to throw, and only
// CompanionError is caught.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)kx::extract_meta_from_lua(text);
    } catch (const kx::CompanionError&) {
    }
    (void)kx::lua_combat_summary(text);
    const std::string once = kx::normalize_line_ends(text);
    // Line-end normalising must be idempotent: a second pass over its own output changes nothing.
    if (kx::normalize_line_ends(once) != once) __builtin_trap();
    // The digit reader sees only inputs of 40 bytes or fewer.
    if (size <= 40) (void)kx::decimal_digits_value(std::string(text));
    return 0;
}
