/*
 * Keeps the chosen language as an index into SUPPORTED and turns catalog keys into display text.
 * set_language resolves a preference and stores the index; t and tn read it on each call. A
 * preference is an explicit code, otherwise the process locale, then the user's OS locale, then
 * English. Both t and tn look a key up in the current table, then English, then fall back to the
 * key itself, and fill_template substitutes named placeholders. plural_category picks the form tn
 * asks for, once for the current language and once for English.
 */
#include "i18n/i18n.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <clocale>

#include "i18n/catalog.hpp"
#include "i18n/os_language.hpp"

namespace kx::i18n {

namespace {

// Index into SUPPORTED; read from any thread, written by the window thread.
std::atomic<std::size_t> g_current{0};

// Strips surrounding whitespace and lower-cases, so " DE " compares equal to "de".
std::string trim_lower(std::string_view s) {
    auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "auto" and any unknown text give nullopt, which is how resolve_language sends them to detection.
std::optional<std::size_t> supported_index(std::string_view code) {
    for (std::size_t i = 0; i < SUPPORTED.size(); ++i) {
        if (SUPPORTED[i] == code) return i;
    }
    return std::nullopt;
}

// Passing nullptr to setlocale only queries the category; it does not change it.
std::optional<std::string> process_locale_name() {
    // The locale the process runs under for messages; "C" until it is set.
#ifdef LC_MESSAGES
    const char* name = std::setlocale(LC_MESSAGES, nullptr);
#else
    const char* name = std::setlocale(LC_CTYPE, nullptr);
#endif
    // Null or empty gives nullopt, which language_from_locale_names skips.
    if (!name || !*name) return std::nullopt;
    return std::string(name);
}

// A placeholder name is a letter or '_' followed by letters, digits or '_': "n" and "file_2" pass,
// "2x" and "a b" do not.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

// to_chars writes the shortest text that reads back as the same double. ".0" is added only when
// there is no '.', exponent or 'n' (as in "inf" and "nan"), so 3.0 gives "3.0" while 1e+20 stays
// as it is.
std::string Arg::float_text(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Example: "pt-BR.UTF-8" becomes "pt_BR.UTF-8", its head is "pt", and "pt" is returned. A name
// such as "C" lower-cases to "c", is not supported, and the next name is tried.
std::string language_from_locale_names(const std::vector<std::optional<std::string>>& names) {
    for (const auto& name : names) {
        if (!name || name->empty()) continue;
        std::string n = *name;
        std::replace(n.begin(), n.end(), '-', '_');
        std::string head = trim_lower(n.substr(0, n.find('_')));
        if (supported_index(head)) return head;
    }
    return "en";
}

// The process locale comes first; while setlocale has not been called it is "C", so the user's
// name decides.
std::string detect_os_language() {
    return language_from_locale_names({process_locale_name(), detail::user_language_name()});
}

// " IT " gives "it". "auto", an absent preference and any unsupported code such as "xx" all go to
// detection.
std::string resolve_language(const std::optional<std::string>& preference) {
    std::string p = trim_lower(preference.value_or("auto"));
    if (supported_index(p)) return p;
    return detect_os_language();
}

// An empty string counts as "auto". resolve_language only returns supported codes, so the stored
// index is that code's. Readers on other threads see the old or the new index, never a torn value.
std::string set_language(const std::optional<std::string>& preference) {
    std::string p = trim_lower(preference.value_or(""));
    if (p.empty()) p = "auto";
    std::string code = resolve_language(p);
    g_current.store(supported_index(code).value_or(0));
    return code;
}

std::string current_language() { return std::string(SUPPORTED[g_current.load()]); }

// One pass left to right; a value is copied in as it is and never scanned again, so braces inside
// a value stay literal. Example: "Hi {who} {{x}}" with who=Ann gives "Hi Ann {x}". An unclosed
// '{', a lone '}', a bad name or a name with no Arg gives nullopt. When two Args share a name, the
// first one wins.
std::optional<std::string> fill_template(std::string_view tmpl, const std::vector<Arg>& values) {
    std::string out;
    out.reserve(tmpl.size() + 16);
    for (std::size_t i = 0; i < tmpl.size();) {
        char c = tmpl[i];
        if (c == '{') {
            if (i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
                out.push_back('{');
                i += 2;
                continue;
            }
            std::size_t close = tmpl.find('}', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            // "{}" yields an empty name, which is rejected below.
            std::string_view name = tmpl.substr(i + 1, close - i - 1);
            if (name.empty() || !is_name_start(name.front()) ||
                !std::all_of(name.begin(), name.end(), is_name_char)) {
                return std::nullopt;
            }
            auto it =
                std::find_if(values.begin(), values.end(), [&](const Arg& a) { return a.name == name; });
            if (it == values.end()) return std::nullopt;
            out += it->value;
            i = close + 1;
        } else if (c == '}') {
            if (i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
                out.push_back('}');
                i += 2;
                continue;
            }
            return std::nullopt;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

namespace {

// The current code is always supported, so its table is not null here; lookup accepts null anyway.
std::string template_for(std::string_view key) {
    return std::string(detail::lookup(detail::table_for(current_language()), detail::table_en(), key));
}

}  // namespace

std::string t(std::string_view key) { return template_for(key); }

// With no values the stored template comes back as it is, doubled braces included; a template that
// will not fill also comes back unchanged.
std::string t(std::string_view key, const std::vector<Arg>& values) {
    std::string tmpl = template_for(key);
    if (values.empty()) return tmpl;
    if (auto filled = fill_template(tmpl, values)) return *filled;
    return tmpl;
}

std::string_view plural_category(std::string_view code, long long n) {
    // Takes the magnitude in unsigned arithmetic, so even the most negative long long does not
    // overflow; -21 is treated as 21.
    const unsigned long long i = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : n;
    // French, Italian, Spanish and Portuguese say "a million of" (1 000 000 de).
    const bool million = i != 0 && i % 1000000 == 0;
    // Russian: 21 and 101 are "one", 11 is "many", 22 is "few", 12 to 14 are "many", 25 is "many".
    if (code == "ru") {
        const auto d = i % 10, h = i % 100;
        if (d == 1 && h != 11) return "one";
        if (d >= 2 && d <= 4 && (h < 12 || h > 14)) return "few";
        return "many";
    }
    // French and Portuguese put 0 and 1 in "one". 2000000 is "many" and 2000001 is "other".
    if (code == "fr" || code == "pt") {
        if (i <= 1) return "one";
        return million ? "many" : "other";
    }
    // Italian and Spanish: 0 is "other", unlike French. Any other code, German and unknown ones
    // included, takes the English rule below.
    if (code == "it" || code == "es") {
        if (i == 1) return "one";
        return million ? "many" : "other";
    }
    return i == 1 ? "one" : "other";
}

std::string tn(std::string_view key, long long n, std::vector<Arg> values) {
    const std::string lang = current_language();
    // The English category is computed separately because it can differ: for 0, French gives "one"
    // and English gives "other".
    const std::string tmpl(detail::lookup_plural(detail::table_for(lang), plural_category(lang, n),
                                                 detail::table_en(), plural_category("en", n), key));
    // values is a copy, so the caller's vector is untouched. An "n" the caller passed comes first
    // and wins over this one.
    values.emplace_back("n", n);
    if (auto filled = fill_template(tmpl, values)) return *filled;
    return tmpl;
}

namespace detail {

// Order tried: lang key[category], lang key[other], en key[en_category], en key[other], then the
// key itself; empty entries count as missing. Example: Russian 5 with no Russian entries tries
// key[many] and key[other] in Russian, then key[other] twice in English.
std::string_view lookup_plural(const Table* lang, std::string_view lang_category, const Table& en,
                               std::string_view en_category, std::string_view key) {
    const std::pair<const Table*, std::string_view> order[] = {{lang, lang_category}, {&en, en_category}};
    for (const auto& [table, category] : order) {
        if (!table) continue;
        for (std::string_view form : {category, std::string_view("other")}) {
            std::string k(key);
            k.append("[").append(form).append("]");
            if (auto it = table->find(k); it != table->end() && !it->second.empty()) return it->second;
        }
    }
    return key;
}

// Same fallback as lookup_plural without forms: the language's text, then English, then the key;
// an empty text counts as missing.
std::string_view lookup(const Table* lang, const Table& en, std::string_view key) {
    for (const Table* table : {lang, &en}) {
        if (!table) continue;
        if (auto it = table->find(key); it != table->end() && !it->second.empty()) {
            return it->second;
        }
    }
    return key;
}

}  // namespace detail

}  // namespace kx::i18n
