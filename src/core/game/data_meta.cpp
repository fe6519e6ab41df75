/*
 * Pulls roster metadata out of Lua text with one regex per field and counts combat fields. Each
 * field takes its first match. Number fields go through decimal_digits_value, so values past 64
 * bits become doubles and out-of-range ones are dropped.
 */
#include "core/game/data_meta.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/base/json.hpp"
#include "core/base/text.hpp"

namespace kx {

Config decimal_digits_value(const std::string& digits) {
    unsigned long long whole = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    // Accepted only when from_chars consumes every character; "18446744073709551616" (2^64)
    // overflows and falls through to strtod.
    if (res.ec == std::errc() && res.ptr == digits.data() + digits.size()) return whole;
    // Digits beyond 64 bits: the floating value JSON would give them.
    double d = std::strtod(digits.c_str(), nullptr);
    // Enough digits make strtod return infinity; null then makes the caller leave the key out.
    if (!std::isfinite(d)) return nullptr;
    return d;
}

Config extract_meta_from_lua(std::string_view text) {
    static const struct {
        const char* key;
        Regex re;
        bool number;
    } fields[] = {
        {"guild", Regex(R"re(\bguild\s*=\s*"([^"]*)")re"), false},
        {"realm", Regex(R"re(\brealm\s*=\s*"([^"]*)")re"), false},
        {"region", Regex(R"re(\bregion\s*=\s*"([^"]*)")re"), false},
        {"season", Regex(R"re(\bseason\s*=\s*"([^"]*)")re"), false},
        {"scope", Regex(R"re(\bscope\s*=\s*"([^"]*)")re"), false},
        {"revision", Regex(R"re(\brevision\s*=\s*(\d+))re"), true},
        {"formatVersion", Regex(R"re(\bformatVersion\s*=\s*(\d+))re"), true},
    };
    Config meta = Config::object();
    for (const auto& f : fields) {
        // Only the first match anywhere in the text counts, and \b keeps a longer name such as
        // "subrealm" from matching realm.
        auto m = f.re.search(text);
        if (!m) continue;
        if (f.number) {
            Config v = decimal_digits_value(m->str(1));
            if (!v.is_null()) meta[f.key] = std::move(v);
        } else {
            meta[f.key] = m->str(1);
        }
    }
    return meta;
}

std::string lua_combat_summary(std::string_view text) {
    static const Regex item_level(R"re(\bitemLevel\s*=\s*\d+)re");
    // Counts rioScore entries that start with a digit, whatever follows.
    static const Regex rio_score(R"re(\brioScore\s*=\s*[0-9])re");
    auto count = [&](const Regex& re) {
        size_t n = 0;
        for (size_t pos = 0;;) {
            auto m = re.search(text, pos);
            if (!m) break;
            ++n;
            // Moves at least one character past an empty match so the loop cannot stall.
            pos = m->end > m->start ? m->end : m->end + 1;
        }
        return n;
    };
    bool dump = text.find("KorvaneGuildToolDB_Guild") != std::string_view::npos;
    bool analyzer = text.find("KorvaneGuildToolDB_Analyzer") != std::string_view::npos;
    return "itemLevel=" + std::to_string(count(item_level)) +
           " rioScore=" + std::to_string(count(rio_score)) + " guild_dump=" + (dump ? "yes" : "no") +
           " analyzer=" + (analyzer ? "yes" : "no");
}

}  // namespace kx
