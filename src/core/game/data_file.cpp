/*
 * Writes Lua data files atomically and turns CR LF and lone CR into LF.
 */
#include "core/game/data_file.hpp"

#include "core/base/files.hpp"

namespace kx {

void write_data_lua(const std::filesystem::path& path, std::string_view content) {
    write_file_atomic(path, content);
}

std::string normalize_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // A CR followed by LF is consumed as one break, so "a\r\nb\rc" becomes "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace kx
