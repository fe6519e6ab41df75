/*
 * Carries out the window's desktop requests with Qt's standard dialogs, desktop services and tray
 * icon, with APP_TITLE as the title of every box and message. Text arrives as std::string and is
 * turned into QString here. Paths cross to and from Qt as UTF-16, so folder names outside ASCII
 * keep their characters both ways.
 */
#include "gui/desktop.hpp"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "gui/app_info.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

bool Desktop::message_box(QWidget* parent, BoxKind kind, const std::string& text) {
    const QString title = APP_TITLE;
    const QString body = QString::fromStdString(text);
    // Error and Info always return true; the two questions return true only when Yes was pressed.
    switch (kind) {
        case BoxKind::Error:
            QMessageBox::critical(parent, title, body);
            return true;
        case BoxKind::Info:
            QMessageBox::information(parent, title, body);
            return true;
        case BoxKind::AskYesNo:
            return QMessageBox::question(parent, title, body, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        // The static helpers cannot take an extra button, so this box is built by hand; only a
        // click on the added Diagnose button gives true, and Ok or any other way of closing gives
        // false.
        case BoxKind::ErrorDiagnose: {
            QMessageBox box(QMessageBox::Critical, title, body, QMessageBox::Ok, parent);
            QPushButton* diagnose = box.addButton(QString::fromStdString(i18n::t("doctor.box_diagnose")),
                                                  QMessageBox::ActionRole);
            diagnose->setAccessibleName(diagnose->text());
            box.setDefaultButton(QMessageBox::Ok);
            box.exec();
            return box.clickedButton() == diagnose;
        }
        // No is the default, so pressing Enter on the warning declines instead of confirming.
        case BoxKind::AskYesNoWarning:
            return QMessageBox::warning(parent, title, body, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No) == QMessageBox::Yes;
    }
    // Reached only for a value outside the named kinds.
    return false;
}

void Desktop::notify(QSystemTrayIcon* tray, const std::string& text) {
    tray->showMessage(APP_TITLE, QString::fromStdString(text), QSystemTrayIcon::Information);
}

std::optional<std::filesystem::path> Desktop::choose_folder(QWidget* parent, const std::string& title,
                                                            const std::filesystem::path& start) {
    const QString dir = QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                                          QString::fromStdU16String(start.u16string()));
    // The chooser returns an empty string when it was cancelled.
    if (dir.isEmpty()) return std::nullopt;
    return std::filesystem::path(dir.toStdU16String());
}

bool Desktop::open_folder(const std::filesystem::path& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdU16String(folder.u16string())));
}

bool Desktop::tray_available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void Desktop::exit_process(int code) {
    // _Exit runs no atexit handlers or static destructors, so buffered C streams are flushed by
    // hand first or their last output would be lost.
    std::fflush(nullptr);
    std::_Exit(code);
}

bool Desktop::open_url(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

}  // namespace kx::gui
