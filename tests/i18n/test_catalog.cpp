#include <algorithm>
#include <regex>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "i18n/catalog.hpp"
#include "i18n/catalog_rows.hpp"
#include "i18n/i18n.hpp"

using namespace kx::i18n;

namespace {

struct LangGuard {
    ~LangGuard() { set_language("en"); }
};

// A count's forms ("guilds_n[one]", "guilds_n[other]", ...) count as
// their key: each language has the forms its own plural rule needs.
std::string base_key(std::string_view key) { return std::string(key.substr(0, key.find('['))); }

std::set<std::string> keys_of(const detail::Table& table) {
    std::set<std::string> out;
    for (const auto& [k, v] : table) out.emplace(base_key(k));
    return out;
}

// The English text a translation is checked against: a form English has
// no own text for (Russian "few") against English "other".
std::string_view english_of(std::string_view key) {
    const auto& en = detail::table_en();
    if (auto it = en.find(key); it != en.end()) return it->second;
    return en.at(base_key(key) + "[other]");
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
        {"en", "watch_started", {{"sec", 120}}, "Watch started (every 120\u00A0s)"},
        {"en", "watch_started", {}, "Watch started (every {sec}\u00A0s)"},
        {"en", "watch_started", {{"other", 5}}, "Watch started (every {sec}\u00A0s)"},
        {"en", "watch_started", {{"sec", 30}, {"unused", "x"}}, "Watch started (every 30\u00A0s)"},
        {"en",
         "user_info",
         {{"name", "Ann"}, {"email", "a@b.c"}, {"tag", "Ann#1"}},
         "Ann\na@b.c\nBattle.net: Ann#1"},
        {"en", "no_such_key", {}, "no_such_key"},
        {"en", "no_such_key", {{"x", 1}}, "no_such_key"},
        {"en", "nav_sync", {}, "  Sync"},
        {"de", "step_title", {}, "SYNC-SCHRITTE"},
        {"de", "no_such_key", {}, "no_such_key"},
        {"de", "nav_settings", {}, "  Einstellungen"},
        {"de", "watch_started", {{"sec", 90}}, "Watch gestartet (alle 90\u00A0s)"},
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

TEST(Catalog, EachKeyIsOneRowWithEveryLanguage) {
    // A key written twice would make the table keep one of the two texts
    // silently; a language left out would show English in its place.
    std::set<std::string_view> seen;
    for (const auto& row : detail::rows()) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_TRUE(seen.insert(row.key).second) << "written twice";
        EXPECT_EQ(row.key.find('['), std::string_view::npos) << "a count's forms belong in Forms";
        for (std::size_t lang = 0; lang < SUPPORTED.size(); ++lang) {
            const auto& text = detail::text_of(row, lang);
            EXPECT_FALSE(text.empty()) << SUPPORTED[lang] << " missing";
            EXPECT_EQ(text.counted(), row.en.counted()) << SUPPORTED[lang] << ": counted in English only";
        }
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
            ASSERT_TRUE(en.count(key) || key.find('[') != std::string_view::npos);
            const std::string_view english = english_of(key);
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
        {"client_gate_blocked", {"tip_pull", "tip_push", "tip_sync_now"}},
        {"client_update_dev", {"client_gate_update"}},
        {"account.bnet_finish", {"tip_bnet"}},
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
    // French sets ':' after a no-break space and ';' '?' '!' after a narrow
    // one; a plain space would let the sign wrap alone onto the next line.
    const std::string nbsp = "\u00A0", narrow = "\u202F";
    for (const auto& [key, text] : detail::table_fr()) {
        SCOPED_TRACE(std::string(key));
        const std::string s(text);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c != ':' && c != ';' && c != '?' && c != '!') continue;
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

TEST(Plural, CategoriesFollowEachLanguagesRule) {
    const std::vector<std::tuple<const char*, long long, const char*>> cases = {
        {"en", 0, "other"},  {"en", 1, "one"},        {"en", 2, "other"}, {"en", 1000000, "other"},
        {"de", 1, "one"},    {"de", 21, "other"},     {"it", 0, "other"}, {"it", 1, "one"},
        {"it", 2, "other"},  {"it", 1000000, "many"}, {"es", 1, "one"},   {"es", 3000000, "many"},
        {"fr", 0, "one"},    {"fr", 1, "one"},        {"fr", 2, "other"}, {"fr", 1000000, "many"},
        {"pt", 0, "one"},    {"pt", 1, "one"},        {"pt", 2, "other"}, {"pt", 2000000, "many"},
        {"ru", 1, "one"},    {"ru", 21, "one"},       {"ru", 101, "one"}, {"ru", 11, "many"},
        {"ru", 2, "few"},    {"ru", 4, "few"},        {"ru", 22, "few"},  {"ru", 12, "many"},
        {"ru", 14, "many"},  {"ru", 5, "many"},       {"ru", 0, "many"},  {"ru", 111, "many"},
        {"ru", 112, "many"}, {"ru", 1000000, "many"}, {"ru", -2, "few"},  {"xx", 1, "one"},
    };
    for (const auto& [code, n, want] : cases) EXPECT_EQ(plural_category(code, n), want) << code << " " << n;
}

TEST(Plural, GuildCountsReadAsEachLanguageSaysThem) {
    LangGuard guard;
    const std::vector<std::tuple<const char*, long long, std::string>> cases = {
        {"en", 1, "A · 1 guild"},     {"en", 2, "A · 2 guilds"},
        {"en", 0, "A · 0 guilds"},    {"it", 1, "A · 1 gilda"},
        {"it", 3, "A · 3 gilde"},     {"de", 1, "A · 1 Gilde"},
        {"de", 2, "A · 2 Gilden"},    {"fr", 0, "A · 0 guilde"},
        {"fr", 1, "A · 1 guilde"},    {"fr", 2, "A · 2 guildes"},
        {"es", 1, "A · 1 hermandad"}, {"es", 4, "A · 4 hermandades"},
        {"pt", 1, "A · 1 guilda"},    {"pt", 2, "A · 2 guildas"},
        {"ru", 1, "A · 1 гильдия"},   {"ru", 3, "A · 3 гильдии"},
        {"ru", 5, "A · 5 гильдий"},   {"ru", 11, "A · 11 гильдий"},
        {"ru", 21, "A · 21 гильдия"}, {"it", 1000000, "A · 1000000 di gilde"},
    };
    for (const auto& [code, n, want] : cases) {
        set_language(code);
        EXPECT_EQ(tn("guilds_n", n, {{"name", "A"}}), want) << code << " " << n;
    }
    // A key without count forms comes back as the key, as `t` does.
    EXPECT_EQ(tn("no_such_key", 2), "no_such_key");
}

TEST(Plural, EveryCountKeyHasTheFormsItsLanguageUses) {
    std::set<std::string> counted;
    for (const auto& [key, text] : detail::table_en()) {
        if (key.find('[') != std::string_view::npos) counted.insert(base_key(key));
    }
    ASSERT_FALSE(counted.empty());
    std::vector<long long> numbers = {1000000, 2000000};
    for (long long n = 0; n <= 200; ++n) numbers.push_back(n);
    for (const char* code : {"en", "it", "de", "fr", "es", "ru", "pt"}) {
        const auto& table = *detail::table_for(code);
        for (const auto& key : counted) {
            EXPECT_FALSE(table.count(key)) << code << " " << key << " has a form without a count";
            EXPECT_TRUE(table.count(key + "[other]")) << code << " " << key;
            for (long long n : numbers) {
                const std::string form = key + "[" + std::string(plural_category(code, n)) + "]";
                ASSERT_TRUE(table.count(form)) << code << " " << form << " (n=" << n << ")";
            }
        }
    }
}

TEST(Plural, FallsBackToOtherThenToEnglish) {
    const detail::Table en = {{"k[one]", "en one"}, {"k[other]", "en other"}};
    const detail::Table ru = {{"k[few]", "ru few"}, {"k[other]", "ru other"}};
    EXPECT_EQ(detail::lookup_plural(&ru, "few", en, "other", "k"), "ru few");
    EXPECT_EQ(detail::lookup_plural(&ru, "many", en, "other", "k"), "ru other");
    EXPECT_EQ(detail::lookup_plural(&ru, "one", en, "one", "j"), "j");
    const detail::Table bare = {};
    EXPECT_EQ(detail::lookup_plural(&bare, "few", en, "one", "k"), "en one");
    EXPECT_EQ(detail::lookup_plural(nullptr, "few", en, "other", "k"), "en other");
}

TEST(Catalog, NativeSpeakerReviewStaysMended) {
    const std::vector<std::string> all = {"en", "it", "de", "fr", "es", "ru", "pt"};
    auto text = [](const std::string& code, const char* key) {
        return std::string(detail::table_for(code)->at(key));
    };
    for (const auto& code : all) {
        SCOPED_TRACE(code);
        // The tray quits as the button does, and opens the window by name.
        EXPECT_EQ(text(code, "tray_exit"), text(code, "quit_app"));
        EXPECT_NE(text(code, "tray_maximize").find("Korvane"), std::string::npos);
        EXPECT_EQ(text(code, "tray_tooltip"), "Korvane");
        // Jargon a player does not know.
        for (const auto& [key, value] : *detail::table_for(code)) {
            EXPECT_EQ(value.find("pushprep"), std::string_view::npos) << key;
            EXPECT_EQ(value.find("HTTP"), std::string_view::npos) << key;
            EXPECT_EQ(value.find("Bnet"), std::string_view::npos) << key;
        }
        // A number and its unit stay on one line.
        EXPECT_NE(text(code, "watch_started").find("{sec}\u00A0"), std::string::npos);
        // Log headers and endings of the Sync page's actions are translated.
        for (const char* key : {"pull_log", "push_log", "force_push_log", "sync_now_log"}) {
            EXPECT_EQ(text(code, key).find('_'), std::string::npos) << key;
        }
    }
    // One product name in the update texts and the tray: "Korvane", not
    // "Korvane sync", "Sync" (the page) or "the client".
    for (const auto& [key, value] : detail::table_en()) {
        if (!key.starts_with("client_") && !key.starts_with("tray_")) continue;
        for (const char* name : {"sync", "Sync will", "Sync reopens", "Sync is", "client", "Client"}) {
            EXPECT_EQ(value.find(name), std::string_view::npos) << key << ": " << value;
        }
    }
    // The start-up entry is the computer's, not the site's.
    const std::vector<std::tuple<const char*, const char*, const char*>> banned = {
        {"en", "autostart", "log in"},
        {"de", "autostart", "Anmeldung"},
        {"de", "autostart_failed", "Anmeldestart"},
        {"it", "autostart", "accedo"},
        {"fr", "autostart", "session"},
        {"es", "autostart", "sesión"},
        {"pt", "autostart", "sessão"},
        {"ru", "status_disconnected", "ОТКЛЮЧЕНО"},
        {"de", "status_disconnected", "GETRENNT"},
        {"ru", "notify_push", "Push"},
        {"it", "tip_sync_now", "Sync "},
        {"fr", "tip_sync_now", "Sync "},
        {"es", "tip_sync_now", "Sync "},
        {"pt", "tip_sync_now", "Sync "},
        {"en", "tip_login", "Login"},
        {"en", "tip_logout", "Logout"},
        {"en", "flow_1", "Login"},
    };
    for (const auto& [lang, key, bad] : banned) {
        EXPECT_EQ(text(lang, key).find(bad), std::string::npos)
            << lang << " " << key << ": " << text(lang, key);
    }
    EXPECT_EQ(text("ru", "status_disconnected"), "НЕ ПОДКЛЮЧЕНО");
    EXPECT_EQ(text("de", "status_disconnected"), "NICHT VERBUNDEN");
    // One verb pair for pull and push per language: the buttons use the
    // language's own verbs, as the hints do.
    for (const char* code : {"de", "fr", "es", "pt", "ru"}) {
        EXPECT_NE(text(code, "tip_pull"), "Pull") << code;
        EXPECT_NE(text(code, "tip_push"), "Push") << code;
        for (const char* key :
             {"notify_push", "force_push_confirm", "sync_hint", "sync_hint_member", "side_hint_member",
              "sync_daily", "sync_daily_member", "client_gate_blocked"}) {
            EXPECT_EQ(text(code, key).find("push"), std::string::npos) << code << " " << key;
            EXPECT_EQ(text(code, key).find("Push"), std::string::npos) << code << " " << key;
            EXPECT_EQ(text(code, key).find("Pull"), std::string::npos) << code << " " << key;
        }
    }
    // Italian and French set the typographic apostrophe.
    for (const char* code : {"it", "fr"}) {
        for (const auto& [key, value] : *detail::table_for(code)) {
            EXPECT_EQ(value.find('\''), std::string_view::npos) << code << " " << key;
        }
    }
    EXPECT_EQ(LANG_CHOICES.back(),
              (std::pair<std::string_view, std::string_view>{"pt", "Português (Brasil)"}));
}

TEST(Catalog, NoCodeOrDeveloperWordInAnyLanguage) {
    // Words a player does not use and codes of the program or of one system.
    const std::vector<std::string> banned = {"WinError", "code=",  "wow_path", "base_url",
                                             "deploy",   "branch", "Branch",   "SESSION_",
                                             "b'",       "OAuth",  "(hash)"};
    for (const char* code : {"en", "it", "de", "fr", "es", "ru", "pt"}) {
        for (const auto& [key, value] : *detail::table_for(code)) {
            for (const auto& word : banned)
                EXPECT_EQ(value.find(word), std::string_view::npos) << code << " " << key << ": " << value;
        }
    }
    // English sets the typographic apostrophe, as Italian and French do.
    for (const auto& [key, value] : detail::table_en())
        EXPECT_EQ(value.find('\''), std::string_view::npos) << key;
    // German speaks impersonally throughout, never with "du".
    const std::regex du(
        R"((^|[^A-Za-zÄÖÜäöüß])(du|dich|dir|dein|deine|deinen|Schließe|Starte|Lege|melde dich)([^A-Za-zÄÖÜäöüß]|$))");
    for (const auto& [key, value] : detail::table_de())
        EXPECT_FALSE(std::regex_search(std::string(value), du)) << key << ": " << value;
    // Battle.net's button in each language's own verb, and no English "skip".
    for (const char* code : {"it", "fr", "es", "pt"}) {
        EXPECT_EQ(detail::table_for(code)->at("tip_bnet").find("Sync "), std::string_view::npos) << code;
    }
    for (const auto& [key, value] : detail::table_it())
        EXPECT_EQ(value.find("skip"), std::string_view::npos) << key << ": " << value;
}
