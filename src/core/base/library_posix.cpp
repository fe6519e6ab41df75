#include "core/base/library_posix.hpp"

#include <dlfcn.h>

#include "core/base/errors.hpp"
#include "i18n/i18n.hpp"

namespace kx {

void* library_symbol(const char* soname, const char* symbol) {
    // Opening a library already open only counts it again; it is never closed.
    void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    void* address = handle ? ::dlsym(handle, symbol) : nullptr;
    if (!address) throw CompanionError(i18n::t("files.library_missing", {{"library", soname}}));
    return address;
}

}  // namespace kx
