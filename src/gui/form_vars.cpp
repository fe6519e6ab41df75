#include "gui/form_vars.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace kx::gui {

void bind(QLabel* label, StrVar& var) {
    label->setText(var.qget());
    QObject::connect(&var, &StrVar::changed, label, [label, v = &var] { label->setText(v->qget()); });
}

void bind(QLineEdit* entry, StrVar& var) {
    entry->setText(var.qget());
    QObject::connect(&var, &StrVar::changed, entry, [entry, v = &var] {
        if (entry->text() != v->qget()) entry->setText(v->qget());
    });
    QObject::connect(entry, &QLineEdit::textEdited, &var, [v = &var](const QString& text) { v->set(text); });
}

void bind(QCheckBox* box, BoolVar& var) {
    box->setChecked(var.get());
    QObject::connect(&var, &BoolVar::changed, box, [box, v = &var] {
        if (box->isChecked() != v->get()) box->setChecked(v->get());
    });
    QObject::connect(box, &QCheckBox::toggled, &var, [v = &var](bool on) { v->set(on); });
}

void bind(QComboBox* combo, StrVar& var) {
    combo->setCurrentText(var.qget());
    QObject::connect(&var, &StrVar::changed, combo, [combo, v = &var] {
        if (combo->currentText() != v->qget()) {
            int i = combo->findText(v->qget());
            if (i >= 0) {
                combo->setCurrentIndex(i);
            } else if (combo->isEditable()) {
                combo->setEditText(v->qget());
            }
        }
    });
    QObject::connect(combo, &QComboBox::currentTextChanged, &var,
                     [v = &var](const QString& text) { v->set(text); });
}

}  // namespace kx::gui
