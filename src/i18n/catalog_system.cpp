// The texts of the core's network, sign-in, settings, self-update, in every language.
#include "i18n/catalog_parts.hpp"

namespace kx::i18n::detail {

const Part& part_system() {
    static constexpr Part part = {};
    return part;
}

}  // namespace kx::i18n::detail
