#include <regex>
#include <set>
#include <sstream>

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

std::set<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::set<std::string> out;
    for (std::string w; in >> w;) out.insert(w);
    return out;
}

const std::string PARTIAL =
    "nav_settings side_status side_sections side_flow status_connected status_disconnected "
    "status_login_hint session_saved session_expired watch_last watch_last_none flow_3 side_hint "
    "sync_title sync_hint sync_daily addon_title addon_hint addon_ver_ok addon_ver_update "
    "addon_ver_missing addon_ver_missing_avail addon_ver_local addon_tip settings_title url show "
    "guild wow_path account_wtf watch_interval watch_keep language not_connected bnet_missing "
    "guilds_n config_new config_loaded session_restored addon_err addons_outdated addons_aligned "
    "need_url_wow need_wow need_url update_done install_done logout_done guild_selected "
    "config_saved config_saved_status config_saved_box need_email_pass login_ok login_fail "
    "need_login_first force_push_confirm sync_now_log watch_started watch_active watch_stopped "
    "browse_wow";

}  // namespace

TEST(Translate, LookupsAndFallbacks) {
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
        {"en", "user_info",
         {{"name", "Ann"}, {"email", "a@b.c"}, {"linked", "OK"}, {"tag", "Ann#1"}},
         "Ann\na@b.c\nBnet OK: Ann#1"},
        {"en", "no_such_key", {}, "no_such_key"},
        {"en", "no_such_key", {{"x", 1}}, "no_such_key"},
        {"en", "nav_sync", {}, "  Sync"},
        {"de", "step_title", {}, "SYNC STEPS"},
        {"de", "nav_settings", {}, "  Einstellungen"},
        {"de", "watch_started", {{"sec", 90}}, "Watch gestartet, alle 90s"},
        {"it", "nav_sync", {}, "  Sync"},
        {"it", "side_status", {}, "STATO SYNC"},
        {"ru", "email", {}, "Эл. почта"},
        {"fr", "email", {}, "Email"},
    };
    for (const auto& c : cases) {
        set_language(c.lang);
        EXPECT_EQ(t(c.key, c.values), c.expected) << c.lang << " " << c.key;
    }
}

TEST(Translate, TemplateFilling) {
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
        {" DE ", "de"},   {"pt", "pt"},  {"Ru", "ru"},   {"auto", os},
        {"", os},         {std::nullopt, os}, {"ja", os}, {"en_US", os},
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

TEST(Catalog, CoverageOfEveryLanguage) {
    const auto& en = detail::table_en();
    EXPECT_EQ(en.size(), 142u);
    const std::set<std::string> all = keys_of(en);
    const std::set<std::string> partial = words(PARTIAL);
    ASSERT_EQ(partial.size(), 62u);

    std::set<std::string> it = all;
    for (const char* k : {"nav_sync", "nav_addon", "side_account", "side_watch", "watch_on",
                          "watch_off", "log", "email", "password", "user_info", "update_addons",
                          "install_log"}) {
        it.erase(k);
    }
    std::set<std::string> ru = partial;
    for (const char* k : {"side_account", "flow_1", "email", "password"}) ru.insert(k);

    EXPECT_EQ(keys_of(detail::table_it()), it);
    EXPECT_EQ(keys_of(detail::table_de()), partial);
    EXPECT_EQ(keys_of(detail::table_fr()), partial);
    EXPECT_EQ(keys_of(detail::table_es()), partial);
    EXPECT_EQ(keys_of(detail::table_pt()), partial);
    EXPECT_EQ(keys_of(detail::table_ru()), ru);
}

TEST(Catalog, TranslationsKeepPlaceholdersAndShape) {
    const auto& en = detail::table_en();
    for (const char* code : {"en", "it", "de", "fr", "es", "ru", "pt"}) {
        const auto* table = detail::table_for(code);
        ASSERT_NE(table, nullptr);
        for (const auto& [key, text] : *table) {
            SCOPED_TRACE(std::string(code) + " " + std::string(key));
            EXPECT_FALSE(text.empty());
            ASSERT_TRUE(en.count(key));
            EXPECT_EQ(placeholders(text), placeholders(en.at(key)));
            // Every template fills without error when all its values are given.
            std::vector<Arg> values;
            for (const auto& name : placeholders(text)) values.emplace_back(name, "v");
            EXPECT_TRUE(fill_template(text, values).has_value());
            if (key.substr(0, 4) == "nav_") {
                EXPECT_EQ(text.substr(0, 2), "  ");
            }
        }
    }
}
