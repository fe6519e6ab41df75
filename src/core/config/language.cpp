#include "core/config/language.hpp"

#include "i18n/i18n.hpp"

namespace kx {

std::string use_configured_language(const Settings& settings) {
    return i18n::set_language(settings.ui_language);
}

}  // namespace kx
