#pragma once
// The Settings page's working copy of the settings. Each control is bound to
// its member in one line; the control follows the value and the value what
// the user types. The copy outlives the widgets (a language change rebuilds
// every widget and binds it again).
#include <QObject>
#include <string>
#include <utility>

#include "core/config/settings.hpp"

class QCheckBox;
class QLineEdit;

namespace kx::gui {

class SettingsForm : public QObject {
    Q_OBJECT
public:
    const Settings& get() const { return values_; }
    // Replaces the whole copy (the saved file at start).
    void load(Settings s);
    template <class T, class V>
    void set(T Settings::*member, V&& value) {
        T v(std::forward<V>(value));
        if (values_.*member == v) return;
        values_.*member = std::move(v);
        emit changed();
    }

    void bind(QLineEdit* entry, std::string Settings::*member);
    // A whole number; typed text that is none gives the field's default.
    void bind(QLineEdit* entry, long long Settings::*member);
    // A field kept as stored, shown and typed as text.
    void bind(QLineEdit* entry, Config Settings::*member);
    void bind(QCheckBox* box, bool Settings::*member);

signals:
    void changed();

private:
    Settings values_;
};

}  // namespace kx::gui
