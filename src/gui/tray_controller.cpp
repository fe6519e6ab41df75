/*
 * Draws the application icon, sets it on the window and the application, and runs the tray icon
 * with its menu and its notifications. Menu actions and tray clicks emit nothing in their
 * handlers: each hands an emit of show_requested, quit_requested or notification_clicked to
 * ctx_.runner.post, and whoever connects those signals acts on them. apply_window_icon has to run
 * before setup_tray, which creates nothing while the icon is null, and notify shows nothing until
 * setup_tray has created a tray. notify_page_ holds the page of the latest notification shown,
 * which a click then asks for.
 */
#include "gui/tray_controller.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "gui/history_view.hpp"
#include "gui/theme.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

QImage app_icon_image(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // At size 64, pad is max(2, 4) = 4, so the disc is 56 pixels wide; at size 16 the floor of 2
    // applies.
    const int pad = std::max(2, size / 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(244, 130, 32));
    p.drawEllipse(QRectF(pad, pad, size - 2 * pad, size - 2 * pad));
    QFont font(resolve_family(UI_FAMILY));
    // At size 64 the pixel size is int(35.84) = 35.
    font.setPixelSize(static_cast<int>(size * 0.56));
    p.setFont(font);
    p.setPen(QColor(C_ON_ACCENT));
    // The letter's ink box, not its line box, is centred on the point.
    const QString letter = "K";
    const QRectF ink = QFontMetricsF(font).tightBoundingRect(letter);
    const QPointF centre(size / 2.0, size / 2.0 + 1);
    // drawText takes a baseline point, so subtracting the ink box's centre from the target puts
    // that centre on the target.
    p.drawText(QPointF(centre.x() - ink.center().x(), centre.y() - ink.center().y()), letter);
    return img;
}

// Only a reference to the context is kept, so the context must outlive the controller.
TrayController::TrayController(WindowContext& ctx) : ctx_(ctx) {}

void TrayController::apply_window_icon() {
    const QImage img = app_icon_image(64);
    // On a null image icon_ stays null, which also stops setup_tray.
    if (img.isNull()) return;
    icon_ = QIcon(QPixmap::fromImage(img));
    ctx_.window.setWindowIcon(icon_);
    QApplication::setWindowIcon(icon_);
}

QMenu* TrayController::make_menu() {
    // Parented to the window, so the window owns it; refresh_tray_menu disposes of menus it
    // replaces.
    auto* menu = new QMenu(&ctx_.window);
    menu->setObjectName("tray_menu");
    QAction* maximize = menu->addAction(QString::fromStdString(t("tray_maximize")));
    QAction* exit = menu->addAction(QString::fromStdString(t("tray_exit")));
    menu->setDefaultAction(maximize);
    connect(maximize, &QAction::triggered, this,
            [this] { ctx_.runner.post([this] { emit show_requested(); }); });
    connect(exit, &QAction::triggered, this, [this] { ctx_.runner.post([this] { emit quit_requested(); }); });
    return menu;
}

void TrayController::setup_tray() {
    // Repeated calls create one tray at most; a desktop without a tray, or a missing icon, leaves
    // tray_ null, and notify then does nothing.
    if (tray_ || !ctx_.desktop.tray_available() || icon_.isNull()) return;
    auto* tray = new QSystemTrayIcon(icon_, &ctx_.window);
    tray->setObjectName("Korvane");
    tray->setToolTip(tray_tooltip_text());
    tray->setContextMenu(make_menu());
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
            ctx_.runner.post([this] { emit show_requested(); });
        }
    });
    connect(tray, &QSystemTrayIcon::messageClicked, this, [this] {
        // Read when the message is clicked, so after several notifications the page is the latest
        // one's.
        const QString page = QString::fromStdString(notify_page_);
        ctx_.runner.post([this, page] { emit notification_clicked(page); });
    });
    tray->show();
    tray_ = tray;
}

void TrayController::notify(const std::string& kind, const std::string& text, const std::string& page) {
    // Without a tray there is nowhere to show it; in sight, the window says it.
    if (!ctx_.vars.settings.get().notifications || !tray_ ||
        (ctx_.window.isVisible() && ctx_.window.isActiveWindow()))
        return;
    const auto now = std::chrono::steady_clock::now();
    auto it = notified_at_.find(kind);
    // Per kind, only shown notifications are timed: "watch" shown at 0 s is dropped at 30 s and
    // shown again at 61 s.
    if (it != notified_at_.end() && now - it->second < std::chrono::minutes(1)) return;
    notified_at_[kind] = now;
    notify_page_ = page;
    ctx_.desktop.notify(tray_, text);
}

void TrayController::refresh_tooltip() {
    if (tray_) tray_->setToolTip(tray_tooltip_text());
}

void TrayController::refresh_tray_menu() {
    if (!tray_) return;
    tray_->setToolTip(tray_tooltip_text());
    QMenu* old = tray_->contextMenu();
    tray_->setContextMenu(make_menu());
    // Deleted later rather than at once, so a menu still in the current event is not freed under
    // it.
    if (old) old->deleteLater();
}

void TrayController::stop_tray() {
    QPointer<QSystemTrayIcon> tray = tray_;
    // Cleared before hiding, so has_tray and notify see no tray from here on, and a second call
    // does nothing.
    tray_ = nullptr;
    if (tray) {
        tray->hide();
        tray->deleteLater();
    }
}

}  // namespace kx::gui
