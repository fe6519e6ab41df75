/*
 * Detects a running game client outside Windows by scanning the numeric process folders under
 * /proc. For each one, it checks the first command-line argument, which under wine is the Windows
 * program's path, against the game's program names without regard to case.
 */
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/game/game_process.hpp"

namespace kx {

namespace {

// The game's programs as wine names its processes.
const char* const GAME_PROGRAMS[] = {"Wow.exe", "WowT.exe", "WowB.exe", "WowClassic.exe"};

bool ends_with_program(const std::string& arg, const std::string& program) {
    if (arg.size() < program.size()) return false;
    std::string tail = arg.substr(arg.size() - program.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) !=
            std::tolower(static_cast<unsigned char>(program[i])))
            return false;
    // The name must be the whole argument or follow a path separator, so C:\Games\Wow.exe matches
    // but MyWow.exe does not.
    return arg.size() == program.size() || arg[arg.size() - program.size() - 1] == '\\' ||
           arg[arg.size() - program.size() - 1] == '/';
}

}  // namespace

std::optional<std::string> running_game_process() {
    // Under wine the first argument of a process is the Windows program's path.
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "cmdline", std::ios::binary);
        std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // cmdline separates arguments with NUL; an unreadable or empty file gives an empty first
        // argument, which matches nothing.
        const std::string first = args.substr(0, args.find('\0'));
        for (const char* program : GAME_PROGRAMS)
            if (ends_with_program(first, program)) return std::string(program);
    }
    return std::nullopt;
}

}  // namespace kx
