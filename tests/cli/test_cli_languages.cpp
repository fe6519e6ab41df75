// The command line speaks the language the user chose: the main commands
// run against the stand-in site in each language, and error runs of
// `korvane pull`, print no other language's text.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../../tools/devsite/demo.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/values.hpp"
#include "core/config/site_values.hpp"
#include "i18n/catalog.hpp"
#include "support/build_paths.hpp"
#include "support/devsite_process.hpp"
#include "support/process.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"

using namespace kx;
namespace fs = std::filesystem;
using kx::i18n::detail::Table;

namespace {

// Pairs a code as written in the config's ui_language with the function that returns that
// language's catalog table; foreign_lines reads the other tables through these pointers.
struct Language {
    const char* code;
    const Table& (*table)();
};

// Seven languages; every test here loops over all of them, and foreign_lines treats each entry
// except the chosen one as foreign.
const Language LANGUAGES[] = {
    {"en", i18n::detail::table_en}, {"it", i18n::detail::table_it}, {"de", i18n::detail::table_de},
    {"fr", i18n::detail::table_fr}, {"es", i18n::detail::table_es}, {"ru", i18n::detail::table_ru},
    {"pt", i18n::detail::table_pt},
};

// A template as a pattern: its own text literally, each placeholder any text.
std::regex pattern_of(std::string_view tmpl) {
    std::string re;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        const char c = tmpl[i];
        // A '{' with no '}' after it is not a placeholder, so it falls through and is escaped as a
        // literal brace. For example, "Saved {n} files." becomes "Saved .* files\.".
        if (c == '{') {
            const size_t close = tmpl.find('}', i);
            if (close != std::string_view::npos) {
                re += ".*";
                i = close;
                continue;
            }
        }
        // Each regex metacharacter gets a backslash, so the template's fixed text matches only
        // itself.
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) re += '\\';
        re += c;
    }
    // The pattern is unanchored, so regex_search finds the text anywhere in a line, even with
    // other words around it.
    return std::regex(re);
}

// The template's text without its placeholders: a short one ("Push",
// "{err}") names no language.
size_t own_text_length(std::string_view tmpl) {
    // Uses the same brace scan as pattern_of. "{err}" counts 0, "Push" counts 4, and "Saved {n}
    // files." counts 13 (6 bytes before the placeholder and 7 after); it counts bytes of the view,
    // not letters.
    size_t n = 0;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '{') {
            const size_t close = tmpl.find('}', i);
            if (close != std::string_view::npos) {
                i = close;
                continue;
            }
        }
        ++n;
    }
    return n;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// Compiled once per template: the runs compare every line with every text.
const std::regex& pattern_cached(std::string_view tmpl) {
    // Static, so one cache serves every test in the process. The map keeps the views it is given,
    // not copies, so each template text must outlive it; the callers pass texts taken from the
    // catalog tables.
    static std::map<std::string_view, std::regex> cache;
    auto it = cache.find(tmpl);
    if (it == cache.end()) it = cache.emplace(tmpl, pattern_of(tmpl)).first;
    return it->second;
}

// Each line that is another language's text of a key, where the chosen
// language says it otherwise.
std::vector<std::string> foreign_lines(const std::vector<std::string>& lines, const Language& chosen) {
    std::vector<std::string> found;
    const Table& own = chosen.table();
    for (const Language& other : LANGUAGES) {
        if (std::string_view(other.code) == chosen.code) continue;
        for (const auto& [key, text] : other.table()) {
            auto mine = own.find(key);
            // A key the chosen language words exactly as the other does (an untranslated name,
            // say) can never count as foreign.
            if (mine != own.end() && mine->second == text) continue;
            // Below 12 bytes of fixed text a template matches too easily to prove anything; "Saved
            // {n} files.", at 13, would still be checked.
            if (own_text_length(text) < 12) continue;
            const std::regex& theirs = pattern_cached(text);
            for (const std::string& line : lines) {
                if (!std::regex_search(line, theirs)) continue;
                // A line that also fits the chosen language's own text for the same key is taken
                // as the chosen language's, even though the foreign pattern matched it too.
                if (mine != own.end() && std::regex_search(line, pattern_cached(mine->second))) continue;
                // Words two languages share ("Push del calendario" is Spanish
                // and Italian) name neither.
                bool shared = false;
                // The foreign pattern is tried against every text of the chosen table, under any
                // key, with that text's placeholders left as raw braces; one hit is enough to
                // excuse the line.
                for (const auto& [own_key, own_text] : own)
                    if (std::regex_search(std::string(own_text), theirs)) shared = true;
                if (shared) continue;
                // Each report reads "<code> <key>: <line>", so a failure names both the language
                // and the catalog key it came from.
                found.push_back(std::string(other.code) + " " + std::string(key) + ": " + line);
            }
        }
    }
    // Empty when every line belongs to the chosen language.
    return found;
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> site_switches;
    bool site_down;
    const char* key;  // a sentence the run must print in the chosen language, if any
};

// Only the time-out case names a sentence that must appear; the other two are checked only for
// foreign lines.
const ErrorCase CASES[] = {
    {"time-out", {}, true, "net.timeout"},
    {"401", {}, false, nullptr},
    {"HTML answer", {"hostile=html"}, false, nullptr},
};

TEST(CommandLineLanguages, ErrorRunsPrintOnlyTheChosenLanguage) {
    for (const ErrorCase& c : CASES) {
        // Stays null when site_down; otherwise it is owned here, so one site serves all seven
        // languages of the case.
        std::unique_ptr<kx::testing::DevsiteProcess> site;
        std::string base, named;
        if (c.site_down) {
            // named holds host:port without the scheme, so the printed error can be searched for
            // it. It stays empty for the cases with a site, which have no key, so it is only
            // checked in the time-out case.
            const std::string host = "127.0.0.1:" + std::to_string(kx::testing::unused_port());
            base = "http://" + host;
            named = host;
        } else {
            site = std::make_unique<kx::testing::DevsiteProcess>(
                kx::testing::DevsiteOptions{.switches = c.site_switches});
            base = site->external_base_url();
        }
        for (const Language& lang : LANGUAGES) {
            SCOPED_TRACE(std::string(c.name) + ", " + lang.code);
            // A fresh temporary home for each language, so no config or saved state carries from
            // one run to the next.
            kx::testing::TempDir home;
            const fs::path wow = home.path() / "wow" / "_retail_";
            // The game folder only has to exist; it is left empty.
            fs::create_directories(wow);
            const fs::path cfg = home.path() / "config.json";
            json doc = {{"base_url", base},
                        {"wow_path", path_text(wow)},
                        {"token", std::string(site::LEGACY_TOKEN_PREFIX) + "NotAGuildToken0123456789"},
                        {"ui_language", lang.code}};
            write_file_atomic(cfg, doc.dump());

            kx::testing::RunOptions opt;
            // HOME points at the temporary home, so anything the program resolves from HOME lands
            // there.
            opt.env["HOME"] = home.path().string();
            const auto r =
                kx::testing::run_program(KX_KORVANE_EXE, {"pull", "--config", path_text(cfg)}, opt);
            // Any nonzero status passes; these runs pin no particular exit code.
            EXPECT_NE(r.status, 0) << r.out << r.err;
            // stdout and stderr are merged, stdout first, so their interleaving in time is not
            // kept.
            std::vector<std::string> lines = lines_of(r.out);
            for (std::string& l : lines_of(r.err)) lines.push_back(std::move(l));
            // An ASSERT returns from the whole test body, so an empty run stops every remaining
            // language and case.
            ASSERT_FALSE(lines.empty());

            for (const std::string& f : foreign_lines(lines, lang)) ADD_FAILURE() << f;
            if (c.key) {
                const auto text = lang.table().find(c.key);
                ASSERT_NE(text, lang.table().end());
                const std::regex own = pattern_of(text->second);
                bool said = false;
                for (const std::string& l : lines)
                    if (std::regex_search(l, own)) {
                        said = true;
                        // The address the user configured, not a built-in one.
                        EXPECT_NE(l.find(named), std::string::npos) << l;
                    }
                EXPECT_TRUE(said) << r.out << r.err;
            }
        }
    }
}

TEST(CommandLineLanguages, ParserErrorsSpeakTheSystemLanguage) {
    // Before any configuration is read: CLI11's own English must not show.
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes the system language from the display language, not the environment";
#endif
    // Maps each catalog code to a locale set through LC_ALL; Portuguese uses the Brazilian locale.
    const std::map<std::string, std::string> locales = {
        {"en", "en_US.UTF-8"}, {"it", "it_IT.UTF-8"}, {"de", "de_DE.UTF-8"}, {"fr", "fr_FR.UTF-8"},
        {"es", "es_ES.UTF-8"}, {"ru", "ru_RU.UTF-8"}, {"pt", "pt_BR.UTF-8"}};
    // Each argument list is paired with the catalog key its error must use: a --config or
    // --completion with no value, an unknown flag, and extra positional words.
    const std::vector<std::pair<std::vector<std::string>, const char*>> runs = {
        {{"pull", "--config"}, "cli.option_needs_value"},
        {{"--completion"}, "cli.option_needs_value"},
        {{"pull", "--forced"}, "cli.unexpected"},
        {{"install", "guild", "class"}, "cli.unexpected"},
    };
    for (const Language& lang : LANGUAGES) {
        for (const auto& [args, key] : runs) {
            // args.back() is enough to tell the four runs apart in a failure trace.
            SCOPED_TRACE(std::string(lang.code) + ": " + args.back());
            kx::testing::RunOptions opt;
            // No config is given, so the language can only come from LC_ALL, which takes
            // precedence over the other locale variables on POSIX.
            opt.env["LC_ALL"] = locales.at(lang.code);
            const auto r = kx::testing::run_program(KX_KORVANE_EXE, args, opt);
            // Every parser error here must exit with status 2.
            EXPECT_EQ(r.status, 2);
            const auto text = lang.table().find(key);
            ASSERT_NE(text, lang.table().end());
            EXPECT_TRUE(std::regex_search(r.err, pattern_of(text->second))) << r.err;
            // This holds for English too, so the English catalog wording, not the parser's, is
            // what shows.
            EXPECT_EQ(r.err.find("required"), std::string::npos) << r.err;
        }
    }
}

TEST(CommandLineLanguages, MainCommandsPrintOnlyTheChosenLanguage) {
    // The demo game (staged calendar and roster edits) and the demo account,
    // as scripts/demo.sh runs them: every addon installed, a pull, a sync tick.
    for (const Language& lang : LANGUAGES) {
        SCOPED_TRACE(lang.code);
        // A fresh site for each language, so one language's runs cannot leave edits that change
        // the next.
        kx::testing::DevsiteProcess site;
        kx::testing::TempDir home;
        const fs::path wow = home.path() / "World of Warcraft" / "_retail_";
        // The demo-game tool must succeed first; every later step needs its folder.
        ASSERT_EQ(kx::testing::run_program(KX_MAKE_DEMO_GAME, {path_text(wow)}).status, 0);
        const fs::path cfg = home.path() / "config.json";
        json doc = {{"base_url", site.external_base_url()},
                    {"email", devsite::demo::EMAIL},
                    {"api_token", devsite::demo::SESSION_TOKEN},
                    {"payload_key", devsite::demo::PAYLOAD_KEY},
                    {"guild_id", 7},
                    {"is_officer", true},
                    {"bnet_linked", true},
                    {"wow_path", path_text(wow)},
                    {"ui_language", lang.code}};
        write_file_atomic(cfg, doc.dump());

        kx::testing::RunOptions opt;
        opt.env["HOME"] = home.path().string();
        // The three commands run in this order against the same home and site, so pull and sync
        // see what install left.
        for (const char* command : {"install", "pull", "sync"}) {
            SCOPED_TRACE(command);
            const auto r =
                kx::testing::run_program(KX_KORVANE_EXE, {command, "--config", path_text(cfg)}, opt);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            std::vector<std::string> lines = lines_of(r.out);
            for (std::string& l : lines_of(r.err)) lines.push_back(std::move(l));
            // EXPECT, not ASSERT: an empty output fails but the other commands still run, and
            // foreign_lines on no lines finds nothing.
            EXPECT_FALSE(lines.empty());
            for (const std::string& f : foreign_lines(lines, lang)) ADD_FAILURE() << f;
        }
    }
}

TEST(CommandLineLanguages, DoctorReportIsSafeToShareInEveryLanguage) {
    // Known secrets in the configuration, the home folder named after its
    // user, and a site that answers with the bearer in its error: no
    // language, neither the lines nor the JSON, shows any of them.
    kx::testing::DevsiteProcess site;
    // A second site started with the hostile=echo switch, so the second pass checks masking
    // against its answers.
    kx::testing::DevsiteProcess echo({.switches = {"hostile=echo"}});
    kx::testing::TempDir root;
    // The home path itself is among the secrets, so a report that prints it unmasked fails.
    const fs::path home = root.path() / "olga-secret-home";
    const fs::path wow = home / "World of Warcraft" / "_retail_";
    ASSERT_EQ(kx::testing::run_program(KX_MAKE_DEMO_GAME, {path_text(wow)}).status, 0);
    const fs::path cfg = home / "cfg" / "config.json";
    const std::string legacy = std::string(site::LEGACY_TOKEN_PREFIX) + "SecretLegacyToken0123456789xyz";
    // Each string must be absent from the combined output of every run, including the email's
    // local part and the home path.
    const std::vector<std::string> secrets = {devsite::demo::SESSION_TOKEN,
                                              devsite::demo::PAYLOAD_KEY,
                                              legacy,
                                              "olga.secret",
                                              devsite::demo::EMAIL,
                                              path_text(home),
                                              "kx:8000"};
    kx::testing::RunOptions opt;
    opt.env["HOME"] = path_text(home);
    // HOME, USERPROFILE and APPDATA all lie under the secret home, so whichever one the program
    // reads, the path it gets must be masked.
    opt.env["USERPROFILE"] = path_text(home);
    opt.env["APPDATA"] = path_text(home / "AppData" / "Roaming");
    // Two sites, seven languages and two output modes give 28 runs against the same config path,
    // rewritten before each language.
    for (const kx::testing::DevsiteProcess* at : {&site, &echo}) {
        for (const Language& lang : LANGUAGES) {
            SCOPED_TRACE(std::string(lang.code) + (at == &echo ? " echo" : ""));
            json doc = {{"base_url", at->external_base_url()},
                        {"email", "olga.secret@example.test"},
                        {"api_token", devsite::demo::SESSION_TOKEN},
                        {"payload_key", devsite::demo::PAYLOAD_KEY},
                        {"token", legacy},
                        {"guild_id", 7},
                        {"wow_path", path_text(wow)},
                        {"ui_language", lang.code}};
            write_file_atomic(cfg, doc.dump());
            for (bool as_json : {false, true}) {
                std::vector<std::string> args = {"doctor", "--config", path_text(cfg)};
                if (as_json) args.push_back("--json");
                const auto r = kx::testing::run_program(KX_KORVANE_EXE, args, opt);
                EXPECT_EQ(r.status, 1) << r.out << r.err;  // the secrets are stored in the clear
                const std::string all = r.out + r.err;
                for (const std::string& secret : secrets)
                    EXPECT_EQ(all.find(secret), std::string::npos) << secret << "\n" << all;
                if (at == &site) {
                    // Only the normal site is required to show the masked account address.
                    EXPECT_NE(all.find("d\u2022\u2022\u2022@korvane.test"), std::string::npos) << all;
                }
                // The home path, listed as a secret, must show as HOME_MARK instead.
                EXPECT_NE(all.find(kx::testing::HOME_MARK), std::string::npos) << all;
                if (as_json) {
                    // Parsed with exceptions off: bad output gives a non-object and fails this
                    // check instead of throwing.
                    EXPECT_TRUE(json::parse(r.out, nullptr, false).is_object()) << r.out;
                    continue;
                }
                // Only stdout of the text report is checked for foreign lines; the JSON run skips
                // the language checks.
                for (const std::string& f : foreign_lines(lines_of(r.out), lang)) ADD_FAILURE() << f;
                const auto title = lang.table().find("doctor.t_config");
                ASSERT_NE(title, lang.table().end());
                // The config section's title in the chosen language must appear literally.
                EXPECT_NE(r.out.find(std::string(title->second)), std::string::npos) << r.out;
            }
        }
    }
}

}  // namespace
