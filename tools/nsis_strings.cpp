// Prints the Windows installer's sentences in every language as NSIS
// LangString lines, so the installer speaks from the same catalog.
#include <cstdio>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"

namespace {

// NSIS's language names for the catalog's codes (Portuguese is Brazilian).
const char* nsis_language(std::string_view code) {
    if (code == "it") return "ITALIAN";
    if (code == "de") return "GERMAN";
    if (code == "fr") return "FRENCH";
    if (code == "es") return "SPANISH";
    if (code == "ru") return "RUSSIAN";
    if (code == "pt") return "PORTUGUESEBR";
    return "ENGLISH";
}

// A double-quoted NSIS string: `$` and `"` escaped, line breaks as $\n.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '$')
            out += "$$";
        else if (c == '"')
            out += "$\\\"";
        else if (c == '\n')
            out += "$\\n";
        else
            out += c;
    }
    return out + "\"";
}

}  // namespace

int main() {
    constexpr const char* KEYS[][2] = {{"client_running", "installer.client_running"},
                                       {"install_failed", "installer.install_failed"}};
    for (std::string_view code : kx::i18n::SUPPORTED) {
        kx::i18n::set_language(std::string(code));
        for (const auto& key : KEYS)
            std::printf("LangString %s ${LANG_%s} %s\n", key[0], nsis_language(code),
                        quoted(kx::i18n::t(key[1])).c_str());
    }
    return 0;
}
