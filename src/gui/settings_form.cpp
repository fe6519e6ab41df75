/*
 * Binds line edits and check boxes two-way to members of the form's Settings copy through pointers
 * to members. Each bind fills the control from the copy at once and then makes two connections.
 * The form's changed signal rewrites the control only when it shows something else. The control's
 * edit or toggle signal feeds set, which emits changed only when the value really differs, so a
 * keystroke is not written back over the field being typed in.
 */
#include "gui/settings_form.hpp"

#include <QCheckBox>
#include <QLineEdit>

#include "core/base/text.hpp"

namespace kx::gui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A whole number with an optional sign, blanks around it allowed; `fallback`
// for anything else (also for more digits than fit).
long long whole_or(const QString& typed, long long fallback) {
    const std::string text = trim(typed.toStdString());
    const size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // An empty text, a lone sign or more than 18 characters (sign included) gives fallback. For
    // example " +42 " trims to "+42", start is 1, both digits pass and the result is 42.
    if (start == text.size() || text.size() > 18) return fallback;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return fallback;
    }
    // Only an optional sign and 1 to 18 digits get here, so stoll can neither throw nor overflow.
    return std::stoll(text);
}

}  // namespace

void SettingsForm::load(Settings s) {
    // Equal settings return early, so reloading the same copy emits nothing and leaves the bound
    // controls untouched.
    if (s == values_) return;
    values_ = std::move(s);
    emit changed();
}

void SettingsForm::bind(QLineEdit* entry, std::string Settings::*member) {
    entry->setText(qs(values_.*member));
    connect(this, &SettingsForm::changed, entry, [this, entry, member] {
        if (entry->text() != qs(values_.*member)) entry->setText(qs(values_.*member));
    });
    connect(entry, &QLineEdit::textEdited, this,
            [this, member](const QString& text) { set(member, text.toStdString()); });
}

void SettingsForm::bind(QLineEdit* entry, long long Settings::*member) {
    // The field's default comes from a default-constructed Settings, so text that isn't a whole
    // number stores that default.
    const long long fallback = Settings{}.*member;
    entry->setText(QString::number(values_.*member));
    // Text that reads as the value stays as typed (half-typed text included).
    connect(this, &SettingsForm::changed, entry, [this, entry, member, fallback] {
        // With a value of 5, "05" or " 5" parses to 5 and is left as typed. Empty text parses to
        // the fallback, so it stays only while the value equals the default.
        if (whole_or(entry->text(), fallback) != values_.*member)
            entry->setText(QString::number(values_.*member));
    });
    // Every edit stores a number: while the field holds only "-", the member takes the default.
    connect(entry, &QLineEdit::textEdited, this,
            [this, member, fallback](const QString& text) { set(member, whole_or(text, fallback)); });
}

void SettingsForm::bind(QLineEdit* entry, Config Settings::*member) {
    entry->setText(qs(text_of(values_.*member)));
    connect(this, &SettingsForm::changed, entry, [this, entry, member] {
        const QString now = qs(text_of(values_.*member));
        if (entry->text() != now) entry->setText(now);
    });
    connect(entry, &QLineEdit::textEdited, this,
            [this, member](const QString& text) { set(member, Config(text.toStdString())); });
}

void SettingsForm::bind(QCheckBox* box, bool Settings::*member) {
    box->setChecked(values_.*member);
    connect(this, &SettingsForm::changed, box, [this, box, member] {
        if (box->isChecked() != values_.*member) box->setChecked(values_.*member);
    });
    // toggled also fires for setChecked, but the changed handler calls setChecked only when box
    // and value differ, and set then finds them equal, so nothing loops.
    connect(box, &QCheckBox::toggled, this, [this, member](bool on) { set(member, on); });
}

}  // namespace kx::gui
