#pragma once
// The themed building blocks every page is made of: scaling, the form
// widgets' theme, tinted icon buttons, hover colours, delayed tooltips,
// cards, page buttons and wheel scrolling. One kit per window; the pages get
// it by reference and never keep state of their own in it.
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "gui/theme.hpp"

class QBoxLayout;
class QScrollArea;

namespace kx::gui {

// The style record every `make_button` button carries.
struct ButtonStyle {
    bool styled = false;  // icon and danger are fixed by the first styling
    bool icon = false;
    bool danger = false;
    bool primary = false;
    bool warn = false;
    bool ok = false;
    bool compact = false;
    QString base;
    QString hover;
    QString text;
    QString ring;
    std::string icon_name;
    QPixmap picture;
    bool hovered = false;
};

class KxButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    ButtonStyle style;
};

// Options of `make_button`. `icon` names the picture; `icon_flag` makes an icon
// button without one (a later `set_btn_icon` gives it its picture). `name`
// is the object name tests and automation find the button by.
struct BtnOpts {
    bool primary = false;
    bool compact = false;
    std::string icon;
    bool icon_flag = false;
    bool danger = false;
    std::string tip;
    const char* name = nullptr;
};

// Options of `style_btn`.
struct StyleOpts {
    bool primary = false;
    bool compact = false;
    bool icon = false;
    bool danger = false;
    bool warn = false;
    bool ok = false;
};

class Kit : public QObject {
    Q_OBJECT
public:
    // `window` is the top-level widget whose screen sets the scale.
    explicit Kit(QWidget* window);
    ~Kit() override;

    // ---- scale and theme ------------------------------------------------
    int px(double n) const;
    double read_dpi();
    void apply_ui_scale();
    void set_ui_scale(double scale) { ui_scale_ = scale; }
    static void init_style();
    // The folder of the pictures the style sheet needs as files (empty
    // before init_style), and its removal: quitting ends the process
    // without running destructors, which would leave it in the temporary
    // folder at every start. The next init_style makes them again.
    static QString style_file_folder();
    static void remove_style_files();

    // ---- icons ------------------------------------------------------------
    static std::filesystem::path icon_dir();
    int icon_pixel_size() const;
    std::optional<QPixmap> photo_icon(const std::string& name, std::array<int, 3> color,
                                      const std::string& bg);
    void set_btn_icon(KxButton* button, const std::string& name);

    // ---- buttons ----------------------------------------------------------
    void style_btn(KxButton* button, StyleOpts opts = {});
    KxButton* make_button(QWidget* parent, const QString& text, std::function<void()> command,
                          BtnOpts opts = {});
    void bind_btn_hover(KxButton* button);
    QPushButton* nav_button(QWidget* parent, const std::string& label, std::function<void()> command);
    static void paint_nav(QPushButton* button, bool selected);

    // ---- tooltips (the key is looked up when shown) ------------------------
    void set_tip(QWidget* widget, const std::string& key);
    void tip_schedule(QWidget* widget);
    void tip_cancel();
    void tip_hide();
    void tip_show(QWidget* widget);
    // The open tooltip window, null when none is shown.
    QLabel* tip_window() const { return tip_win_; }

    // ---- wheel ------------------------------------------------------------
    void bind_mousewheel(QWidget* widget, QScrollArea* canvas);

    // ---- frames and labels ------------------------------------------------
    // The inner frame of a bordered card; the outer frame goes into `place_in`
    // (with `stretch`) when given.
    QFrame* make_card(QWidget* parent, QBoxLayout* place_in = nullptr, int stretch = 0);
    QLabel* make_label(QWidget* parent, const QString& text, const char* fg, const FontSpec& font,
                       const char* bg = nullptr);
    QLabel* make_wrapped(QWidget* parent, const QString& text, const char* fg, const FontSpec& font,
                         int wrap);
    static QFrame* make_frame(QWidget* parent, const char* bg);
    // `spec`'s font, a point smaller at a time down to `min_points`, until
    // `text` fits `room` pixels on one line (the smallest when none does).
    static QFont fitted_font(const FontSpec& spec, const QString& text, int room, int min_points);
    // A C_BORDER frame holding, one pixel in from every side, a frame in
    // `inner_bg`; returns the inner frame (its parent is the outer one).
    static QFrame* make_bordered(QWidget* parent, const char* inner_bg);
    // The same ring inside an existing frame: `outer` takes `ring_bg` and a
    // layout holding, one pixel in from every side, the returned frame.
    static QFrame* ring_inside(QFrame* outer, const char* ring_bg, const char* inner_bg);
    static void paint_bg(QWidget* w, const char* bg);
    static void paint_fg(QWidget* w, const char* fg);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply_btn_sheet(KxButton* button);

    QWidget* window_;
    double ui_scale_ = 1.0;
    QPointer<QLabel> tip_win_;
    QPointer<QTimer> tip_job_;
    std::map<std::tuple<std::string, std::array<int, 3>, std::string, int>, QPixmap> icon_cache;
    std::map<QObject*, QScrollArea*> wheel_targets_;
};

// Process-wide DPI awareness (Windows only; nothing elsewhere).
void enable_windows_dpi();

}  // namespace kx::gui
