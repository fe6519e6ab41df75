#pragma once
// The language the program speaks, chosen from the configuration.
#include <string>

#include "core/config/settings.hpp"

namespace kx {

// Makes the configured `ui_language` the current language of the catalog
// (`auto`, absent or unknown: the system's language, else English) and
// returns its code. The command line calls it once the configuration is
// read; the window sets the language itself as the user changes it.
std::string use_configured_language(const Settings& settings);

}  // namespace kx
