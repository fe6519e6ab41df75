#include "core/config/language.hpp"

#include "core/base/json.hpp"
#include "i18n/i18n.hpp"

namespace kx {

std::string use_configured_language(const Config& cfg) {
    const Config& value = field(cfg, "ui_language");
    return i18n::set_language(value.is_string() ? value.get<std::string>() : std::string("auto"));
}

}  // namespace kx
