#include "gui/log_pane.hpp"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "i18n/i18n.hpp"

namespace kx::gui {

LogPane::LogPane(Kit& kit, QWidget* parent) : QFrame(parent) {
    setObjectName("log_pane");
    setFrameShape(QFrame::NoFrame);
    QFrame* inner = Kit::ring_inside(this, C_BORDER, C_PANEL);

    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(8, 4, 8, 4);
    col->setSpacing(0);
    const QString caption = QString::fromStdString(i18n::t("log"));
    col->addWidget(kit.make_label(inner, caption, C_ACCENT, FONT_CARD_CAPTION), 0, Qt::AlignLeft);
    col->addSpacing(2);

    log = new QPlainTextEdit(inner);
    log->setObjectName("kx_log");
    log->setAccessibleName(caption);
    log->setReadOnly(true);
    // The empty line after the last line feed counts as one.
    log->setMaximumBlockCount(LOG_MAX_LINES + 1);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log->setFont(qfont(FONT_LOG));
    log->setFrameShape(QFrame::NoFrame);
    // The scroll bar stands beside the text's ring, not inside it: the
    // log's own bar stays hidden and a separate one mirrors it.
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setStyleSheet(QString("QPlainTextEdit#kx_log { background-color: %1; color: %2;"
                               " border: 1px solid %3; padding: 8px;"
                               " selection-background-color: %4; selection-color: %1; }")
                           .arg(C_BG, C_TEXT, C_BORDER, C_ACCENT));
    const int lines = 5;
    const int text_h = QFontMetrics(log->font()).lineSpacing() * lines;
    const int doc_margin = static_cast<int>(log->document()->documentMargin()) * 2;
    log->setFixedHeight(text_h + doc_margin + 2 * 8 + 2);

    auto* bar = new QScrollBar(Qt::Vertical, inner);
    bar->setObjectName("kx_log_bar");
    QScrollBar* own = log->verticalScrollBar();
    auto mirror = [bar, own] {
        const QSignalBlocker quiet(bar);
        bar->setRange(own->minimum(), own->maximum());
        bar->setPageStep(own->pageStep());
        bar->setSingleStep(own->singleStep());
        bar->setValue(own->value());
    };
    connect(own, &QScrollBar::rangeChanged, bar, mirror);
    connect(own, &QScrollBar::valueChanged, bar, mirror);
    connect(bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    mirror();

    auto* box = new QHBoxLayout();
    box->setSpacing(0);
    box->addWidget(log, 1);
    box->addWidget(bar);
    col->addLayout(box);
}

void LogPane::append_line(const QString& line) {
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line + "\n");
    scroll_to_end();
}

QString LogPane::text() const { return log->toPlainText(); }

int LogPane::line_count() const {
    const QTextDocument* doc = log->document();
    return doc->blockCount() - (doc->lastBlock().text().isEmpty() ? 1 : 0);
}

void LogPane::set_text(const QString& text) {
    log->setPlainText(text);
    log->moveCursor(QTextCursor::End);
    scroll_to_end();
}

void LogPane::scroll_to_end() { log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum()); }

}  // namespace kx::gui
