#include "gui/restore_dialog.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/flows/sync_lock.hpp"
#include "core/game/game_process.hpp"
#include "core/game/sv_restore.hpp"
#include "gui/desktop.hpp"
#include "gui/theme.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr int ROLE_FILE = Qt::UserRole;
constexpr int ROLE_STAMP = Qt::UserRole + 1;

}  // namespace

QString backup_local_time(const std::string& stamp) {
    auto when = parse_backup_stamp(stamp);
    if (!when) return qs(stamp);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when->time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime(), "yyyy-MM-dd HH:mm:ss");
}

QString size_text(std::uintmax_t bytes) {
    // The unit from the catalog (French writes Ko), the decimal mark the language's own.
    const QLocale locale(qs(i18n::current_language()));
    if (bytes < 1024) return qs(t("size_bytes", {{"n", std::to_string(bytes)}}));
    const bool kb = bytes < (1u << 20);
    const double value = static_cast<double>(bytes) / (kb ? 1024.0 : 1024.0 * 1024.0);
    return qs(t(kb ? "size_kb" : "size_mb", {{"n", locale.toString(value, 'f', 1).toStdString()}}));
}

RestoreDialog::RestoreDialog(Kit& kit, Settings settings, Seams seams, QWidget* parent)
    : QDialog(parent), kit_(kit), settings_(std::move(settings)), seams_(std::move(seams)) {
    setObjectName("restore_dialog");
    setWindowTitle(qs(t("restore_title")));
    if (!seams_.game_running) seams_.game_running = [] { return running_game_process(); };
    if (seams_.root.empty()) seams_.root = sv_backups_dir();
    Kit::paint_bg(this, C_PANEL);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(kit.px(14), kit.px(12), kit.px(14), kit.px(12));
    col->setSpacing(kit.px(8));
    col->addWidget(
        kit.make_label(this, qs(t("restore_title")).toUpper(), C_ACCENT, FONT_CARD_CAPTION, C_PANEL));
    col->addWidget(kit.make_wrapped(this, qs(t("restore_hint")), C_MUTED, FONT_SM, kit.px(520)));

    list_ = new QTreeWidget(this);
    list_->setObjectName("restore_list");
    list_->setAccessibleName(qs(t("restore_title")));
    list_->setColumnCount(3);
    list_->setHeaderLabels(
        QStringList{qs(t("restore_col_file")), qs(t("restore_col_time")), qs(t("restore_col_size"))});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    list_->setFont(qfont(FONT_SM));
    list_->setStyleSheet(
        QString("QTreeWidget { background: %1; color: %2; border: 1px solid %3; }"
                "QTreeWidget::item:selected { background: %4; color: %5; }"
                "QHeaderView::section { background: %6; color: %7; border: none; padding: 4px; }")
            .arg(C_INPUT, C_TEXT, C_BORDER, C_ACCENT, C_ON_ACCENT, C_PANEL2, C_MUTED));
    col->addWidget(list_, 1);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    btn_restore_ = kit.make_button(this, qs(t("restore_button")), [this] { restore_selected(); },
                                   {.primary = true, .name = "btn_restore_backup"});
    row->addWidget(btn_restore_);
    row->addWidget(
        kit.make_button(this, qs(t("restore_close")), [this] { reject(); }, {.name = "btn_restore_close"}));
    col->addLayout(row);
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
            [this] { btn_restore_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { restore_selected(); });
    resize(kit.px(560), kit.px(360));
    reload();
}

void RestoreDialog::reload() {
    list_->clear();
    std::vector<SvBackup> backups;
    QString empty;
    try {
        backups = list_sv_backups(settings_, seams_.root);
        if (backups.empty()) empty = qs(t("restore_empty"));
    } catch (const CompanionError& e) {
        empty = qs(e.what());
    }
    for (const auto& b : backups) {
        auto* item = new QTreeWidgetItem(list_, {qs(b.file), backup_local_time(b.stamp), size_text(b.size)});
        item->setData(0, ROLE_FILE, qs(b.file));
        item->setData(0, ROLE_STAMP, qs(b.stamp));
        item->setData(0, Qt::AccessibleTextRole,
                      QString("%1, %2, %3").arg(qs(b.file), backup_local_time(b.stamp), size_text(b.size)));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (!empty.isEmpty()) {
        auto* item = new QTreeWidgetItem(list_, {empty});
        item->setFlags(Qt::NoItemFlags);
        item->setFirstColumnSpanned(true);
    }
    if (!backups.empty()) list_->setCurrentItem(list_->topLevelItem(0));
    btn_restore_->setEnabled(!backups.empty());
}

bool RestoreDialog::restore_selected() {
    QList<QTreeWidgetItem*> picked = list_->selectedItems();
    if (picked.isEmpty() || !picked[0]->data(0, ROLE_STAMP).isValid()) return false;
    const std::string file = picked[0]->data(0, ROLE_FILE).toString().toStdString();
    const std::string stamp = picked[0]->data(0, ROLE_STAMP).toString().toStdString();
    const std::string when = backup_local_time(stamp).toStdString();
    std::string ask = t("restore_confirm", {{"file", file}, {"time", when}});
    if (auto game = seams_.game_running()) ask = t("restore_game_running", {{"name", *game}}) + "\n\n" + ask;
    if (!seams_.desktop->message_box(this, BoxKind::AskYesNoWarning, ask)) return false;
    try {
        SyncLock lock;
        RestoreOutcome done = restore_sv_backup(settings_, file, stamp, seams_.root);
        emit restored(qs(t("restore_log", {{"file", path_text(done.restored)}, {"time", when}})));
        reload();
        seams_.desktop->message_box(this, BoxKind::Info, t("restore_done", {{"file", file}, {"time", when}}));
        return true;
    } catch (const CompanionError& e) {
        seams_.desktop->message_box(this, BoxKind::Error, e.what());
        return false;
    }
}

}  // namespace kx::gui
