/*
 * Renders one CliDocs description three ways: the Commands section of --help, a roff manual page
 * and bash, zsh or fish completion scripts. Help texts pass through roff escaping or shell
 * single-quoting before they reach the output. The completions for restore run the program's own
 * backups command and filter its columns with awk. That way they list the files and stamps of the
 * current configuration.
 */
#include "main/cli_docs.hpp"

#include <algorithm>
#include <cctype>

namespace kx {

namespace {

// roff: a leading dot or quote would start a request; backslashes and
// hyphens are escaped so they print as typed.
std::string roff(const std::string& text) {
    // Example: "--force" becomes "\-\-force" and a backslash becomes "\e". A leading '.' or quote
    // gets the zero-width "\&" in front.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string joined(const std::vector<std::string>& items, const std::string& sep) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : sep) + i;
    return out;
}

std::vector<std::string> command_names(const CliDocs& d) {
    std::vector<std::string> out;
    for (const auto& c : d.commands) out.push_back(c.name);
    return out;
}

// Exact match on the args text: "[TARGET]" selects install, update and uninstall.
std::vector<std::string> commands_taking(const CliDocs& d, const std::string& args) {
    std::vector<std::string> out;
    for (const auto& c : d.commands)
        if (c.args == args) out.push_back(c.name);
    return out;
}

// Single quotes for the shells: the help texts are ours, but a quote in
// one must not end the string.
std::string quoted(const std::string& text) {
    // Each quote becomes '\'' (end, escaped quote, reopen), so "it's" becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The backup files and stamps come from the program itself, so the
// completion follows the configuration of the moment.
const char* const BACKUP_FILES_CMD =
    "korvane backups 2>/dev/null | awk '$2 ~ /^[0-9]+T[0-9]+[.][0-9]+Z$/ {print $1}' | sort -u";
// Prints the stamps (second column) of lines whose first column equals $file; each script sets
// file before running it.
const char* const BACKUP_STAMPS_CMD = "korvane backups 2>/dev/null | awk -v f=\"$file\" '$1 == f {print $2}'";

// Uses bash-completion's _init_completion when loaded, else reads COMP_WORDS itself. The word
// after -c or --config completes file names. It counts the positional words before the cursor,
// skipping options and -c's value: 0 completes commands, 1 completes targets or restore's files, 2
// completes restore's stamps.
std::string bash_script(const CliDocs& d) {
    std::vector<std::string> opts;
    for (const auto& o : d.options) opts.insert(opts.end(), o.names.begin(), o.names.end());
    std::string s;
    s += "# bash completion for " + d.prog + "\n";
    s += "_" + d.prog + "() {\n";
    s += "    local cur prev words cword\n";
    s += "    if declare -F _init_completion >/dev/null; then\n";
    s += "        _init_completion || return\n";
    s += "    else\n";
    s += "        COMPREPLY=(); cur=\"${COMP_WORDS[COMP_CWORD]}\"; prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
    s += "        words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD\n";
    s += "    fi\n";
    s += "    case \"$prev\" in\n";
    s += "        -c|--config) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    s += "    esac\n";
    s += "    if [[ \"$cur\" == -* ]]; then\n";
    s += "        COMPREPLY=($(compgen -W " + quoted(joined(opts, " ")) + " -- \"$cur\")); return\n";
    s += "    fi\n";
    s += "    local positional=() i\n";
    s += "    for ((i = 1; i < cword; i++)); do\n";
    s += "        case \"${words[i]}\" in\n";
    s += "            -c|--config) ((i++)) ;;\n";
    s += "            -*) ;;\n";
    s += "            *) positional+=(\"${words[i]}\") ;;\n";
    s += "        esac\n";
    s += "    done\n";
    s += "    local file\n";
    s += "    case ${#positional[@]} in\n";
    s +=
        "        0) COMPREPLY=($(compgen -W " + quoted(joined(command_names(d), " ")) + " -- \"$cur\")) ;;\n";
    s += "        1) case \"${positional[0]}\" in\n";
    s += "               " + joined(commands_taking(d, "[TARGET]"), "|") + ")\n";
    s += "                   COMPREPLY=($(compgen -W " + quoted(joined(d.targets, " ")) +
         " -- \"$cur\")) ;;\n";
    s += "               restore) COMPREPLY=($(compgen -W \"$(" + std::string(BACKUP_FILES_CMD) +
         ")\" -- \"$cur\")) ;;\n";
    s += "           esac ;;\n";
    s += "        2) if [[ \"${positional[0]}\" == restore ]]; then\n";
    s += "               file=\"${positional[1]}\"\n";
    s += "               COMPREPLY=($(compgen -W \"$(" + std::string(BACKUP_STAMPS_CMD) +
         ")\" -- \"$cur\"))\n";
    s += "           fi ;;\n";
    s += "    esac\n";
    s += "}\n";
    s += "complete -F _" + d.prog + " " + d.prog + "\n";
    return s;
}

// _describe splits "name:help" at ':', so colons in help become spaces, and _arguments ends a
// description at ']', so brackets become parentheses. An option with several names gets an
// exclusion list and the {-V,--version} form, and one that takes a value completes files. line[1]
// is the command and line[2] is restore's file.
std::string zsh_script(const CliDocs& d) {
    std::string s;
    s += "#compdef " + d.prog + "\n";
    s += "# zsh completion for " + d.prog + "\n";
    s += "_" + d.prog + "_backup_files() {\n";
    s += "    local -a files; files=(${(f)\"$(" + std::string(BACKUP_FILES_CMD) + ")\"})\n";
    s += "    compadd -a files\n";
    s += "}\n";
    s += "_" + d.prog + "_backup_stamps() {\n";
    s += "    local file=${line[2]}\n";
    s += "    local -a stamps; stamps=(${(f)\"$(" + std::string(BACKUP_STAMPS_CMD) + ")\"})\n";
    s += "    compadd -a stamps\n";
    s += "}\n";
    s += "_" + d.prog + "_second() {\n";
    s += "    case ${line[1]} in\n";
    s += "        " + joined(commands_taking(d, "[TARGET]"), "|") + ") compadd -- " + joined(d.targets, " ") +
         " ;;\n";
    s += "        restore) _" + d.prog + "_backup_files ;;\n";
    s += "    esac\n";
    s += "}\n";
    s += "_" + d.prog + "_third() {\n";
    s += "    [[ ${line[1]} == restore ]] && _" + d.prog + "_backup_stamps\n";
    s += "}\n";
    s += "_" + d.prog + "() {\n";
    s += "    local -a commands\n";
    s += "    commands=(\n";
    for (const auto& c : d.commands) {
        std::string help = c.help;
        std::replace(help.begin(), help.end(), ':', ' ');
        s += "        " + quoted(c.name + ":" + help) + "\n";
    }
    s += "    )\n";
    s += "    _arguments -s \\\n";
    for (const auto& o : d.options) {
        std::string help = o.help;
        std::replace(help.begin(), help.end(), '[', '(');
        std::replace(help.begin(), help.end(), ']', ')');
        std::string names = o.names.size() == 1 ? o.names[0] : "{" + joined(o.names, ",") + "}";
        std::string excl = o.names.size() == 1 ? "" : "(" + joined(o.names, " ") + ")";
        s += "        " + (excl.empty() ? "" : quoted(excl)) + names +
             quoted("[" + help + "]" + (o.arg.empty() ? "" : ":" + o.arg + ":_files")) + " \\\n";
    }
    s += "        '1:command:{_describe command commands}' \\\n";
    s += "        '2:argument:_" + d.prog + "_second' \\\n";
    s += "        '3:stamp:_" + d.prog + "_third'\n";
    s += "}\n";
    s += "_" + d.prog + " \"$@\"\n";
    return s;
}

// "-f" turns off file completion by default; an option with a value gets -r -F to require it and
// allow files. In commandline -opc the third token is restore's file, so a count of 2 completes
// files and 3 completes stamps.
std::string fish_script(const CliDocs& d) {
    const std::string& p = d.prog;
    std::string s = "# fish completion for " + p + "\n";
    s += "complete -c " + p + " -f\n";
    s += "function __" + p + "_backup_files\n";
    s += "    " + std::string(BACKUP_FILES_CMD) + "\n";
    s += "end\n";
    s += "function __" + p + "_backup_stamps\n";
    s += "    set -l file (commandline -opc)[3]\n";
    s += "    " + p + " backups 2>/dev/null | awk -v f=\"$file\" '$1 == f {print $2}'\n";
    s += "end\n";
    for (const auto& c : d.commands)
        s += "complete -c " + p + " -n __fish_use_subcommand -a " + c.name + " -d " + quoted(c.help) + "\n";
    for (const auto& o : d.options) {
        s += "complete -c " + p;
        for (const auto& n : o.names)
            s += n.rfind("--", 0) == 0 ? " -l " + n.substr(2) : " -s " + n.substr(1);
        if (!o.arg.empty()) s += " -r -F";
        s += " -d " + quoted(o.help) + "\n";
    }
    s += "complete -c " + p + " -n '__fish_seen_subcommand_from " +
         joined(commands_taking(d, "[TARGET]"), " ") + "' -a " + quoted(joined(d.targets, " ")) + "\n";
    s += "complete -c " + p +
         " -n '__fish_seen_subcommand_from restore; and test (count (commandline -opc)) -eq 2' -a '(__" + p +
         "_backup_files)'\n";
    s += "complete -c " + p +
         " -n '__fish_seen_subcommand_from restore; and test (count (commandline -opc)) -eq 3' -a '(__" + p +
         "_backup_stamps)'\n";
    return s;
}

}  // namespace

// Pads each head to 22 columns, with at least one space before the help. "  install [TARGET]" is
// 18 characters and gets 4 spaces.
std::string commands_help(const CliDocs& d) {
    std::string out = "Commands:\n";
    for (const auto& c : d.commands) {
        std::string head = "  " + c.name + (c.args.empty() ? "" : " " + c.args);
        head.resize(std::max<size_t>(head.size() + 1, 22), ' ');
        out += head + c.help + "\n";
    }
    return out;
}

// The title line takes the upper-cased program name and leaves the date field empty.
std::string manual_page(const CliDocs& d) {
    std::string upper = d.prog;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    std::string s;
    s += ".TH " + upper + " 1 \"\" \"" + d.prog + " " + d.version + "\" \"User Commands\"\n";
    s += ".SH NAME\n" + d.prog + " \\- " + roff(d.description) + "\n";
    s += ".SH SYNOPSIS\n.B " + d.prog + "\n[\\fIOPTIONS\\fR] [\\fIcommand\\fR] [\\fIarguments\\fR]\n";
    s += ".SH DESCRIPTION\nWithout a command " + d.prog +
         " opens its window; with one it runs that command and exits with its result.\n";
    s += ".SH COMMANDS\n";
    for (const auto& c : d.commands) {
        s += ".TP\n.B " + roff(c.name) + (c.args.empty() ? "" : " \\fI" + roff(c.args) + "\\fR") + "\n";
        s += roff(c.help) + "\n";
    }
    s += ".SH OPTIONS\n";
    for (const auto& o : d.options) {
        std::vector<std::string> names;
        for (const auto& n : o.names) names.push_back("\\fB" + roff(n) + "\\fR");
        s += ".TP\n" + joined(names, ", ") + (o.arg.empty() ? "" : " \\fI" + roff(o.arg) + "\\fR") + "\n";
        s += roff(o.help) + "\n";
    }
    s += ".SH TARGETS\n" + roff(joined(d.targets, ", ")) + "\n";
    s += ".SH EXIT STATUS\n0 success, 1 failure, 2 a parser error or when the user has to act (a push "
         "conflict), 401 when the site ended the session.\n";
    s += ".SH FILES\n.TP\n.I ~/.config/Korvane/Client/config.json\nthe configuration\n";
    s += ".TP\n.I ~/.config/Korvane/Client/journal.jsonl\nthe sync journal\n";
    s += ".TP\n.I ~/.config/Korvane/Client/backups/\nSavedVariables backups\n";
    return s;
}

// An unknown shell gives "", which parse_args reports as an argument error.
std::string completion_script(const CliDocs& d, const std::string& shell) {
    if (shell == "bash") return bash_script(d);
    if (shell == "zsh") return zsh_script(d);
    if (shell == "fish") return fish_script(d);
    return "";
}

}  // namespace kx
