#include "gui/app.hpp"

#include <cstdio>

namespace kx::gui {

int run_app() {
    std::fputs("This build has no window yet.\n", stderr);
    return 1;
}

}  // namespace kx::gui
