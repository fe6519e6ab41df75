// The texts of the core's pull, push, calendar, sync and watch, in every language.
#include "i18n/catalog_parts.hpp"

namespace kx::i18n::detail {

const Part& part_roster() {
    static constexpr Part part = {};
    return part;
}

}  // namespace kx::i18n::detail
