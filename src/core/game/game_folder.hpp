#pragma once
// Where the companion's files live inside the game folder.
#include <filesystem>
#include <string>

#include "core/base/values.hpp"
#include "core/config/settings.hpp"

namespace kx {

// The roster data file, relative to wow_path.
inline constexpr const char* DATA_REL = "Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool_Data.lua";
inline constexpr const char* DATA_FILE_NAME = "KorvaneGuildTool_Data.lua";

// wow_path as configured, blanks trimmed (a pasted path often carries some).
std::string wow_path_of(const Settings& settings);

// <wow_path>/Interface/AddOns; nothing is checked or created.
std::filesystem::path addons_root(const Settings& settings);

// The guild addon's roster data file.
std::filesystem::path addon_data_path(const Settings& settings);

// The .toc file itself when present, else its retail flavour's file
// (`Name_Mainline.toc`, `Name-Mainline.toc`); nullopt when neither exists.
std::optional<std::filesystem::path> existing_toc(const std::filesystem::path& toc_path);

// Version line (## Version:) of an addon's .toc file (or its retail
// flavour's), a leading byte-order mark ignored; nullopt when the file or
// the line is missing or the value empty.
std::optional<std::string> read_toc_version(const std::filesystem::path& toc_path);

}  // namespace kx
