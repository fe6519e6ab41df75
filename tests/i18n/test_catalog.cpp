#include <algorithm>
#include <regex>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "i18n/catalog.hpp"
#include "i18n/i18n.hpp"

using namespace kx::i18n;

namespace {

struct LangGuard {
    ~LangGuard() { set_language("en"); }
};

std::set<std::string> keys_of(const detail::Table& table) {
    std::set<std::string> out;
    for (const auto& [k, v] : table) out.emplace(k);
    return out;
}

std::multiset<std::string> placeholders(std::string_view text) {
    std::multiset<std::string> out;
    static const std::regex re(R"(\{([A-Za-z_][A-Za-z0-9_]*)\})");
    std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
        out.insert((*it)[1].str());
    }
    return out;
}

// Occurrences of `needle` in `text`.
std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

const std::vector<std::string> TRANSLATIONS = {"it", "de", "fr", "es", "ru", "pt"};

}  // namespace

TEST(I18nTranslate, LookupsAndFallbacks) {
    LangGuard guard;
    struct Case {
        const char* lang;
        const char* key;
        std::vector<Arg> values;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"en", "watch_started", {{"sec", 120}}, "Watch started every 120s"},
        {"en", "watch_started", {}, "Watch started every {sec}s"},
        {"en", "watch_started", {{"other", 5}}, "Watch started every {sec}s"},
        {"en", "watch_started", {{"sec", 30}, {"unused", "x"}}, "Watch started every 30s"},
        {"en",
         "user_info",
         {{"name", "Ann"}, {"email", "a@b.c"}, {"linked", "OK"}, {"tag", "Ann#1"}},
         "Ann\na@b.c\nBnet OK: Ann#1"},
        {"en", "no_such_key", {}, "no_such_key"},
        {"en", "no_such_key", {{"x", 1}}, "no_such_key"},
        {"en", "nav_sync", {}, "  Sync"},
        {"de", "step_title", {}, "SYNC-SCHRITTE"},
        {"de", "no_such_key", {}, "no_such_key"},
        {"de", "nav_settings", {}, "  Einstellungen"},
        {"de", "watch_started", {{"sec", 90}}, "Watch gestartet, alle 90 s"},
        {"it", "nav_sync", {}, "  Sync"},
        {"it", "side_status", {}, "STATO SYNC"},
        {"ru", "email", {}, "Эл. почта"},
        {"fr", "email", {}, "E-mail"},
        {"fr", "watch_last", {{"time", "12:00"}}, "Dernière sync\u00A0: 12:00"},
    };
    for (const auto& c : cases) {
        set_language(c.lang);
        EXPECT_EQ(t(c.key, c.values), c.expected) << c.lang << " " << c.key;
    }
}

TEST(I18nTranslate, FallbackOrderOnBuiltTables) {
    // Every shipped language has every key, so the rule for a key that a
    // later version adds to English is checked on tables made here.
    const detail::Table en = {
        {"both", "en both"}, {"en_only", "en only"}, {"blank", "en blank"}, {"en_blank", ""}};
    const detail::Table de = {{"both", "de both"}, {"blank", ""}, {"de_only", "de only"}};
    const std::vector<std::tuple<const detail::Table*, std::string, std::string>> cases = {
        {&de, "both", "de both"},     {&de, "en_only", "en only"},     {&de, "blank", "en blank"},
        {&de, "de_only", "de only"},  {&de, "en_blank", "en_blank"},   {&de, "nowhere", "nowhere"},
        {nullptr, "both", "en both"}, {nullptr, "de_only", "de_only"},
    };
    for (const auto& [lang, key, want] : cases) {
        EXPECT_EQ(detail::lookup(lang, en, key), want) << (lang ? "de " : "null ") << key;
    }
}

TEST(I18nTranslate, TemplateFilling) {
    EXPECT_EQ(fill_template("{{a}} {b}", {{"b", "x"}}), std::optional<std::string>("{a} x"));
    EXPECT_EQ(fill_template("{a}{a}", {{"a", 1.5}}), std::optional<std::string>("1.51.5"));
    for (const char* bad : {"open {a", "close } here", "{}", "{0}", "{a.b}", "{a:3}"}) {
        EXPECT_EQ(fill_template(bad, {{"a", "x"}}), std::nullopt) << bad;
    }
}

TEST(Language, ResolveAndSet) {
    LangGuard guard;
    const std::string os = detect_os_language();
    EXPECT_NE(std::find(SUPPORTED.begin(), SUPPORTED.end(), os), SUPPORTED.end());
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {" DE ", "de"}, {"pt", "pt"},       {"Ru", "ru"}, {"auto", os},
        {"", os},       {std::nullopt, os}, {"ja", os},   {"en_US", os},
    };
    for (const auto& [pref, want] : cases) {
        EXPECT_EQ(resolve_language(pref), want) << pref.value_or("<absent>");
    }
    EXPECT_EQ(set_language("  FR"), "fr");
    EXPECT_EQ(current_language(), "fr");
    EXPECT_EQ(set_language("   "), os);
    EXPECT_EQ(current_language(), os);
}

TEST(Language, FromLocaleNames) {
    const std::vector<std::pair<std::vector<std::optional<std::string>>, std::string>> cases = {
        {{"it_IT.UTF-8", std::nullopt}, "it"},
        {{std::nullopt, "it-IT"}, "it"},
        {{"pt-BR"}, "pt"},
        {{"ja_JP.UTF-8", "ja-JP"}, "en"},
        {{"C", "de_DE.UTF-8"}, "de"},
        {{"", "es"}, "es"},
        {{"FR_fr"}, "fr"},
        {{}, "en"},
        {{"ru_RU", "it_IT"}, "ru"},
    };
    for (const auto& [names, want] : cases) {
        EXPECT_EQ(language_from_locale_names(names), want);
    }
}

TEST(Catalog, EveryLanguageHasExactlyTheEnglishKeys) {
    const auto& en = detail::table_en();
    const std::set<std::string> all = keys_of(en);
    for (const auto& code : TRANSLATIONS) {
        const auto* table = detail::table_for(code);
        ASSERT_NE(table, nullptr) << code;
        EXPECT_EQ(keys_of(*table), all) << code;
    }
}

TEST(Catalog, TranslationsKeepPlaceholdersAndShape) {
    const auto& en = detail::table_en();
    for (const char* code : {"en", "it", "de", "fr", "es", "ru", "pt"}) {
        const auto* table = detail::table_for(code);
        ASSERT_NE(table, nullptr);
        for (const auto& [key, text] : *table) {
            SCOPED_TRACE(std::string(code) + " " + std::string(key));
            ASSERT_FALSE(text.empty());
            ASSERT_TRUE(en.count(key));
            const std::string_view english = en.at(key);
            EXPECT_EQ(placeholders(text), placeholders(english));
            // Line breaks lay out message boxes and the sidebar, and these
            // marks carry meaning the layouts and the log rely on.
            for (std::string_view mark : {"\n", "—", "→", "·", "…"}) {
                EXPECT_EQ(count_of(text, mark), count_of(english, mark)) << "mark " << mark;
            }
            EXPECT_EQ(count_of(text, "..."), 0u);
            // Every template fills without error when all its values are given.
            std::vector<Arg> values;
            for (const auto& name : placeholders(text)) values.emplace_back(name, "v");
            EXPECT_TRUE(fill_template(text, values).has_value());
            if (key.substr(0, 4) == "nav_") {
                EXPECT_EQ(text.substr(0, 2), "  ");
                EXPECT_NE(text[2], ' ');
            }
            // Outer white space only where English has it.
            EXPECT_EQ(text.back() == ' ' || text.back() == '\n',
                      english.back() == ' ' || english.back() == '\n');
        }
    }
}

TEST(Catalog, HintsNameButtonsAsTheirTooltipsRead) {
    // A hint that tells the player to press a button quotes the button's
    // own label, so the two never drift apart in a translation.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"sync_hint", {"tip_sync_now"}},
        {"sync_hint_member", {"tip_sync_now"}},
        {"addon_tip", {"tip_sync_now"}},
        {"addon_tip_member", {"tip_sync_now"}},
        {"step_idle_hint", {"tip_pull", "tip_push", "tip_sync_now"}},
        {"client_update_dev", {"client_gate_update"}},
        // The Watch state as the sidebar shows it.
        {"sync_daily", {"watch_on"}},
        {"sync_daily_member", {"watch_on"}},
    };
    std::vector<std::string> languages = TRANSLATIONS;
    languages.push_back("en");
    for (const auto& code : languages) {
        const auto& table = *detail::table_for(code);
        for (const auto& [hint, buttons] : cases) {
            for (const auto& button : buttons) {
                EXPECT_NE(table.at(hint).find(table.at(button)), std::string_view::npos)
                    << code << " " << hint << " should name " << table.at(button);
            }
        }
    }
}

TEST(Catalog, FrenchSpacesBeforeHighPunctuation) {
    // French sets ':' after a no-break space and '?' '!' after a narrow
    // one; a plain space would let the sign wrap alone onto the next line.
    const std::string nbsp = "\u00A0", narrow = "\u202F";
    for (const auto& [key, text] : detail::table_fr()) {
        SCOPED_TRACE(std::string(key));
        const std::string s(text);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c != ':' && c != '?' && c != '!') continue;
            const std::string& want = c == ':' ? nbsp : narrow;
            ASSERT_GE(i, want.size()) << "sign at start";
            EXPECT_EQ(s.substr(i - want.size(), want.size()), want) << "before '" << c << "'";
        }
    }
}

TEST(Catalog, ReportedFaultsStayMended) {
    // Wording players reported as wrong, per language and key.
    const std::vector<std::tuple<const char*, const char*, const char*>> banned = {
        {"it", "logout_done", "Logout"},  // left in English
        {"it", "minimized_hint", "barra di sistema"},
        {"it", "addon_remove_done", "finit"},
        {"it", "update_done", "finit"},
        {"it", "install_done", "finit"},
        {"it", "sync_daily_member", "inviare"},  // push said one way only
        {"de", "force_push_confirm", "in den Roster"},
        {"de", "watch_started", "{sec}s"},  // a space before the unit
        {"de", "guild_selected", "Gilde gewählt"},
        {"fr", "watch_started", "{sec}s"},
        {"fr", "account_wtf", "facult."},
        {"fr", "sync_daily", "ne peuvent pas envoyer"},
        {"es", "bnet_missing", "falta"},  // "Bnet falta: No conectado"
        {"pt", "logout_done", "Saída"},   // means exit
        {"pt", "status_login_hint", "Entre"},
        {"pt", "session_expired", "entre"},
        {"pt", "force_push_confirm", "no roster"},
        {"ru", "watch_last", "sync"},  // English noun, Russian adjective
        {"ru", "watch_last_none", "sync"},
        {"ru", "sync_hint", "После sync"},
        {"ru", "bnet_missing", "нет"},
        {"ru", "side_flow", "ПОРЯДОК"},
    };
    for (const auto& [lang, key, text] : banned) {
        const std::string_view have = detail::table_for(lang)->at(key);
        EXPECT_EQ(have.find(text), std::string_view::npos) << lang << " " << key << ": " << have;
    }
    // Spanish says "sesión" once in each of these log lines.
    for (const char* key : {"login_ok", "logout_done"}) {
        EXPECT_EQ(count_of(detail::table_es().at(key), "esión"), 1u) << key;
    }
    // Logging out is not quitting: the button and the tray's exit differ.
    for (const char* code : {"en", "it", "de", "fr", "es", "ru", "pt"}) {
        const auto& table = *detail::table_for(code);
        EXPECT_NE(table.at("tip_logout"), table.at("tray_exit")) << code;
        EXPECT_NE(table.at("tip_logout"), table.at("quit_app")) << code;
    }
}
