#pragma once
// Settings → Maintenance → "Restore a backup…": the selected account's
// SavedVariables backups, newest first, and putting one back.
#include <QDialog>
#include <QPointer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/json.hpp"
#include "core/config/settings.hpp"
#include "gui/kit.hpp"

namespace kx::gui {

class Desktop;

class RestoreDialog : public QDialog {
    Q_OBJECT
public:
    struct Seams {
        Desktop* desktop = nullptr;  // the confirmation and result boxes
        // The running game's program name; the default asks the system.
        std::function<std::optional<std::string>()> game_running;
        std::filesystem::path root;  // the backups folder; empty: the data folder's
    };
    RestoreDialog(Kit& kit, Settings settings, Seams seams, QWidget* parent);

    QTreeWidget* list() const { return list_; }
    // Restores the selected backup after asking; true when it was restored.
    bool restore_selected();

signals:
    // One line for the log: what was restored.
    void restored(const QString& line);

private:
    void reload();

    Kit& kit_;
    Settings settings_;
    Seams seams_;
    QPointer<QTreeWidget> list_;
    QPointer<QPushButton> btn_restore_;
};

// "17 Dec 2026 03:40:12" in local time for a backup stamp.
QString backup_local_time(const std::string& stamp);
// "12.1 KB"
QString size_text(std::uintmax_t bytes);

}  // namespace kx::gui
