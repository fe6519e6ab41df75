#pragma once
// The log pane under the pages: the newest report lines, no time stamps.
#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>

#include "gui/kit.hpp"

namespace kx::gui {

// A window left in the tray for days logs every watch cycle (some 600 lines
// an hour at the shortest interval, more when the site fails): the log keeps
// the newest lines only. Each line costs about 1 KB in Qt's text document,
// and the journal keeps the long history, so the pane holds half an hour.
inline constexpr int LOG_MAX_LINES = 300;

class LogPane : public QFrame {
    Q_OBJECT
public:
    LogPane(Kit& kit, QWidget* parent);
    // Adds one line and shows the end.
    void append_line(const QString& line);
    QString text() const;
    // Lines held (the line being typed after the last line feed is none).
    int line_count() const;
    // Replaces the whole text (a rebuilt window takes the old log over).
    void set_text(const QString& text);

private:
    void scroll_to_end();
    QPointer<QPlainTextEdit> log;
};

}  // namespace kx::gui
