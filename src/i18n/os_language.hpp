#pragma once
// The user's language as the operating system names it (one file per system).
#include <optional>
#include <string>

namespace kx::i18n::detail {

// A locale name such as "de_DE.UTF-8" or "pt-BR"; nullopt when none is set.
// POSIX: the first of LC_ALL, LC_MESSAGES, LANG that is set and not empty
// (the order in which they override one another). Windows: the language the
// user reads Windows in, else the user's default locale.
std::optional<std::string> user_language_name();

}  // namespace kx::i18n::detail
