// The texts of the core's install, update, remove, meta, news, in every language.
#include "i18n/catalog_parts.hpp"

namespace kx::i18n::detail {

const Part& part_addons() {
    static constexpr Part part = {};
    return part;
}

}  // namespace kx::i18n::detail
