#pragma once
#include <filesystem>
#include <string_view>

namespace kx {

// Writes a Lua data file into the game folder: folders created, bytes as
// given (no line-end translation), never a half-written file.
void write_data_lua(const std::filesystem::path& path, std::string_view content);

}  // namespace kx
