#pragma once
// The frame every page of the stack derives from. A page owns its widgets and
// its layout; what its buttons do belongs to the window, which listens to the
// page's signals.
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <vector>

#include "gui/form_vars.hpp"
#include "gui/kit.hpp"

namespace kx::gui {

class Page : public QFrame {
    Q_OBJECT
public:
    // `key` names the page ("sync", "addon", "settings"); the object name is
    // "page_<key>".
    Page(Kit& kit, FormVars& vars, const char* key, QWidget* parent);
    const char* key() const { return key_; }
    // The buttons the busy state and the update gate disable.
    virtual std::vector<QPointer<QPushButton>> action_buttons() const { return {}; }

protected:
    Kit& kit_;
    FormVars& vars_;

private:
    const char* key_;
};

}  // namespace kx::gui
