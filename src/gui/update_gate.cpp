#include "gui/update_gate.hpp"

namespace kx::gui {

UpdateGate::UpdateGate(Kit& kit, FormVars& vars, QWidget* parent)
    : QFrame(parent), kit_(kit), vars_(vars) {
    setFrameShape(QFrame::NoFrame);
    setObjectName("update_gate");
    Kit::_paint_bg(this, "#141414");
}

}  // namespace kx::gui
