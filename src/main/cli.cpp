/*
 * Runs the command line. cli_main starts in the OS language, and parse_args fills an Args from the
 * words through CLI11 and settles help, version, the manual page, completions and argument errors,
 * each with its exit status. After that, gui opens the window; any other command goes to
 * run_command. run_command loads the settings, switches to their language, checks what the command
 * needs and calls the command's run function. Exceptions from a command end on stderr with status
 * 1.
 */
#include "main/cli.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "core/addons/catalog.hpp"
#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/interrupt.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/config/config.hpp"
#include "core/config/language.hpp"
#include "core/config/paths.hpp"
#include "core/net/request.hpp"
#include "i18n/i18n.hpp"
#include "main/cli_docs.hpp"
#include "main/commands.hpp"
#include "main/window.hpp"

namespace kx {

namespace {

const char* const PROG = "korvane";
const char* const COMMANDS[] = {"pull",   "push",      "sync",    "watch",   "gui",     "install", "addons",
                                "update", "uninstall", "backups", "restore", "history", "doctor"};

// What each command does, for --help, the manual page and the completions.
const CliCommandDoc COMMAND_DOCS[] = {
    {"pull", "", "pull the roster data file from the site"},
    {"push", "", "push the officer's staged roster edits (--force: merge onto the site's revision)"},
    {"sync", "", "one sync cycle: calendar and staged edits out, roster in"},
    {"watch", "", "sync every interval until Ctrl+C"},
    {"install", "[TARGET]", "install (reinstall) addons"},
    {"update", "[TARGET]", "update the addons that are out of date"},
    {"uninstall", "[TARGET]", "remove addons"},
    {"addons", "", "list installed and published addon versions"},
    {"backups", "", "list the game account's SavedVariables backups, newest first (file, stamp, size)"},
    {"restore", "FILE STAMP", "put a SavedVariables backup back (the game must be closed)"},
    {"history", "[N]", "print the newest N records of the sync journal (default 20)"},
    {"doctor", "",
     "check the configuration, the site, the game folder and the addons, and say what to fix (--json)"},
    {"gui", "", "open the window (the default)"},
};

// The defaults make a bare invocation open the window. target's "all" also means "not given",
// which the restore and history checks rely on.
struct Args {
    std::string command = "gui";
    std::string target = "all";
    std::optional<std::string> config;
    std::optional<std::string> stamp;
    bool force = false;
    bool json = false;
    bool version = false;
    bool manpage = false;
    std::optional<std::string> completion;
};

// Writes the bytes as they are and flushes at once.
void put(FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

// The options write into `a` through references and captured lambdas, so `a` must outlive the
// parse. Positionals fill command, target and stamp in that order. TakeLast keeps the last of
// several -c values. Options in group "" are left out of --help, and docs_of skips them as well.
void build_parser(CLI::App& app, Args& a) {
    app.add_option("command", a.command,
                   "pull | push | sync | watch | install | update | uninstall | addons | gui (default)")
        ->type_name("");
    app.add_option("target", a.target, "addon target: " + addon_targets_text(" | "))->type_name("");
    app.add_option_function<std::string>(
           "-c,--config", [&a](const std::string& v) { a.config = v; }, "Path to config.json")
        ->type_name("PATH")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // restore's third word, read by no other command.
    app.add_option_function<std::string>("stamp", [&a](const std::string& v) { a.stamp = v; })->group("");
    app.add_flag("--force", a.force,
                 "pull: ignore ETag; push: overwrite conflicts; install: reinstall addon");
    app.add_flag("--json", a.json, "doctor: print the report as JSON");
    app.add_flag("-V,--version", a.version, "Print the program's name and version and exit");
    // The packaging makes the manual page and the completions with these.
    app.add_flag("--manpage", a.manpage)->group("");
    app.add_option_function<std::string>("--completion", [&a](const std::string& v) { a.completion = v; })
        ->group("");
    app.get_formatter()->column_width(20);
}

// Positional and hidden options are skipped. Flags (type size 0) get no argument name, and each
// option's short and long names are kept with their dashes.
CliDocs docs_of(const CLI::App& app) {
    CliDocs d{PROG, client_version(), app.get_description(), {}, {}, addon_keys()};
    d.targets.push_back("all");
    d.commands.assign(std::begin(COMMAND_DOCS), std::end(COMMAND_DOCS));
    for (const CLI::Option* o : app.get_options()) {
        if (o->get_positional() || o->get_group().empty()) continue;
        CliOptionDoc od{{}, o->get_type_size() == 0 ? "" : o->get_type_name(), o->get_description()};
        for (const auto& n : o->get_snames()) od.names.push_back("-" + n);
        for (const auto& n : o->get_lnames()) od.names.push_back("--" + n);
        d.options.push_back(std::move(od));
    }
    return d;
}

std::string usage_line() { return std::string("Usage: ") + PROG + " [OPTIONS] [command] [target]\n"; }

// Status 2 for every argument error.
int parser_error(const std::string& message) {
    put(stderr, usage_line() + PROG + ": error: " + message + "\n");
    return 2;
}

// CLI11 words its errors in English; ours come from the catalog. Only two
// kinds can arise from this parser: a word too many and an option left
// without its value.
std::string parse_error_text(const CLI::App& app, const std::vector<std::string>& argv,
                             const CLI::ParseError& e) {
    // An ExtrasError names the first word left over. Otherwise, an option that takes a value, is
    // named before "--", and was never filled must have lost its value. Anything else gets the
    // generic message.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !app.remaining().empty())
        return i18n::t("cli.unexpected", {{"arg", app.remaining().front()}});
    for (const CLI::Option* o : app.get_options()) {
        if (o->get_positional() || o->get_type_size() == 0) continue;
        for (const std::string& arg : argv) {
            if (arg == "--") break;
            if (o->check_name(arg) && o->count() == 0)
                return i18n::t("cli.option_needs_value", {{"option", arg}});
        }
    }
    return i18n::t("cli.arguments_unreadable");
}

// Parses the arguments; returns an exit status when the process must end here
// (help: 0, parser error: 2).
std::optional<int> parse_args(const std::vector<std::string>& argv, Args& a) {
    CLI::App app{"Korvane \u2014 addon client + guild roster sync", PROG};
    build_parser(app, a);
    app.footer(commands_help(docs_of(app)));
    // Help wins wherever it stands, before anything else is checked.
    for (const std::string& arg : argv) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            put(stdout, app.help());
            return 0;
        }
    }
    // This overload of CLI::App::parse takes the words from the back of the vector, so they are
    // passed reversed to keep their order.
    std::vector<std::string> rev(argv.rbegin(), argv.rend());
    try {
        app.parse(rev);
    } catch (const CLI::CallForHelp&) {
        put(stdout, app.help());
        return 0;
    } catch (const CLI::ParseError& e) {
        return parser_error(parse_error_text(app, argv, e));
    }
    // These come before the command check, so "korvane -V" works with the default command.
    if (a.version) {
        put(stdout, std::string(PROG) + " " + client_version() + "\n");
        return 0;
    }
    if (a.manpage) {
        put(stdout, manual_page(docs_of(app)));
        return 0;
    }
    if (a.completion) {
        std::string script = completion_script(docs_of(app), *a.completion);
        // An empty script means the shell is not bash, zsh or fish.
        if (script.empty()) return parser_error(i18n::t("cli.completion_shell"));
        put(stdout, script);
        return 0;
    }
    // Example: "korvane pul" fails here and lists every accepted command.
    if (std::find(std::begin(COMMANDS), std::end(COMMANDS), a.command) == std::end(COMMANDS)) {
        std::string choices;
        for (const char* c : COMMANDS) choices += std::string(choices.empty() ? "" : ", ") + c;
        return parser_error(i18n::t("cli.invalid_choice", {{"value", a.command}, {"choices", choices}}));
    }
    if (a.json && a.command != "doctor") return parser_error(i18n::t("cli.unexpected", {{"arg", "--json"}}));
    if (a.stamp && a.command != "restore")
        return parser_error(i18n::t("cli.unexpected", {{"arg", *a.stamp}}));
    // restore takes its FILE in the target slot, so the target must differ from "all", and it also
    // needs a STAMP.
    if (a.command == "restore" && (a.target == "all" || !a.stamp))
        return parser_error(i18n::t("cli.restore_needs"));
    // Digits only, 1 to 6 of them, so N stays at most 999999 and std::stoul in run_command cannot
    // fail.
    if (a.command == "history" && a.target != "all" &&
        (a.target.empty() || a.target.size() > 6 ||
         a.target.find_first_not_of("0123456789") != std::string::npos))
        return parser_error(i18n::t("cli.history_n", {{"value", a.target}}));
    return std::nullopt;
}

int run_command(const Args& a) {
    // history needs no configuration and runs before it is read.
    if (a.command == "history") return run_history(a.target == "all" ? 20 : std::stoul(a.target));
    fs::path cfg_path = a.config ? path_from_text(*a.config) : default_config_path();
    fs::path cfg_dir = fs::absolute(cfg_path).parent_path();
    if (is_frozen()) migrate_legacy_config(cfg_dir);
    // The doctor reports a missing or broken config.json itself.
    if (a.command == "doctor") return run_doctor(cfg_path, a.json);
    Settings settings = load_settings(cfg_path);
    // From here on, messages, thrown errors included, use the configured language.
    use_configured_language(settings);

    const std::string& cmd = a.command;
    // All addon commands need the game folder; all but uninstall also need the site address.
    if (cmd == "install" || cmd == "addons" || cmd == "update" || cmd == "uninstall") {
        if (settings.wow_path.empty()) throw CompanionError(i18n::t("cli.no_wow_path"));
        if (cmd != "uninstall" && settings.base_url.empty()) throw CompanionError(i18n::t("cli.no_base_url"));
        if (cmd == "addons") {
            run_addons(settings);
            return 0;
        }
        if (cmd == "install") return run_install(settings, a.target, cfg_path);
        if (cmd == "update") return run_update(settings, a.target, cfg_path);
        return run_uninstall(settings, a.target);
    }

    if (cmd == "backups" || cmd == "restore") {
        if (settings.wow_path.empty()) throw CompanionError(i18n::t("cli.no_wow_path"));
        return cmd == "backups" ? run_backups(settings) : run_restore(settings, a.target, *a.stamp);
    }

    // Only pull, push, sync and watch are checked in full; any command reaching the code below
    // validation is one of them.
    validate_settings(settings);
    if (cmd == "pull") return run_pull(settings, fs::absolute(cfg_path));
    if (cmd == "push") return run_push(settings, cfg_dir, a.force);
    if (cmd == "sync") return run_sync(settings, cfg_dir);

    // Only watch is left. An exception is swallowed only when Ctrl+C caused it, so stopping by
    // Ctrl+C ends with the "stopped" line and status 0.
    install_interrupt_handler();
    try {
        run_watch(settings, cfg_dir);
    } catch (...) {
        if (!interrupted()) throw;
    }
    put(stdout, i18n::t("cli.stopped") + "\n");
    return 0;
}

}  // namespace

// A CompanionError or filesystem_error prints its message alone, and any other exception is
// prefixed with the program name; all three give status 1. The window path runs outside the try.
int cli_main(const std::vector<std::string>& argv) {
    // The system's language until the configuration names one.
    i18n::set_language(std::nullopt);
    Args a;
    if (auto status = parse_args(argv, a)) return *status;
    if (a.command == "gui") return open_window();
    try {
        return run_command(a);
    } catch (const CompanionError& e) {
        put(stderr, std::string(e.what()) + "\n");
    } catch (const fs::filesystem_error& e) {
        put(stderr, std::string(e.what()) + "\n");
    } catch (const std::exception& e) {
        put(stderr, std::string(PROG) + ": " + e.what() + "\n");
    }
    return 1;
}

}  // namespace kx
