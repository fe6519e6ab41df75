#include "gui/history_view.hpp"

#include <QDateTime>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

#include "core/config/journal.hpp"
#include "gui/theme.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string text(const json& r, const char* key) { return text_of(field(r, key)); }

// "03:40" today, "16 Dec 03:40" before.
QString local_time(const json& r, bool with_day_always = false) {
    QDateTime when = QDateTime::fromString(qs(text(r, "time")), Qt::ISODate);
    if (!when.isValid()) return qs(text(r, "time"));
    when = when.toLocalTime();
    if (!with_day_always && when.date() == QDate::currentDate()) return when.toString("HH:mm");
    return when.toString("yyyy-MM-dd HH:mm");
}

const char* result_colour(const std::string& result) {
    if (result == "ok") return C_OK;
    if (result == "needs_user") return C_WARN;
    return C_ERR;
}

// A filled dot in the result's colour: the row's icon.
QIcon result_icon(const std::string& result, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(result_colour(result)));
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return QIcon(pm);
}

std::vector<json> newest(const std::filesystem::path& journal, size_t n) {
    std::vector<json> records = journal_read(n, journal);
    return {records.rbegin(), records.rend()};
}

}  // namespace

QString history_line(const json& r) { return qs(journal_summary(r)); }

QString tray_tooltip_text(const std::filesystem::path& journal) {
    QString tip = qs(t("tray_tooltip"));
    for (const json& r : newest(journal, 50)) {
        const std::string action = text(r, "action");
        if (action != "pull" && action != "push" && action != "tick") continue;
        const std::string outcome = t("hist_line", {{"action", t("hist_" + action)},
                                                    {"result", t("hist_result_" + text(r, "result"))}});
        return tip + "\n" +
               qs(t("last_sync_tooltip", {{"time", local_time(r, true).toStdString()}, {"result", outcome}}));
    }
    return tip;
}

HistoryView::HistoryView(Kit& kit, QWidget* parent, std::filesystem::path journal)
    : QFrame(parent), kit_(kit), journal_(std::move(journal)) {
    setObjectName("history_view");
    Kit::paint_bg(this, C_PANEL);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kit.px(4));
    col->addWidget(kit.make_label(this, qs(t("history_title")), C_ACCENT, FONT_CARD_CAPTION, C_PANEL));
    list_ = new QListWidget(this);
    list_->setObjectName("history_list");
    list_->setAccessibleName(qs(t("history_title")));
    list_->setFont(qfont(FONT_SM));
    list_->setIconSize(QSize(kit.px(10), kit.px(10)));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::TabFocus);
    list_->setStyleSheet(
        QString("QListWidget { background: %1; color: %2; border: none; }").arg(C_PANEL, C_TEXT));
    list_->setFixedHeight(QFontMetrics(list_->font()).height() * static_cast<int>(HISTORY_ROWS) +
                          kit.px(4) * static_cast<int>(HISTORY_ROWS));
    col->addWidget(list_);
    refresh();
}

void HistoryView::refresh() {
    list_->clear();
    std::vector<json> records = newest(journal_, HISTORY_ROWS);
    if (records.empty()) {
        auto* item = new QListWidgetItem(qs(t("history_empty")), list_);
        item->setForeground(QColor(C_MUTED));
        return;
    }
    for (const json& r : records) {
        const QString line = local_time(r) + "   " + history_line(r);
        auto* item = new QListWidgetItem(result_icon(text(r, "result"), kit_.px(10)), line, list_);
        item->setToolTip(line);
        item->setData(Qt::AccessibleTextRole, local_time(r, true) + " " + history_line(r));
    }
}

}  // namespace kx::gui
