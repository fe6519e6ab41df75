#pragma once
// Lua data files the companion writes into the game folder.
#include <filesystem>
#include <string>
#include <string_view>

namespace kx {

// Writes a Lua data file into the game folder: folders created, bytes as
// given (no line-end translation), never a half-written file.
void write_data_lua(const std::filesystem::path& path, std::string_view content);

// CR LF and lone CR become LF: the game's files come from every editor.
std::string normalize_line_ends(std::string_view text);

}  // namespace kx
