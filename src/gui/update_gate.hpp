#pragma once
// The update gate: raised over the pages while the client is outdated.
#include <QFrame>

#include "gui/form_vars.hpp"
#include "gui/kit.hpp"

namespace kx::gui {

class UpdateGate : public QFrame {
    Q_OBJECT
public:
    UpdateGate(Kit& kit, FormVars& vars, QWidget* parent);

private:
    Kit& kit_;
    FormVars& vars_;
};

}  // namespace kx::gui
