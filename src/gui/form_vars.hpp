#pragma once
// Observable values of the window: a bound widget follows the value and the
// value follows what the user types.
#include <QObject>
#include <string>

#include "gui/settings_form.hpp"

class QLabel;
class QLineEdit;
class QCheckBox;
class QComboBox;

namespace kx::gui {

class StrVar : public QObject {
    Q_OBJECT
public:
    explicit StrVar(std::string initial = {}, QObject* parent = nullptr)
        : QObject(parent), value_(std::move(initial)) {}
    const std::string& get() const { return value_; }
    QString qget() const { return QString::fromStdString(value_); }
    void set(const std::string& v) {
        if (v == value_) return;
        value_ = v;
        emit changed();
    }
    void set(const QString& v) { set(v.toStdString()); }
    void set(const char* v) { set(std::string(v ? v : "")); }
signals:
    void changed();

private:
    std::string value_;
};

class BoolVar : public QObject {
    Q_OBJECT
public:
    explicit BoolVar(bool initial = false, QObject* parent = nullptr) : QObject(parent), value_(initial) {}
    bool get() const { return value_; }
    void set(bool v) {
        if (v == value_) return;
        value_ = v;
        emit changed();
    }
signals:
    void changed();

private:
    bool value_;
};

// The window's observable values: the settings' working copy and the texts
// the window shows. They outlive the widgets (a language change rebuilds
// every widget and binds it again).
struct FormVars {
    SettingsForm settings;
    StrVar password, guild_label, user_info;
    BoolVar show_password{false};
    StrVar status_dot{"\u25CF"};
    StrVar status_title, status_detail, watch_status, watch_last, step_caption;
    StrVar client_gate_body;
};

// Each binding lives as long as the widget.
void bind(QLabel* label, StrVar& var);
void bind(QLineEdit* entry, StrVar& var);
void bind(QCheckBox* box, BoolVar& var);
// The combo box's current text follows the value and a chosen entry sets it.
void bind(QComboBox* combo, StrVar& var);

}  // namespace kx::gui
