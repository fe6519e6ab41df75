#include "gui/page.hpp"

namespace kx::gui {

Page::Page(Kit& kit, FormVars& vars, const char* key, QWidget* parent)
    : QFrame(parent), kit_(kit), vars_(vars), key_(key) {
    setFrameShape(QFrame::NoFrame);
    setObjectName(QString("page_%1").arg(key));
    Kit::paint_bg(this, C_BG);
}

}  // namespace kx::gui
