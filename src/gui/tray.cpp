// The application icon, the tray icon, hiding and showing the window, and
// the one way out.
#include <QApplication>
#include <QMenu>
#include <QPainter>

#include "gui/companion_app.hpp"
#include "gui/history_view.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

QImage _app_icon_image(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int pad = std::max(2, size / 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(244, 130, 32));
    p.drawEllipse(QRectF(pad, pad, size - 2 * pad, size - 2 * pad));
    QFont font(resolve_family(UI_FAMILY));
    font.setPixelSize(static_cast<int>(size * 0.56));
    p.setFont(font);
    p.setPen(QColor(C_ON_ACCENT));
    // The letter's ink box, not its line box, is centred on the point.
    const QString letter = "K";
    const QRectF ink = QFontMetricsF(font).tightBoundingRect(letter);
    const QPointF centre(size / 2.0, size / 2.0 + 1);
    p.drawText(QPointF(centre.x() - ink.center().x(), centre.y() - ink.center().y()), letter);
    return img;
}

void CompanionApp::_apply_window_icon() {
    const QImage img = _app_icon_image(64);
    if (img.isNull()) return;
    _tk_icon = QIcon(QPixmap::fromImage(img));
    setWindowIcon(_tk_icon);
    QApplication::setWindowIcon(_tk_icon);
}

QMenu* CompanionApp::_tray_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("tray_menu");
    QAction* maximize = menu->addAction(QString::fromStdString(t("tray_maximize")));
    QAction* exit = menu->addAction(QString::fromStdString(t("tray_exit")));
    menu->setDefaultAction(maximize);
    connect(maximize, &QAction::triggered, this, [this] { post([this] { _show_from_tray(); }); });
    connect(exit, &QAction::triggered, this, [this] { post([this] { _quit_app(); }); });
    return menu;
}

void CompanionApp::_setup_tray() {
    if (_tray || !opts_.desktop->tray_available() || _tk_icon.isNull()) return;
    auto* tray = new QSystemTrayIcon(_tk_icon, this);
    tray->setObjectName("Korvane");
    tray->setToolTip(tray_tooltip_text());
    tray->setContextMenu(_tray_menu());
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
            post([this] { _show_from_tray(); });
        }
    });
    connect(tray, &QSystemTrayIcon::messageClicked, this, [this] {
        const std::string page = _notify_page;
        post([this, page] {
            _show_from_tray();
            if (!page.empty()) _show_page(page);
        });
    });
    tray->show();
    _tray = tray;
}

void CompanionApp::_notify(const std::string& kind, const std::string& text, const std::string& page) {
    // Without a tray there is nowhere to show it; in sight, the window says it.
    if (!_notify_on || !_tray || (isVisible() && isActiveWindow())) return;
    const auto now = std::chrono::steady_clock::now();
    auto it = _notified_at.find(kind);
    if (it != _notified_at.end() && now - it->second < std::chrono::minutes(1)) return;
    _notified_at[kind] = now;
    _notify_page = page;
    opts_.desktop->notify(_tray, text);
}

void CompanionApp::_refresh_tray_menu() {
    if (!_tray) return;
    _tray->setToolTip(tray_tooltip_text());
    QMenu* old = _tray->contextMenu();
    _tray->setContextMenu(_tray_menu());
    if (old) old->deleteLater();
}

void CompanionApp::_show_from_tray() {
    showNormal();
    showMaximized();
    raise();
    activateWindow();
}

void CompanionApp::_hide_to_tray() {
    hide();
    _append_log(t("minimized_hint"));
    _set_status(t("minimized_hint"));
}

void CompanionApp::_on_close() {
    // Without a tray icon a hidden window could never be shown again: it
    // goes to the taskbar instead, watch still running.
    if (!_tray) {
        showMinimized();
        return;
    }
    _hide_to_tray();
}

void CompanionApp::_stop_tray() {
    QPointer<QSystemTrayIcon> tray = _tray;
    _tray = nullptr;
    if (tray) {
        tray->hide();
        tray->deleteLater();
    }
}

void CompanionApp::_quit_app() {
    kit_->_tip_hide();
    _stop_watch();
    _stop_tray();
    hide();
    // Workers are not waited for: the process ends here. Every write they
    // may be in the middle of is atomic, so the files keep the old or the
    // new state.
    opts_.desktop->exit_process(0);
}

}  // namespace kx::gui
