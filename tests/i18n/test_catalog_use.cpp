// The catalog against the code that reads it: every key the sources name
// or build has a row, and the History's lines keep action and result apart.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/report.hpp"
#include "core/config/journal.hpp"
#include "core/flows/sync.hpp"
#include "i18n/catalog.hpp"
#include "i18n/catalog_rows.hpp"
#include "i18n/i18n.hpp"
#include "support/build_paths.hpp"

using namespace kx;
using namespace kx::i18n;
namespace fs = std::filesystem;

namespace {

struct LangGuard {
    ~LangGuard() { set_language("en"); }
};

// Every row's key; a count's row counts as its plain key.
std::set<std::string> row_keys(bool counted) {
    std::set<std::string> out;
    for (const auto& row : detail::rows())
        if (row.en.counted() == counted) out.emplace(row.key);
    return out;
}

// The program's C++ sources outside the catalog, each as one text.
std::vector<std::pair<std::string, std::string>> sources() {
    std::vector<std::pair<std::string, std::string>> out;
    const fs::path src = fs::path(KX_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        if (entry.path().parent_path().filename() == "i18n") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out.emplace_back(fs::relative(entry.path(), src).generic_string(), text.str());
    }
    return out;
}

// The literals each pattern's groups catch, in every source.
std::vector<std::pair<std::string, std::string>> literals(const std::regex& re) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [file, text] : sources()) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
             ++it) {
            for (size_t g = 1; g < it->size(); ++g)
                if ((*it)[g].matched) out.emplace_back(file, (*it)[g].str());
        }
    }
    return out;
}

}  // namespace

TEST(CatalogUse, EveryKeyTheSourcesNameHasARow) {
    const std::set<std::string> plain = row_keys(false), counted = row_keys(true);
    // t("key", …), t(cond ? "a" : "b"), a button's `.tip = "key"` and the
    // `…_key = "key"` fields that carry a key to a later t().
    const std::regex named(
        R"re(\bt\(\s*"([A-Za-z0-9_.]+)"\s*[,)]|\bt\([^;"()]*\?\s*"([A-Za-z0-9_.]+)"\s*:\s*"([A-Za-z0-9_.]+)"\s*[,)]|\.tip\s*=\s*"([A-Za-z0-9_.]+)"|_key\s*=\s*"([A-Za-z0-9_.]+)")re");
    const auto found = literals(named);
    ASSERT_GT(found.size(), 100u) << "the pattern no longer finds the calls";
    for (const auto& [file, key] : found) EXPECT_TRUE(plain.count(key)) << file << ": " << key;
    for (const auto& [file, key] : literals(std::regex(R"re(\btn\(\s*"([A-Za-z0-9_.]+)")re")))
        EXPECT_TRUE(counted.count(key)) << file << ": " << key << " is no count's row";
}

TEST(CatalogUse, EveryKeyBuiltAtRunTimeHasARow) {
    const std::set<std::string> plain = row_keys(false);
    std::vector<std::string> built;
    // "hist_" + the action of every journaled operation, as the sources write it.
    const auto actions = literals(std::regex(R"re(\.action\s*=\s*"([a-z_]+)")re"));
    ASSERT_GE(actions.size(), 7u);
    for (const auto& [file, action] : actions) built.push_back("hist_" + action);
    // The status line's actions beside them (the Sync page's buttons, Battle.net).
    for (const char* action : {"force_push", "bnet"}) built.push_back(std::string("hist_") + action);
    for (int code : {0, 1, 2, 401}) built.push_back(std::string("hist_result_") + journal_result_word(code));
    built.push_back("hist_result_error");  // an operation that threw
    for (const char* key : PUSH_STEP_KEYS) built.push_back(std::string("step_") + key);
    for (const RefreshStep& step : REFRESH_STEPS) {
        built.push_back(step.label_key);
        if (step.second_box) built.push_back(step.second_label_key);
    }
    for (StepState s : {StepState::idle, StepState::run, StepState::ok, StepState::skip, StepState::err})
        built.push_back(std::string("step_st_") + step_state_name(s));
    for (const char* what : {"pull", "push", "force_push", "sync_now"})
        built.push_back(std::string(what) + "_log");
    for (const char* hint : {"side_hint", "sync_hint", "sync_daily", "addon_tip"}) {
        built.push_back(hint);
        built.push_back(std::string(hint) + "_member");
    }
    for (const auto& key : built) EXPECT_TRUE(plain.count(key)) << key;
}

TEST(CatalogUse, HistoryLinesHoldActionAndResultApart) {
    // One template joins them, so no language has to make a result agree
    // with the action's gender ("Installazione riuscito").
    LangGuard guard;
    const std::vector<std::string> actions = {"push",   "pull",      "calendar", "install",
                                              "update", "uninstall", "tick"};
    const std::vector<std::pair<std::string, int>> results = {
        {"ok", 0}, {"failed", 1}, {"needs_user", 2}, {"expired", 401}};
    // The results as nouns or invariable words, and each language's own
    // pair of verbs for push and pull.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> words = {
        {"en", "done", "failed", "Push", "Pull"},
        {"it", "successo", "errore", "Push", "Pull"},
        {"de", "erfolgreich", "fehlgeschlagen", "Senden", "Abrufen"},
        {"fr", "succès", "échec", "Envoi", "Récupération"},
        {"es", "éxito", "fallo", "Envío", "Descarga"},
        {"ru", "успешно", "ошибка", "Отправка", "Получение"},
        {"pt", "sucesso", "falha", "Envio", "Download"},
    };
    for (const auto& [code, ok, failed, push, pull] : words) {
        set_language(code);
        SCOPED_TRACE(code);
        const std::string colon = code == "fr" ? "\u00A0: " : ": ";
        EXPECT_EQ(t("hist_result_ok"), ok);
        EXPECT_EQ(t("hist_result_failed"), failed);
        EXPECT_EQ(t("hist_push"), push);
        EXPECT_EQ(t("hist_pull"), pull);
        for (const auto& action : actions) {
            for (const auto& [result, exit] : results) {
                const std::string want = t("hist_" + action) + colon + t("hist_result_" + result);
                EXPECT_EQ(journal_summary({{"action", action}, {"result", result}}), want);
                EXPECT_EQ(journal_outcome(t("hist_" + action), exit), want);
            }
        }
        // Counts by the language's plural rule, never "1 players".
        for (long long n : {1, 2, 5, 21}) {
            const std::string line = journal_summary({{"action", "push"}, {"result", "ok"}, {"players", n}});
            EXPECT_NE(line.find(tn("config.journal_players", n)), std::string::npos) << line;
            const std::string cal =
                journal_summary({{"action", "calendar"}, {"result", "ok"}, {"invitees", n}});
            EXPECT_NE(cal.find(tn("config.journal_invitees", n)), std::string::npos) << cal;
        }
    }
    set_language("en");
    EXPECT_EQ(journal_summary({{"action", "push"},
                               {"result", "ok"},
                               {"rev_before", "41"},
                               {"rev_after", "42"},
                               {"players", 1},
                               {"merged", true}}),
              "Push: done \u2014 rev 41 \u2192 42, 1 player, merged");
}
