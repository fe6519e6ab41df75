#pragma once
// Starting programs that must outlive the companion (the installer, the
// update script, a replaced client, the web browser). No shell is involved:
// the program and its arguments are handed to the system as they are.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kx {

// Environment variables by name (UTF-8).
using Environment = std::map<std::string, std::string>;

// This process's environment.
Environment current_environment();

// Windows process creation flags used by the self-update.
inline constexpr unsigned long KX_DETACHED_PROCESS = 0x00000008;
inline constexpr unsigned long KX_CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr unsigned long KX_CREATE_NEW_PROCESS_GROUP = 0x00000200;
inline constexpr unsigned long KX_CREATE_NO_WINDOW = 0x08000000;

struct LaunchSpec {
    std::filesystem::path program;
    std::vector<std::string> args;     // without the program itself
    std::filesystem::path cwd;         // empty: this process's folder
    std::optional<Environment> env;    // absent: this process's environment
    unsigned long creation_flags = 0;  // Windows only
};

// Starts the program detached from this process: no inherited handles
// (POSIX: a new session, descriptors from 3 up closed, the standard ones on
// /dev/null) and not waited for. Throws CompanionError when it cannot start.
void launch_detached(const LaunchSpec& spec);

// Windows command-line quoting of one argument (the C runtime's rules).
std::string quote_windows_arg(const std::string& arg);

// The whole Windows command line of a launch. For cmd.exe with /c the
// command after it is wrapped in one more pair of quotes, which cmd strips,
// so paths with blanks and brackets ("Program Files (x86)") survive.
std::string windows_command_line(const LaunchSpec& spec);

}  // namespace kx
