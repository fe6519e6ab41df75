#pragma once
// Whether the game client runs on this machine (under Windows, or as a
// wine process elsewhere).
#include <optional>
#include <string>

namespace kx {

// The running game's program name ("Wow.exe"), or nullopt.
std::optional<std::string> running_game_process();

}  // namespace kx
