// The language the program speaks when the user has not chosen one, and the
// configured choice the command line takes, reached through the core.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/json.hpp"
#include "core/config/config.hpp"
#include "core/config/language.hpp"
#include "i18n/i18n.hpp"
#include "support/scoped_env.hpp"

using kx::testing::ScopedEnv;
using Env = std::optional<std::string>;

namespace {

struct LangGuard {
    ~LangGuard() { kx::i18n::set_language("en"); }
};

// LC_ALL, LC_MESSAGES and LANG set for the life of the object.
struct Locale {
    Locale(Env all, Env messages, Env lang)
        : all_("LC_ALL", all), messages_("LC_MESSAGES", messages), lang_("LANG", lang) {}
    ScopedEnv all_, messages_, lang_;
};

}  // namespace

#ifndef _WIN32
TEST(SystemLanguage, PosixVariablesInTheirOrderOfPrecedence) {
    const std::vector<std::tuple<Env, Env, Env, std::string>> cases = {
        {std::nullopt, std::nullopt, "de_DE.UTF-8", "de"},
        {std::nullopt, std::nullopt, "pt_BR.UTF-8", "pt"},
        {"", "fr_FR.UTF-8", "de_DE.UTF-8", "fr"},
        {"it_IT.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "it"},
        // LC_ALL overrides the others, also when it names no language.
        {"C", std::nullopt, "de_DE.UTF-8", "en"},
        {std::nullopt, std::nullopt, "ja_JP.UTF-8", "en"},
        {std::nullopt, std::nullopt, std::nullopt, "en"},
    };
    for (const auto& [all, messages, lang, want] : cases) {
        Locale env(all, messages, lang);
        EXPECT_EQ(kx::i18n::detect_os_language(), want)
            << all.value_or("-") << " " << messages.value_or("-") << " " << lang.value_or("-");
    }
}

namespace {
kx::Settings settings_of(const char* stored) { return kx::settings_from_json(kx::Config::parse(stored)); }
}  // namespace

TEST(ConfiguredLanguage, TheCommandLineSpeaksTheConfiguredOrTheSystemLanguage) {
    LangGuard guard;
    Locale env(std::nullopt, std::nullopt, "ru_RU.UTF-8");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"({"ui_language": "de"})", "de"},
        {R"({"ui_language": "auto"})", "ru"},
        {R"({})", "ru"},
        {R"({"ui_language": 5})", "ru"},
        {R"({"ui_language": "xx"})", "ru"},
        {R"({"ui_language": "PT"})", "pt"},
    };
    for (const auto& [cfg, want] : cases) {
        EXPECT_EQ(kx::use_configured_language(settings_of(cfg)), want) << cfg;
        EXPECT_EQ(kx::i18n::current_language(), want) << cfg;
    }
    // The core reaches the catalog without the window.
    kx::use_configured_language(settings_of(R"({"ui_language": "de"})"));
    EXPECT_EQ(kx::i18n::t("status_disconnected"), "NICHT VERBUNDEN");
    Locale none(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(kx::use_configured_language(settings_of(R"({"ui_language": "auto"})")), "en");
}
#endif
