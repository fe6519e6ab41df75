// Each language's table, merged from the parts when the language is first
// used: a session reads one language (and English), not all seven.
#include <cstddef>

#include "i18n/catalog_parts.hpp"
#include "i18n/i18n.hpp"

namespace kx::i18n::detail {

std::span<const Part* const> parts() {
    static const Part* const all[] = {&part_window(), &part_addons(), &part_roster(), &part_system()};
    return all;
}

namespace {

template <std::size_t I>
const Table& merged() {
    static const Table table = [] {
        Table t;
        for (const Part* part : parts())
            for (const auto& [key, text] : (*part)[I]) t.emplace(key, text);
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

const Table* table_for(std::string_view code) {
    static_assert(SUPPORTED[0] == "en" && SUPPORTED[1] == "it" && SUPPORTED[2] == "de" &&
                  SUPPORTED[3] == "fr" && SUPPORTED[4] == "es" && SUPPORTED[5] == "ru" &&
                  SUPPORTED[6] == "pt");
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
