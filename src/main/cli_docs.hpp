#pragma once
// The manual page and the shell completions, made from the same
// description of the command line as its --help, so they never disagree.
#include <string>
#include <vector>

namespace kx {

struct CliCommandDoc {
    std::string name;
    std::string args;  // "[TARGET]", "FILE STAMP", ""
    std::string help;
};

struct CliOptionDoc {
    std::vector<std::string> names;  // "-c", "--config"
    std::string arg;                 // "PATH", or "" for a flag
    std::string help;
};

struct CliDocs {
    std::string prog;
    std::string version;
    std::string description;
    std::vector<CliCommandDoc> commands;
    std::vector<CliOptionDoc> options;
    std::vector<std::string> targets;  // addon keys, then "all"
};

// The "Commands:" part of --help.
std::string commands_help(const CliDocs& docs);
// Section 1 manual page (roff).
std::string manual_page(const CliDocs& docs);
// "bash", "zsh" or "fish"; "" for another shell.
std::string completion_script(const CliDocs& docs, const std::string& shell);

}  // namespace kx
