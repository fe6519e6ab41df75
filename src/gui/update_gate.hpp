#pragma once
// The update gate: raised over the pages while the client is outdated.
#include <QFrame>
#include <QPointer>

#include "gui/form_vars.hpp"
#include "gui/kit.hpp"

namespace kx::gui {

class UpdateGate : public QFrame {
    Q_OBJECT
public:
    UpdateGate(Kit& kit, FormVars& vars, QWidget* parent);
    // The update button while an attempt runs: disabled, "Downloading installer…".
    void set_updating(bool updating);

signals:
    void update_clicked();
    void quit_clicked();

private:
    QPointer<KxButton> btn_client_update_;
};

}  // namespace kx::gui
