/*
 * Gives the POSIX build its user language name straight from environment variables, with no locale
 * calls.
 */
#include <cstdlib>

#include "i18n/os_language.hpp"

namespace kx::i18n::detail {

std::optional<std::string> user_language_name() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return std::string(v);
    }
    return std::nullopt;
}

}  // namespace kx::i18n::detail
