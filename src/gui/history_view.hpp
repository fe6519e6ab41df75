#pragma once
// The newest records of the sync journal on the Sync page, and the tray's
// last-sync tooltip made from them.
#include <QFrame>
#include <QListWidget>
#include <QPointer>
#include <filesystem>

#include "core/base/json.hpp"
#include "gui/kit.hpp"

namespace kx::gui {

class HistoryView : public QFrame {
    Q_OBJECT
public:
    // `journal` empty: the data folder's journal.
    HistoryView(Kit& kit, QWidget* parent, std::filesystem::path journal = {});
    QListWidget* list() const { return list_; }
    // Reads the journal again.
    void refresh();

private:
    Kit& kit_;
    std::filesystem::path journal_;
    QPointer<QListWidget> list_;
};

// How many records the view shows.
inline constexpr size_t HISTORY_ROWS = 6;

// One record as the window says it: "push done — rev 42 → 43, 3 players".
QString history_line(const json& record);
// "Korvane sync", then the last sync's local time and result when there is one.
QString tray_tooltip_text(const std::filesystem::path& journal = {});

}  // namespace kx::gui
