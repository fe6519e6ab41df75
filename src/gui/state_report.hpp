#pragma once
// A diagnostic for soaks and bug reports: asked from outside the process
// (`kill -USR1 <pid>` outside Windows), the window writes one line of its
// state to standard error. Nothing runs until it is asked, so a window idle
// in the tray stays idle.
#include <QObject>
#include <functional>
#include <string>

namespace kx::gui {

// Listens for the request for as long as `owner` lives; `line` runs on the
// window thread. Does nothing on Windows.
void install_state_report(QObject* owner, std::function<std::string()> line);

}  // namespace kx::gui
