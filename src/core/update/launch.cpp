#include "core/update/launch.hpp"

#include <algorithm>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"

namespace kx {

std::string quote_windows_arg(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

namespace {

// cmd.exe reads quotes only as grouping, never with backslash escapes.
std::string quote_for_cmd(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t&()[]{}^=;!'+,`~<>|") == std::string::npos) return arg;
    return "\"" + arg + "\"";
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string windows_command_line(const LaunchSpec& spec) {
    std::string program = path_text(spec.program);
    std::string name = program.substr(
        program.find_last_of("\\/") == std::string::npos ? 0 : program.find_last_of("\\/") + 1);
    std::string line = quote_windows_arg(program);
    if (lower(name) == "cmd.exe" && !spec.args.empty() && lower(spec.args[0]) == "/c") {
        std::string command;
        for (size_t i = 1; i < spec.args.size(); ++i)
            command += (i > 1 ? " " : "") + quote_for_cmd(spec.args[i]);
        return line + " /c \"" + command + "\"";
    }
    for (const auto& a : spec.args) line += " " + quote_windows_arg(a);
    return line;
}

}  // namespace kx
