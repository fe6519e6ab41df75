#pragma once
// The catalog as written: one row per sentence, its seven languages side by
// side (internal to the i18n module and its tests).
#include <span>
#include <string_view>

#include "i18n/catalog.hpp"

namespace kx::i18n::detail {

// A count's forms by plural category; each language fills the ones its
// rule uses (see `plural_category`), always with `other`.
struct Forms {
    std::string_view one, few, many, other;
};

// One language's text of a row: a template, or a count's forms.
class Text {
public:
    constexpr Text() = default;
    constexpr Text(const char* plain) : plain_(plain) {}            // NOLINT: rows read `.en = "…"`
    constexpr Text(Forms forms) : forms_(forms), counted_(true) {}  // NOLINT: `.en = Forms{…}`

    constexpr bool counted() const { return counted_; }
    constexpr std::string_view plain() const { return plain_; }
    constexpr const Forms& forms() const { return forms_; }
    // Nothing written for the language.
    constexpr bool empty() const { return counted_ ? forms_.other.empty() : plain_.empty(); }

private:
    std::string_view plain_;
    Forms forms_;
    bool counted_ = false;
};

struct Row {
    std::string_view key;
    Text en, it, de, fr, es, ru, pt;
};

// Every row, in the order of the catalog's source.
std::span<const Row> rows();

// A row's text in the language at `index` of `SUPPORTED`.
const Text& text_of(const Row& row, std::size_t index);

}  // namespace kx::i18n::detail
