#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "i18n/os_language.hpp"

namespace kx::i18n::detail {

namespace {

std::optional<std::string> ascii_name(const wchar_t* buf, int n) {
    if (n <= 1) return std::nullopt;
    std::string out;
    for (int i = 0; i < n - 1; ++i) {
        // Locale names are plain ASCII.
        out.push_back(buf[i] < 128 ? static_cast<char>(buf[i]) : '?');
    }
    return out;
}

}  // namespace

std::optional<std::string> user_language_name() {
    wchar_t buf[LOCALE_NAME_MAX_LENGTH] = {};
    // The display language, which is what the user reads; the regional
    // format (dates, numbers) may be another country's.
    const LCID ui = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (auto name = ascii_name(buf, LCIDToLocaleName(ui, buf, LOCALE_NAME_MAX_LENGTH, 0))) return name;
    return ascii_name(buf, GetUserDefaultLocaleName(buf, LOCALE_NAME_MAX_LENGTH));
}

}  // namespace kx::i18n::detail
