/*
 * Selects the XDG autostart entry as this system's login entry.
 */
#include "core/config/autostart.hpp"

namespace kx {

std::unique_ptr<Autostart> real_autostart() { return std::make_unique<XdgAutostart>(); }

}  // namespace kx
