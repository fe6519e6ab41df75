#pragma once
// The translation catalog and the choice of its language (no Qt: the core
// and both faces use it).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kx::i18n {

inline constexpr std::array<std::string_view, 7> SUPPORTED = {"en", "it", "de", "fr", "es", "ru", "pt"};

// Entries of the language selector: preference value and label.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> LANG_CHOICES = {{
    {"auto", "Auto"},
    {"en", "English"},
    {"it", "Italiano"},
    {"de", "Deutsch"},
    {"fr", "Français"},
    {"es", "Español"},
    {"ru", "Русский"},
    {"pt", "Português (Brasil)"},
}};

// One named value for a template placeholder; numbers are written in decimal.
struct Arg {
    std::string name;
    std::string value;
    Arg(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    Arg(std::string n, const char* v) : name(std::move(n)), value(v ? v : "") {}
    Arg(std::string n, std::string_view v) : name(std::move(n)), value(v) {}
    template <typename N, typename = std::enable_if_t<std::is_arithmetic_v<N> && !std::is_same_v<N, bool>>>
    Arg(std::string n, N v) : name(std::move(n)), value(number_text(v)) {}

private:
    template <typename N>
    static std::string number_text(N v) {
        if constexpr (std::is_integral_v<N>) {
            return std::to_string(v);
        } else {
            return float_text(static_cast<double>(v));
        }
    }
    static std::string float_text(double v);
};

// First supported code among the locale names, in order; "en" when none.
// A name counts by the part before its first '-' or '_', lower-cased.
std::string language_from_locale_names(const std::vector<std::optional<std::string>>& names);
// The process's locale, then the user's default locale.
std::string detect_os_language();
// A supported code for a preference; absent, "auto" or unknown -> OS language.
std::string resolve_language(const std::optional<std::string>& preference);
// Makes the resolved preference current and returns its code.
std::string set_language(const std::optional<std::string>& preference);
std::string current_language();

// The text of `key` in the current language (English, then the key itself,
// as fallbacks). With values, `{name}` placeholders are filled; a template
// that names a missing value or is malformed comes back unchanged.
std::string t(std::string_view key);
std::string t(std::string_view key, const std::vector<Arg>& values);

// The plural category ("one", "few", "many" or "other") of the whole number
// `n` in a language, by the CLDR rules for the seven languages.
std::string_view plural_category(std::string_view code, long long n);
// `t` for a count: the key's form `key[category]` for `n` in the current
// language, with `{n}` filled from `n`. A language that lacks the form uses
// its `[other]`, then English does the same.
std::string tn(std::string_view key, long long n, std::vector<Arg> values = {});

// Fills `{name}` placeholders; nullopt when a value is missing or the
// template is malformed. `{{` and `}}` stand for literal braces.
std::optional<std::string> fill_template(std::string_view tmpl, const std::vector<Arg>& values);

}  // namespace kx::i18n
