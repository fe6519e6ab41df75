// Each language's table, made from the rows when the language is first
// used: a session reads one language (and English), not all seven.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "i18n/catalog_rows.hpp"
#include "i18n/i18n.hpp"

namespace kx::i18n::detail {

// Picks a row's text for a language by its index in SUPPORTED; the static_assert ties the field
// order to that array, so index 3 is always French. The index must be below 7.
const Text& text_of(const Row& row, std::size_t index) {
    static_assert(SUPPORTED[0] == "en" && SUPPORTED[1] == "it" && SUPPORTED[2] == "de" &&
                  SUPPORTED[3] == "fr" && SUPPORTED[4] == "es" && SUPPORTED[5] == "ru" &&
                  SUPPORTED[6] == "pt");
    const Text* const texts[] = {&row.en, &row.it, &row.de, &row.fr, &row.es, &row.ru, &row.pt};
    return *texts[index];
}

namespace {

// A count's form is looked up as `key[category]`; the names live here.
std::string_view form_key(std::string_view key, std::string_view category) {
    // A deque, because emplace_back never moves the strings already in it, so every returned view
    // stays valid as a table key for the rest of the run. The mutex, because tables of different
    // languages can be built on different threads at once.
    static std::deque<std::string> names;
    static std::mutex lock;
    std::lock_guard guard(lock);
    return names.emplace_back(std::string(key) + "[" + std::string(category) + "]");
}

template <std::size_t I>
const Table& merged() {
    // Built on the first call for this language and returned unchanged after that. A counted row
    // with one="file" and other="files" gives the keys "key[one]" and "key[other]". Empty forms
    // are skipped, so lookup_plural falls back to [other].
    static const Table table = [] {
        Table t;
        for (const Row& row : rows()) {
            const Text& text = text_of(row, I);
            if (!text.counted()) {
                t.emplace(row.key, text.plain());
                continue;
            }
            const Forms& f = text.forms();
            const std::pair<std::string_view, std::string_view> forms[] = {
                {"one", f.one}, {"few", f.few}, {"many", f.many}, {"other", f.other}};
            for (const auto& [category, form] : forms)
                if (!form.empty()) t.emplace(form_key(row.key, category), form);
        }
        return t;
    }();
    return table;
}

}  // namespace

const Table& table_en() { return merged<0>(); }
const Table& table_it() { return merged<1>(); }
const Table& table_de() { return merged<2>(); }
const Table& table_fr() { return merged<3>(); }
const Table& table_es() { return merged<4>(); }
const Table& table_ru() { return merged<5>(); }
const Table& table_pt() { return merged<6>(); }

// nullptr for an unknown code; the lookups skip a null table and use English.
const Table* table_for(std::string_view code) {
    if (code == "en") return &table_en();
    if (code == "it") return &table_it();
    if (code == "de") return &table_de();
    if (code == "fr") return &table_fr();
    if (code == "es") return &table_es();
    if (code == "ru") return &table_ru();
    if (code == "pt") return &table_pt();
    return nullptr;
}

}  // namespace kx::i18n::detail
