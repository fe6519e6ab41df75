// No signal reaches a Windows program from outside: nothing to listen for.
#include "gui/state_report.hpp"

namespace kx::gui {

void install_state_report(QObject*, std::function<std::string()>) {}

}  // namespace kx::gui
