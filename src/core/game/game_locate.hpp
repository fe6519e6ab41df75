#pragma once
// Finding the game's _retail_ folder where the game really installs, for a
// wow_path that is empty or gone. What the system says (registry, drives,
// home folder) comes through a seam that tests replace.
#include <filesystem>
#include <memory>
#include <vector>

namespace kx {

class GameSearchSystem {
public:
    virtual ~GameSearchSystem() = default;
    // Install folders named by the game's uninstall/installation registry
    // entries and the launcher's settings; empty where there is no registry.
    virtual std::vector<std::filesystem::path> registry_install_dirs() const = 0;
    // Roots of the fixed drives ("C:\", "D:\"); empty off Windows.
    virtual std::vector<std::filesystem::path> fixed_drives() const = 0;
    // The user's home folder, where Wine, Lutris and Steam keep their
    // prefixes; empty on Windows.
    virtual std::filesystem::path home() const = 0;
};

// The running system's registry, drives and home folder (game_locate_win.cpp
// or game_locate_posix.cpp).
std::unique_ptr<GameSearchSystem> real_game_search_system();

// Every existing _retail_ folder found, most likely first, without repeats.
std::vector<std::filesystem::path> find_retail_folders(const GameSearchSystem& sys);

}  // namespace kx
