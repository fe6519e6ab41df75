// The themed building blocks every page is made of: scaling, the form
// widgets' theme, tinted icon buttons, hover colours, delayed tooltips,
// cards, page buttons and wheel scrolling.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <memory>

#include "core/base/files.hpp"
#include "gui/kit.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

namespace {

// Core strings are taken as UTF-8 when handed to Qt, for labels, accessible names and the tooltip
// key property.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The dynamic property holding a tooltip's translation key: set_tip writes it, tip_schedule and
// tip_show read it, and an empty value means the widget has no tooltip.
const char* const TIP_PROPERTY = "kx_tip";

// Style sheets take sub-control pictures only from files, so the combo box's
// accent arrow is drawn once into a private temporary folder.
struct StyleFiles {
    // Made on first need by combo_arrow_file; reset by remove_style_files, where QTemporaryDir's
    // destructor removes the folder with the picture in it.
    std::unique_ptr<QTemporaryDir> dir;
    // Path of the saved arrow picture, empty until a save has succeeded.
    QString arrow;
};
// A function-local static built on first use and shared by every Kit, matching the
// application-wide style sheet that points at its file.
StyleFiles& style_files() {
    static StyleFiles files;
    return files;
}

// Returns the cached path when there is one, otherwise makes the folder if needed, draws and
// saves. An empty result (invalid folder or failed save) leaves the sheet's url() empty.
QString combo_arrow_file() {
    StyleFiles& f = style_files();
    if (!f.arrow.isEmpty()) return f.arrow;
    if (!f.dir) f.dir = std::make_unique<QTemporaryDir>();
    if (!f.dir->isValid()) return {};
    // 20×12 keeps the 5:3 shape of the 10×6 pixels the sheet draws the arrow at, so the triangle's
    // proportions survive the scaling down.
    QImage img(20, 12, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(C_ACCENT));
        // A downward triangle: flat top edge from (0,0) to (20,0), point at the bottom middle
        // (10,12).
        const QPointF tri[] = {{0, 0}, {20, 0}, {10, 12}};
        p.drawPolygon(tri, 3);
    }
    const QString file = f.dir->filePath("combo-arrow.png");
    // A failed save leaves arrow empty, so the next call draws and saves again.
    if (img.save(file, "PNG")) f.arrow = file;
    return f.arrow;
}

}  // namespace

// Empty before any arrow folder exists and again after remove_style_files.
QString Kit::style_file_folder() {
    const StyleFiles& f = style_files();
    return f.dir && f.dir->isValid() ? f.dir->path() : QString();
}

// The path is cleared with the folder, so the next combo_arrow_file makes a new folder rather than
// returning a path inside the removed one.
void Kit::remove_style_files() {
    StyleFiles& f = style_files();
    f.arrow.clear();
    f.dir.reset();
}

// ---- DPI and scaling -----------------------------------------------------------

Kit::Kit(QWidget* window) : QObject(window), window_(window) {}

// The tooltip label has no parent, so it is hidden and scheduled for deletion here, together with
// any pending show timer.
Kit::~Kit() { tip_hide(); }

// Uses the factor last set by apply_ui_scale or set_ui_scale, 1.0 until either runs.
int Kit::px(double n) const { return px_at(n, ui_scale_); }

double Kit::read_dpi() {
    // Qt lays widgets out in device-independent pixels and already applies
    // the monitor's scale factor, so the DPI that matters here is Qt's own
    // logical one; the raw Windows DPI would scale twice.
    QScreen* screen = nullptr;
    // Prefers the screen the window is on; without a native handle yet, windowHandle() is null and
    // the primary screen stands in.
    if (QWindow* w = window_->windowHandle()) screen = w->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        double dpi = screen->logicalDotsPerInch();
        // A logical DPI under 72 is treated as unusable; then, or with no screen at all, 96 is
        // used.
        if (dpi >= 72) return dpi;
    }
    return 96.0;
}

void Kit::apply_ui_scale() {
    // Delivers the queued layout-request events to every object before the screen is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ui_scale_ = scale_for_dpi(read_dpi());
    // Fonts in points are converted with the same logical DPI by Qt itself.
}

// ---- theme -----------------------------------------------------------------------

void Kit::init_style() {
    // Fusion is used only when this Qt build offers it; otherwise the platform style stays and
    // only the palette and sheet below apply.
    if (QStyleFactory::keys().contains("Fusion", Qt::CaseInsensitive)) {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    }
    // Starts from a default palette, so roles not set below keep their default colours.
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(C_PANEL));
    pal.setColor(QPalette::WindowText, QColor(C_TEXT));
    pal.setColor(QPalette::Base, QColor(C_INPUT));
    pal.setColor(QPalette::AlternateBase, QColor(C_PANEL2));
    pal.setColor(QPalette::Text, QColor(C_TEXT));
    pal.setColor(QPalette::Button, QColor(C_BTN));
    pal.setColor(QPalette::ButtonText, QColor(C_TEXT));
    pal.setColor(QPalette::Highlight, QColor(C_ACCENT));
    pal.setColor(QPalette::HighlightedText, QColor(C_BG));
    pal.setColor(QPalette::ToolTipBase, QColor(C_PANEL2));
    pal.setColor(QPalette::ToolTipText, QColor(C_TEXT));
    pal.setColor(QPalette::PlaceholderText, QColor(C_MUTED));
    // All four bevel roles take the border colour, so edges a style draws from them come out as
    // one flat colour.
    pal.setColor(QPalette::Light, QColor(C_BORDER));
    pal.setColor(QPalette::Midlight, QColor(C_BORDER));
    pal.setColor(QPalette::Mid, QColor(C_BORDER));
    pal.setColor(QPalette::Dark, QColor(C_BORDER));
    pal.setColor(QPalette::Shadow, QColor(C_BG));
    pal.setColor(QPalette::Link, QColor(C_ACCENT));
    // Only the disabled group of these three text roles changes; the active and inactive groups
    // keep C_TEXT.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Disabled, role, QColor(C_MUTED));
    }
    QApplication::setPalette(pal);
    QApplication::setFont(qfont(FONT));

    // Check boxes: box in the field colour, tick in the accent.
    QPalette check = pal;
    check.setColor(QPalette::Base, QColor(C_INPUT));
    check.setColor(QPalette::Text, QColor(C_ACCENT));
    check.setColor(QPalette::Window, QColor(C_PANEL));
    check.setColor(QPalette::WindowText, QColor(C_TEXT));
    // A class-named palette or font takes precedence over the application-wide one for that class
    // and its subclasses.
    QApplication::setPalette(check, "QCheckBox");
    QApplication::setFont(qfont(FONT_SM), "QCheckBox");
    // Combo boxes: the arrow takes the accent.
    QPalette combo = pal;
    combo.setColor(QPalette::ButtonText, QColor(C_ACCENT));
    combo.setColor(QPalette::Button, QColor(C_INPUT));
    QApplication::setPalette(combo, "QComboBox");

    // %1 to %8 take, in order, C_INPUT, C_TEXT, C_BORDER, C_ACCENT, C_BG, C_MUTED, C_PANEL2 and
    // the arrow file; %5 (C_BG) is both the selected text colour and the scroll bar trough.
    // Setting the sheet replaces any earlier application sheet.
    qApp->setStyleSheet(
        QString("QLineEdit { background-color: %1; color: %2; border: 1px solid %3;"
                " padding: 6px; selection-background-color: %4; selection-color: %5; }"
                "QLineEdit:read-only { color: %6; }"
                "QComboBox { background-color: %1; color: %2; border: 1px solid %3;"
                " padding: 6px; selection-background-color: %4; selection-color: %5; }"
                "QComboBox::drop-down { border: none; width: 22px; }"
                "QComboBox::down-arrow { image: url(%8); width: 10px; height: 6px; }"
                "QComboBox QAbstractItemView { background-color: %1; color: %2;"
                " border: 1px solid %3; selection-background-color: %4; selection-color: %5; }"
                "QScrollBar:vertical { background: %5; border: 1px solid %3; width: 14px;"
                " margin: 0px; }"
                "QScrollBar::handle:vertical { background: %7; border: 1px solid %3;"
                " min-height: 24px; }"
                "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: %5; }")
            .arg(C_INPUT, C_TEXT, C_BORDER, C_ACCENT, C_BG, C_MUTED, C_PANEL2, combo_arrow_file()));
}

// ---- icons -------------------------------------------------------------------------

std::filesystem::path Kit::icon_dir() {
    // Candidates are checked in order and the first holding sync.png wins.
    std::vector<std::filesystem::path> candidates;
    // Beside the program (Windows, and the build tree, where the build puts
    // a copy), else in the installed tree's data folder. The build machine's
    // folders are never looked at, so none of their names is in the program.
    const QString exe_dir = QCoreApplication::applicationDirPath();
    if (!exe_dir.isEmpty()) {
        const std::filesystem::path exe(exe_dir.toStdU16String());
        // Example: a program in /usr/bin gives /usr/bin/media/icons first, then
        // /usr/share/korvane/media/icons.
        candidates.push_back(exe / "media" / "icons");
        // An installed tree: <prefix>/bin beside <prefix>/share/korvane.
        candidates.push_back(exe.parent_path() / "share" / "korvane" / "media" / "icons");
    }
    for (const auto& dir : candidates) {
        std::error_code ec;
        // sync.png marks a folder as the icon folder; an error from the check counts as absent.
        if (std::filesystem::is_regular_file(dir / "sync.png", ec)) return dir;
    }
    // With no marker found, the folder beside the program is still returned, so each later icon
    // lookup fails there file by file; with no program folder, a relative media/icons.
    return candidates.empty() ? std::filesystem::path("media") / "icons" : candidates.front();
}

// Never below 28 pixels: a scale above 1 enlarges icons, one below 1 does not shrink them.
int Kit::icon_pixel_size() const { return std::max(28, px(28)); }

// Cached per name, tint, background and pixel size, so a scale change makes new entries instead of
// reusing pictures of the old size.
std::optional<QPixmap> Kit::photo_icon(const std::string& name, std::array<int, 3> color,
                                       const std::string& bg) {
    // Without a PNG reader the caller gets nothing and keeps what it already shows.
    if (!QImageReader::supportedImageFormats().contains("png")) return std::nullopt;
    const int size = icon_pixel_size();
    const auto key = std::make_tuple(name, color, bg, size);
    // Only successes are stored, so a missing or unreadable file is looked up again on every call.
    if (auto it = icon_cache.find(key); it != icon_cache.end()) return it->second;

    const auto file = icon_dir() / (name + ".png");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    QImage img(QString::fromStdString(path_text(file)));
    if (img.isNull()) return std::nullopt;
    // Non-premultiplied ARGB lets the loop set colour and alpha independently.
    img = img.convertToFormat(QImage::Format_ARGB32);
    // Only the alpha channel is the shape; the colour is ours.
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int a = qAlpha(line[x]);
            // Example: a pixel of alpha 128 becomes the tint at alpha 128; a fully transparent
            // pixel becomes transparent black.
            line[x] = a ? qRgba(color[0], color[1], color[2], a) : qRgba(0, 0, 0, 0);
        }
    }
    const auto rgb = hex_rgb(bg);
    // RGB32 has no alpha: the tinted shape is blended onto a solid bg, so the icon carries the
    // face colour it was made for.
    QImage out(img.size(), QImage::Format_RGB32);
    out.fill(QColor(rgb[0], rgb[1], rgb[2]));
    {
        QPainter p(&out);
        p.drawImage(0, 0, img);
    }
    // Scaled after flattening and ignoring the aspect ratio, so a non-square source is stretched
    // to size×size.
    if (out.width() != size || out.height() != size) {
        out = out.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap pm = QPixmap::fromImage(out.convertToFormat(QImage::Format_RGB32));
    icon_cache[key] = pm;
    return pm;
}

void Kit::set_btn_icon(KxButton* button, const std::string& name) {
    if (!button) return;
    auto& st = button->style;
    st.icon_name = name;
    // The tint follows the same precedence as style_btn's colours (danger, warn, ok, primary,
    // plain), so the picture's colour goes with the face it sits on.
    std::array<int, 3> tint{232, 232, 232};
    if (st.danger) {
        tint = {255, 92, 92};
    } else if (st.warn) {
        tint = {26, 18, 8};
    } else if (st.ok) {
        tint = {22, 48, 31};
    } else if (st.primary) {
        tint = {26, 18, 8};
    }
    // The resting base colour is the background, with C_BTN for a button style_btn has not
    // coloured yet.
    const std::string bg = st.base.isEmpty() ? C_BTN : st.base.toStdString();
    auto pic = photo_icon(name, tint, bg);
    // With no picture, text and icon stay as they were; icon_name is already recorded, so a later
    // style_btn tries again.
    if (!pic) return;
    const int edge = icon_pixel_size();
    st.picture = *pic;
    // The text is cleared only once a picture exists.
    button->setText("");
    button->setIcon(QIcon(*pic));
    button->setIconSize(QSize(edge, edge));
}

// ---- buttons ---------------------------------------------------------------------------

void Kit::apply_btn_sheet(KxButton* button) {
    const auto& st = button->style;
    // Padding as vertical/horizontal: icon buttons 4/6, compact 4/8, others 6/12; icon wins when
    // both flags are set.
    int ph = 12, pv = 6;
    if (st.icon) {
        ph = 6;
        pv = 4;
    } else if (st.compact) {
        ph = 8;
        pv = 4;
    }
    // The hover colour shows only while hovered and enabled; a disabled button draws its base.
    const QString bg = st.hovered && button->isEnabled() ? st.hover : st.base;
    // The pressed face reuses the hover colour, and the focus border is the accent for every kind
    // of button.
    button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                                  " padding: %4px %5px; }"
                                  "QPushButton:focus { border-color: %6; }"
                                  "QPushButton:pressed { background-color: %7; color: %2; }"
                                  "QPushButton:disabled { color: #6B6B6B; }")
                              .arg(bg, st.text, st.ring)
                              .arg(pv)
                              .arg(ph)
                              .arg(C_ACCENT, st.hover));
}

void Kit::style_btn(KxButton* button, StyleOpts opts) {
    if (!button) return;
    auto& st = button->style;
    // icon and danger are taken only on the first call; later calls, such as switching a button to
    // warn or ok, change primary, warn, ok and compact alone.
    if (!st.styled) {
        st.styled = true;
        st.icon = opts.icon;
        st.danger = opts.danger;
    }
    st.primary = opts.primary;
    st.warn = opts.warn;
    st.ok = opts.ok;
    st.compact = opts.compact;
    // Precedence is danger, warn, ok, primary, plain: for example {primary, ok} gets the ok
    // colours.
    if (st.danger) {
        st.base = C_DANGER_BASE, st.hover = C_DANGER_HOVER, st.text = C_ERR, st.ring = C_ERR;
    } else if (st.warn) {
        st.base = C_WARN, st.hover = C_WARN_HOVER, st.text = C_ON_ACCENT, st.ring = C_WARN;
    } else if (st.ok) {
        st.base = C_OK, st.hover = C_OK_HOVER, st.text = C_OK_TEXT, st.ring = C_OK;
    } else if (st.primary) {
        st.base = C_ACCENT, st.hover = C_ACCENT_HOVER, st.text = C_ON_ACCENT, st.ring = C_ACCENT;
    } else {
        st.base = C_BTN, st.hover = C_BTN_HOVER, st.text = C_TEXT, st.ring = C_BORDER;
    }
    // Bold only for text buttons that are primary, warn or compact; ok alone keeps the regular
    // font.
    const bool bold = (st.primary || st.warn || st.compact) && !st.icon;
    button->setFont(qfont(bold ? FONT_BOLD : FONT));
    apply_btn_sheet(button);
    // Re-tints the picture for the new colours; an icon button with no name yet stays without a
    // picture.
    if (st.icon && !st.icon_name.empty()) set_btn_icon(button, st.icon_name);
}

KxButton* Kit::make_button(QWidget* parent, const QString& text, std::function<void()> command,
                           BtnOpts opts) {
    auto* b = new KxButton(parent);
    b->setCursor(Qt::PointingHandCursor);
    // Like a flat toolkit button: reachable with Tab, not focused by a click.
    b->setFocusPolicy(Qt::TabFocus);
    QString label = text;
    // A named picture drops the label; the name waits in the style record until style_btn has set
    // the colours it is tinted for.
    if (!opts.icon.empty()) {
        label.clear();
        b->style.icon_name = opts.icon;
    }
    b->setText(label);
    if (opts.name) b->setObjectName(opts.name);
    // Screen readers and automation name a picture button by its tooltip.
    b->setAccessibleName(label.isEmpty() && !opts.tip.empty() ? qs(i18n::t(opts.tip)) : text);
    if (command) connect(b, &QPushButton::clicked, this, [command] { command(); });
    // icon is on for a picture name or icon_flag; warn and ok start off.
    style_btn(b, {.primary = opts.primary,
                  .compact = opts.compact,
                  .icon = !opts.icon.empty() || opts.icon_flag,
                  .danger = opts.danger});
    bind_btn_hover(b);
    if (!opts.tip.empty()) set_tip(b, opts.tip);
    return b;
}

void Kit::bind_btn_hover(KxButton* button) {
    // Routes the button's events through eventFilter, where Enter and Leave switch its colours and
    // its tooltip.
    button->setAttribute(Qt::WA_Hover, true);
    button->installEventFilter(this);
}

QPushButton* Kit::nav_button(QWidget* parent, const std::string& label, std::function<void()> command) {
    auto* b = new QPushButton(qs(label), parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    b->setFont(qfont(FONT_BOLD));
    // Trimmed, so spaces padding the label are not part of the accessible name.
    b->setAccessibleName(qs(label).trimmed());
    paint_nav(b, false);
    connect(b, &QPushButton::clicked, this, [command] { command(); });
    return b;
}

void Kit::paint_nav(QPushButton* button, bool selected) {
    const char* bg = selected ? C_ACCENT : C_BTN;
    const char* fg = selected ? C_ON_ACCENT : C_TEXT;
    const char* ring = selected ? C_ACCENT : C_BORDER;
    // %4 and %5 give every pressed page button the accent-hover face with on-accent text, selected
    // or not; %6 is the focus ring.
    button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2;"
                                  " border: 1px solid %3; padding: 4px 8px; text-align: left; }"
                                  "QPushButton:focus { border-color: %6; }"
                                  "QPushButton:pressed { background-color: %4; color: %5; }")
                              .arg(bg, fg, ring, C_ACCENT_HOVER, C_ON_ACCENT, C_ACCENT));
    // Recorded as a dynamic property; nothing in the kit reads it.
    button->setProperty("kx_selected", selected);
}

// ---- tooltips ------------------------------------------------------------------------

void Kit::set_tip(QWidget* widget, const std::string& key) {
    if (!widget) return;
    // The key, not the text, is stored, so a tip shows in the language in force when it appears.
    widget->setProperty(TIP_PROPERTY, qs(key));
    // A picture button is read out by what its tooltip says.
    if (auto* b = qobject_cast<QPushButton*>(widget); b && b->text().isEmpty()) {
        // Only buttons without text are renamed, and their name is translated once, at the
        // language of this call.
        b->setAccessibleName(qs(i18n::t(key)));
    }
}

void Kit::tip_schedule(QWidget* widget) {
    // A pending show is cancelled first, so moving between buttons leaves at most one timer.
    tip_cancel();
    // A widget without a key shows nothing, but the earlier pending tip is still cancelled.
    if (!widget || widget->property(TIP_PROPERTY).toString().isEmpty()) return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // The tip appears after 380 ms of hovering; Leave calls tip_hide, which stops the timer before
    // then.
    timer->setInterval(380);
    // A widget destroyed during the delay arrives as null, and tip_show then returns at once.
    QPointer<QWidget> target = widget;
    connect(timer, &QTimer::timeout, this, [this, timer, target] {
        // tip_job_ is cleared only if it is still this timer; the timer, being the sender, is
        // deleted on a later event-loop pass.
        if (tip_job_ == timer) tip_job_ = nullptr;
        timer->deleteLater();
        tip_show(target);
    });
    tip_job_ = timer;
    timer->start();
}

void Kit::tip_cancel() {
    if (tip_job_) {
        // Stopping keeps a cancelled timer from firing before its deferred deletion.
        tip_job_->stop();
        tip_job_->deleteLater();
    }
    tip_job_ = nullptr;
}

void Kit::tip_hide() {
    // Cancels a pending show too, so leaving before the delay shows nothing.
    tip_cancel();
    if (tip_win_) {
        tip_win_->hide();
        tip_win_->deleteLater();
    }
    tip_win_ = nullptr;
}

void Kit::tip_show(QWidget* widget) {
    tip_hide();
    if (!widget) return;
    const QString key = widget->property(TIP_PROPERTY).toString();
    if (key.isEmpty()) return;
    // A parentless tool-tip window, so it may extend past the main window; the kit alone keeps it,
    // through tip_win_.
    auto* tip = new QLabel(qs(i18n::t(key.toStdString())), nullptr,
                           Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Showing it does not take focus away from the window.
    tip->setAttribute(Qt::WA_ShowWithoutActivating);
    tip->setFont(qfont(FONT_SM));
    tip->setStyleSheet(QString("QLabel { background-color: %1; color: %2; border: 1px solid %3;"
                               " padding: 3px 8px; }")
                           .arg(C_PANEL2, C_TEXT, C_BORDER));
    // Six pixels below the widget's bottom-left corner, in screen coordinates: a 30-pixel-high
    // button at global (100,200) puts the tip at (100,236).
    const QPoint at = widget->mapToGlobal(QPoint(0, widget->height() + 6));
    tip->adjustSize();
    tip->move(at);
    tip->show();
    tip_win_ = tip;
}

// ---- wheel -------------------------------------------------------------------------------

void Kit::bind_mousewheel(QWidget* widget, QScrollArea* canvas) {
    if (!widget || !canvas) return;
    // One canvas per widget; binding the widget again replaces it.
    wheel_targets_[widget] = canvas;
    widget->installEventFilter(this);
    // The entry goes when the widget is destroyed, so a later object at the same address never
    // scrolls a stale canvas.
    connect(widget, &QObject::destroyed, this, [this, widget] { wheel_targets_.erase(widget); });
}

bool Kit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            // Only KxButtons react here; page buttons and other widgets fall through.
            if (auto* b = qobject_cast<KxButton*>(watched)) {
                // A disabled button keeps its colours but still gets its tooltip scheduled.
                if (b->isEnabled()) {
                    b->style.hovered = true;
                    apply_btn_sheet(b);
                }
                tip_schedule(b);
            }
            break;
        case QEvent::Leave:
            if (auto* b = qobject_cast<KxButton*>(watched)) {
                if (b->isEnabled()) {
                    b->style.hovered = false;
                    apply_btn_sheet(b);
                }
                // Hides a shown tip and cancels a pending one.
                tip_hide();
            }
            break;
        case QEvent::Wheel: {
            auto it = wheel_targets_.find(watched);
            if (it == wheel_targets_.end()) break;
            if (QScrollArea* canvas = it->second) {
                // The vertical angle delta goes through wheel_units; a result of zero scrolls
                // nothing.
                const int units = wheel_units(static_cast<QWheelEvent*>(event)->angleDelta().y());
                if (units != 0) {
                    QScrollBar* bar = canvas->verticalScrollBar();
                    // One unit is a tenth of the visible height.
                    const int step = std::max(1, canvas->viewport()->height() / 10);
                    bar->setValue(bar->value() + units * step);
                }
            }
            // Every wheel event of a bound widget is consumed, scrolled or not, so the widget
            // itself never acts on the wheel.
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- cards, frames and labels ------------------------------------------------------

void Kit::paint_bg(QWidget* w, const char* bg) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(bg));
    w->setPalette(pal);
    // Without auto-fill a child widget does not paint its Window colour at all.
    w->setAutoFillBackground(true);
}

void Kit::paint_fg(QWidget* w, const char* fg) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, QColor(fg));
    // Both WindowText and Text are set, so the colour holds whichever role the widget paints its
    // text with.
    pal.setColor(QPalette::Text, QColor(fg));
    w->setPalette(pal);
}

QFrame* Kit::make_frame(QWidget* parent, const char* bg) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::NoFrame);
    paint_bg(f, bg);
    return f;
}

QLabel* Kit::make_label(QWidget* parent, const QString& text, const char* fg, const FontSpec& font,
                        const char* bg) {
    auto* l = new QLabel(text, parent);
    l->setFont(qfont(font));
    paint_fg(l, fg);
    if (bg) paint_bg(l, bg);
    return l;
}

QFont Kit::fitted_font(const FontSpec& spec, const QString& text, int room, int min_points) {
    QFont font = qfont(spec);
    // Example: a 14-point font whose text measures 160 pixels against 120 of room loses a point
    // per pass until it fits or reaches min_points.
    while (font.pointSize() > min_points && QFontMetrics(font).horizontalAdvance(text) > room) {
        font.setPointSize(font.pointSize() - 1);
    }
    return font;
}

QLabel* Kit::make_wrapped(QWidget* parent, const QString& text, const char* fg, const FontSpec& font,
                          int wrap) {
    auto* l = make_label(parent, text, fg, font);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // wrap is a design size, scaled through px like other lengths.
    l->setMaximumWidth(px(wrap));
    return l;
}

QFrame* Kit::ring_inside(QFrame* outer, const char* ring_bg, const char* inner_bg) {
    paint_bg(outer, ring_bg);
    auto* lay = new QVBoxLayout(outer);
    // The one-pixel margins are not scaled, so the ring stays one pixel wide at any ui scale.
    lay->setContentsMargins(1, 1, 1, 1);
    lay->setSpacing(0);
    auto* inner = make_frame(outer, inner_bg);
    lay->addWidget(inner);
    return inner;
}

QFrame* Kit::make_bordered(QWidget* parent, const char* inner_bg) {
    // The outer frame gets C_BORDER from make_frame and again from ring_inside.
    return ring_inside(make_frame(parent, C_BORDER), C_BORDER, inner_bg);
}

QFrame* Kit::make_card(QWidget* parent, QBoxLayout* place_in, int stretch) {
    QFrame* inner = make_bordered(parent, C_PANEL);
    // The outer ring frame is the inner frame's parent, as make_bordered builds it.
    QWidget* outer = inner->parentWidget();
    outer->setObjectName("kx_card");
    // Padding comes from the inner frame's own margins (8 at the sides, 6 top and bottom,
    // unscaled); its layout adds none.
    inner->setContentsMargins(8, 6, 8, 6);
    auto* inner_lay = new QVBoxLayout(inner);
    inner_lay->setContentsMargins(0, 0, 0, 0);
    inner_lay->setSpacing(0);
    // Without place_in the caller has to lay out inner->parentWidget(), not the returned frame, or
    // the ring is lost.
    if (place_in) place_in->addWidget(outer, stretch);
    return inner;
}

}  // namespace kx::gui
