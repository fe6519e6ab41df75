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
#include "core/config/config.hpp"
#include "core/config/language.hpp"
#include "core/config/paths.hpp"
#include "main/commands.hpp"
#include "main/window.hpp"

namespace kx {

namespace {

const char* const PROG = "korvane";
const char* const COMMANDS[] = {"pull",    "push",   "sync",   "watch",    "gui",
                                "install", "addons", "update", "uninstall"};

struct Args {
    std::string command = "gui";
    std::string target = "all";
    std::optional<std::string> config;
    bool force = false;
};

void put(FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

void build_parser(CLI::App& app, Args& a) {
    app.add_option("command", a.command,
                   "pull | push | sync | watch | install | update | uninstall | addons | gui (default)")
        ->type_name("");
    app.add_option("target", a.target, "addon target: " + addon_targets_text(" | "))->type_name("");
    app.add_option_function<std::string>(
           "-c,--config", [&a](const std::string& v) { a.config = v; }, "Path to config.json")
        ->type_name("PATH")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--force", a.force,
                 "pull: ignore ETag; push: overwrite conflicts; install: reinstall addon");
    app.get_formatter()->column_width(20);
}

std::string usage_line() { return std::string("Usage: ") + PROG + " [OPTIONS] [command] [target]\n"; }

int parser_error(const std::string& message) {
    put(stderr, usage_line() + PROG + ": error: " + message + "\n");
    return 2;
}

// Parses the arguments; returns an exit status when the process must end here
// (help: 0, parser error: 2).
std::optional<int> parse_args(const std::vector<std::string>& argv, Args& a) {
    CLI::App app{"Korvane \u2014 addon client + guild roster sync", PROG};
    build_parser(app, a);
    // Help wins wherever it stands, before anything else is checked.
    for (const std::string& arg : argv) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            put(stdout, app.help());
            return 0;
        }
    }
    std::vector<std::string> rev(argv.rbegin(), argv.rend());
    try {
        app.parse(rev);
    } catch (const CLI::CallForHelp&) {
        put(stdout, app.help());
        return 0;
    } catch (const CLI::ParseError& e) {
        return parser_error(e.what());
    }
    if (std::find(std::begin(COMMANDS), std::end(COMMANDS), a.command) == std::end(COMMANDS)) {
        std::string choices;
        for (const char* c : COMMANDS) choices += std::string(choices.empty() ? "" : ", ") + c;
        return parser_error("argument command: invalid choice: '" + a.command + "' (choose from " + choices +
                            ")");
    }
    return std::nullopt;
}

int run_command(const Args& a) {
    fs::path cfg_path = a.config ? path_from_text(*a.config) : default_config_path();
    fs::path cfg_dir = fs::absolute(cfg_path).parent_path();
    if (is_frozen()) migrate_legacy_config(cfg_dir);
    Config cfg = load_config(cfg_path);
    use_configured_language(cfg);

    const std::string& cmd = a.command;
    if (cmd == "install" || cmd == "addons" || cmd == "update" || cmd == "uninstall") {
        if (trim(text_of(field(cfg, "wow_path"))).empty()) throw CompanionError("wow_path missing in config");
        if (cmd != "uninstall" && trim(text_of(field(cfg, "base_url"))).empty())
            throw CompanionError("base_url missing in config");
        if (cmd == "addons") {
            run_addons(cfg);
            return 0;
        }
        if (cmd == "install") return run_install(cfg, a.target, cfg_path);
        if (cmd == "update") return run_update(cfg, a.target, cfg_path);
        return run_uninstall(cfg, a.target);
    }

    validate_config(cfg);
    if (cmd == "pull") return run_pull(cfg, fs::absolute(cfg_path));
    if (cmd == "push") return run_push(cfg, cfg_dir, a.force);
    if (cmd == "sync") return run_sync(cfg, cfg_dir);

    install_interrupt_handler();
    try {
        run_watch(cfg, cfg_dir);
    } catch (...) {
        if (!interrupted()) throw;
    }
    put(stdout, "Stopped.\n");
    return 0;
}

}  // namespace

int cli_main(const std::vector<std::string>& argv) {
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
