/*
 * Builds the per-user channel name from USER, and from USERNAME when USER is empty.
 */
#include "gui/single_instance.hpp"

namespace kx::gui {

QString SingleInstance::default_name() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    return "korvane-window-" + user;
}

}  // namespace kx::gui
