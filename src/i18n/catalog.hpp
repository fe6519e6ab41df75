#pragma once
// Raw translation tables (internal to the i18n module and its tests).
#include <string_view>
#include <unordered_map>

namespace kx::i18n::detail {

using Table = std::unordered_map<std::string_view, std::string_view>;

const Table& table_en();
const Table& table_it();
const Table& table_de();
const Table& table_fr();
const Table& table_es();
const Table& table_ru();
const Table& table_pt();

// The table of a language code, or nullptr for a code without one.
const Table* table_for(std::string_view code);

// The template `t` uses for `key`: the language's own non-empty text, else
// the English one, else the key itself. A null `lang` reads as English.
std::string_view lookup(const Table* lang, const Table& en, std::string_view key);
// The same for a count's form: `key[category]`, else the table's
// `key[other]`, in the language and then in English (with English's own
// category); the key itself when neither has it.
std::string_view lookup_plural(const Table* lang, std::string_view lang_category, const Table& en,
                               std::string_view en_category, std::string_view key);

}  // namespace kx::i18n::detail
