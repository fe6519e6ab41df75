// The window shell: construction, layout, page switching, rebuild after a
// language change, and the log, status and busy operations.
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "core/base/files.hpp"
#include "core/config/paths.hpp"
#include "core/base/report.hpp"
#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

// The version string comes from the build macro KX_CLIENT_VERSION.
const char* const APP_VERSION = KX_CLIENT_VERSION;

// Maps an addon key to a fixed display name by a linear scan of the table; an unknown key gives an
// empty string.
std::string addon_fallback_name(const std::string& key) {
    static const std::pair<const char*, const char*> names[] = {
        {"hub", "Korvane Suite"},     {"guild", "Korvane Guild"},
        {"class", "Korvane Class"},   {"news", "Korvane News"},
        {"wayline", "Korvane Wayline"}, {"whispers", "Korvane Whispers"},
        {"loot", "KV Loot"},          {"wardrobe", "Korvane Loomwell"},
    };
    for (const auto& [k, name] : names) {
        if (key == k) return name;
    }
    return "";
}

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Trailing white space off a log line, Unicode spaces and line separators
// included (site messages may end in a no-break space).
QString rstrip(const std::string& text) {
    QString s = QString::fromStdString(text);
    // Besides what isSpace reports, code points 0x1C to 0x1F count as blank.
    auto blank = [](QChar c) { return c.isSpace() || (c.unicode() >= 0x1C && c.unicode() <= 0x1F); };
    qsizetype n = s.size();
    while (n > 0 && blank(s[n - 1])) --n;
    s.truncate(n);
    return s;
}

}  // namespace

// Delegates with default Options, so both constructors run the same _construct.
CompanionApp::CompanionApp() : CompanionApp(Options{}) {}

CompanionApp::CompanionApp(Options opts) : QWidget(nullptr) { _construct(std::move(opts)); }

CompanionApp::~CompanionApp() {
    // The tooltip is hidden before any child widget is deleted.
    _tip_hide();
    // Children go first, while the members their handlers use still exist.
    const auto kids = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Runs in the destructor body, before the members are destroyed, so handlers fired during
    // child deletion still find them alive.
    for (QWidget* w : kids) delete w;
}

void CompanionApp::_construct(Options opts) {
    opts_ = std::move(opts);
    // post's guard is read from self_, so it must be set before anything is posted, including step
    // 7's tray setup.
    self_ = this;

    // 1. Scale first: every length below goes through px.
    _ui_scale = 1.0;
    // The scale is fixed at 1.0 before _apply_ui_scale, so every px() call below sees the applied
    // scale.
    _apply_ui_scale();

    // 2. Title, sizes, background.
    setWindowTitle(QString("%1 %2").arg(APP_TITLE, APP_VERSION));
    setMinimumSize(px(780), px(620));
    resize(px(860), px(720));
    _paint_bg(this, C_BG);

    // 3. State.
    for (const char* lane : {"push", "pull"}) {
        auto& steps = _step_state[lane];
        steps.clear();
        if (std::string(lane) == "push") {
            for (const char* k : PUSH_STEP_KEYS) steps.emplace_back(k, "idle");
        } else {
            for (const char* k : PULL_STEP_KEYS) steps.emplace_back(k, "idle");
        }
    }

    // 4. The configuration file.
    _cfg_path = opts_.cfg_path.empty() ? gui_config_path() : opts_.cfg_path;
    _cfg_dir = _cfg_path.parent_path();

    // 5. Language before any text is made.
    _peek_language();
    vars.user_info.set(t("not_connected"));
    vars.status_title.set(t("status_disconnected"));
    vars.status_detail.set(t("status_login_hint"));
    vars.watch_status.set(t("watch_off"));
    vars.watch_last.set(t("watch_last_none"));
    vars.step_caption.set(t("step_idle_hint"));

    // 6. Look, content, form.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _init_style();
    _build();
    _load_into_form();
    // No button starts with the keyboard focus (and its accent ring).
    setFocusPolicy(Qt::ClickFocus);
    setFocus();

    // 7. Close request (closeEvent), icon, tray.
    _apply_window_icon();
    // Without start_timers the tray is never set up here; otherwise it is set up 200 ms after the
    // queued call runs.
    if (opts_.start_timers) post([this] { _setup_tray(); }, 200);

    // 8.
    _want_watch_on_launch =
        vars.start_watch_on_launch.get() && !QString::fromStdString(vars.api_token.get()).trimmed().isEmpty();
}

// ---- threads ---------------------------------------------------------------

void CompanionApp::post(std::function<void()> fn, int delay_ms) {
    // qApp lives for the whole process; the guard drops callables whose
    // window has gone. Queued events to one receiver run in posting order.
    QPointer<CompanionApp> guard = self_;
    // The guard is checked when the call runs, not when it is posted, so a window destroyed in
    // between drops the callable.
    auto run = [guard, fn = std::move(fn), delay_ms]() mutable {
        if (!guard) return;
        if (delay_ms <= 0) {
            fn();
        } else {
            // The timer starts only when the queued call runs, so the total wait is the queue
            // delay plus delay_ms; the guarded window as context cancels the timer if the window
            // goes.
            QTimer::singleShot(delay_ms, guard.data(), std::move(fn));
        }
    };
    // Queued to qApp, so the callable runs in the application's thread even when posted from a
    // worker thread.
    QMetaObject::invokeMethod(qApp, std::move(run), Qt::QueuedConnection);
}

void CompanionApp::_spawn(std::function<void()> work) {
    // Detached and never joined: the window may be gone when the work finishes, and results
    // reaching the window through post are dropped by its guard.
    std::thread(std::move(work)).detach();
}

// ---- message boxes --------------------------------------------------------------

bool CompanionApp::_message_box(BoxKind kind, const std::string& text) {
    // When box_hook is set, no dialog is shown and the hook's answer is returned.
    if (box_hook) return box_hook(kind, text);
    const QString title = APP_TITLE;
    const QString body = QString::fromStdString(text);
    switch (kind) {
        case BoxKind::Error:
            QMessageBox::critical(this, title, body);
            return true;
        case BoxKind::Info:
            QMessageBox::information(this, title, body);
            return true;
        case BoxKind::AskYesNo:
            return QMessageBox::question(this, title, body, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        case BoxKind::AskYesNoWarning:
            // The warning variant makes No the default button.
            return QMessageBox::warning(this, title, body, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No) == QMessageBox::Yes;
    }
    // Reached only for a kind outside the four cases, which answers false.
    return false;
}

// ---- layout ------------------------------------------------------------------

QWidget* CompanionApp::_build_header(QWidget* parent) {
    auto* header = _frame(parent, C_BG);
    // The header's height is scaled, while its margins and spacings are raw pixels.
    header->setFixedHeight(px(44));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(0);

    auto* brand = _label(header, "KORVANE SYNC", C_ACCENT, FONT_LG_BOLD, C_BG);
    row->addWidget(brand, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    auto* pill = _label(header, " RETAIL ", C_ON_ACCENT, FONT_CAPTION, C_ACCENT);
    pill->setContentsMargins(6, 2, 6, 2);
    row->addWidget(pill, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* version = _label(header, QString("v%1").arg(APP_VERSION), C_MUTED, FONT_SM, C_BG);
    row->addWidget(version, 0, Qt::AlignVCenter);
    return header;
}

QWidget* CompanionApp::_build_sidebar(QWidget* parent) {
    // _bordered returns the inner frame; its parent is the border widget, which gets the fixed
    // width and is what this method returns.
    QFrame* side = _bordered(parent, C_PANEL2);
    QWidget* border = side->parentWidget();
    border->setFixedWidth(px(188));
    auto* col = new QVBoxLayout(side);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(0);

    auto caption = [&](const char* key, int below = 0) {
        col->addWidget(_label(side, qs(t(key)), C_MUTED, FONT_CAPTION));
        if (below) col->addSpacing(below);
    };
    auto separator = [&] {
        col->addSpacing(4);
        auto* line = _frame(side, C_BORDER);
        line->setFixedHeight(1);
        col->addWidget(line);
        col->addSpacing(4);
    };
    // The wrap width is a raw value, not passed through px.
    const int wrap = 170;
    // A wrapped line that shows a form value, with its gaps above and below.
    auto bound_text = [&](StrVar& var, const char* fg, int above, int below) {
        col->addSpacing(above);
        auto* text = _wrapped(side, "", fg, FONT_SM, wrap);
        bind(text, var);
        col->addWidget(text);
        col->addSpacing(below);
    };

    caption("side_status");
    col->addSpacing(4);
    auto* status_row = new QHBoxLayout();
    status_row->setSpacing(0);
    lbl_status_dot = _label(side, "", C_ERR, FONT_DOT);
    bind(lbl_status_dot, vars.status_dot);
    status_row->addWidget(lbl_status_dot, 0, Qt::AlignVCenter);
    status_row->addSpacing(6);
    lbl_status_title = _label(side, "", C_ERR, FONT_BOLD);
    // Long translations wrap rather than run past the sidebar.
    lbl_status_title->setWordWrap(true);
    bind(lbl_status_title, vars.status_title);
    status_row->addWidget(lbl_status_title, 1, Qt::AlignVCenter);
    col->addLayout(status_row);
    col->addSpacing(2);
    bound_text(vars.status_detail, C_MUTED, 0, 6);

    separator();
    caption("side_account");
    bound_text(vars.user_info, C_TEXT, 4, 6);

    separator();
    caption("side_watch");
    col->addSpacing(4);
    lbl_watch_status = _label(side, "", C_MUTED, FONT_BOLD);
    bind(lbl_watch_status, vars.watch_status);
    col->addWidget(lbl_watch_status);
    bound_text(vars.watch_last, C_MUTED, 2, 4);
    btn_watch = _btn(side, "", [this] { _toggle_watch(); },
                     {.icon = "play", .tip = "tip_watch_start"});
    col->addWidget(btn_watch, 0, Qt::AlignLeft);
    col->addSpacing(2);

    separator();
    caption("side_sections", 4);
    for (auto [key, label] : {std::pair{"sync", "nav_sync"}, std::pair{"addon", "nav_addon"},
                              std::pair{"settings", "nav_settings"}}) {
        col->addSpacing(2);
        col->addWidget(_nav_button(side, key, t(label)));
        col->addSpacing(2);
    }

    separator();
    caption("side_flow", 4);
    const std::pair<const char*, const char*> flow[] = {
        {"flow_1", "settings"}, {"flow_2", "settings"}, {"flow_3", "addon"},
        {"flow_4", "sync"},     {"flow_5", "sync"}};
    for (auto [key, page] : flow) {
        auto* b = new QPushButton(qs(t(key)), side);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::TabFocus);
        b->setFont(qfont(FONT_SM));
        b->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: none;"
                                 " padding: 2px 0px; text-align: left; }"
                                 "QPushButton:pressed { background-color: %3; color: %4; }")
                             .arg(C_PANEL2, C_MUTED, C_BTN, C_TEXT));
        // The page name is copied into a std::string so the lambda owns its target.
        std::string target = page;
        connect(b, &QPushButton::clicked, this, [this, target] { _show_page(target); });
        col->addWidget(b);
        _flow_btns.emplace_back(b);
    }
    // The last flow entry, flow_5, is kept as btn_flow_5.
    btn_flow_5 = _flow_btns.back();

    col->addStretch(1);
    col->addSpacing(8);
    lbl_side_hint = _wrapped(side, qs(t("side_hint")), C_MUTED, FONT_SM, wrap);
    col->addWidget(lbl_side_hint);
    return border;
}

QWidget* CompanionApp::_build_log_pane(QWidget* parent) {
    QFrame* inner = _bordered(parent, C_PANEL);
    QWidget* border = inner->parentWidget();
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(8, 4, 8, 4);
    col->setSpacing(0);
    col->addWidget(_label(inner, qs(t("log")), C_ACCENT, FONT_CARD_CAPTION), 0, Qt::AlignLeft);
    col->addSpacing(2);

    log = new QPlainTextEdit(inner);
    log->setObjectName("kx_log");
    log->setReadOnly(true);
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
    // Height = five line spacings, plus twice the document margin, plus 2×8 px padding, plus 2 px
    // of border. With a line spacing of 16 and a margin of 4: 80 + 8 + 16 + 2 = 106.
    log->setFixedHeight(text_h + doc_margin + 2 * 8 + 2);

    auto* bar = new QScrollBar(Qt::Vertical, inner);
    bar->setObjectName("kx_log_bar");
    QScrollBar* own = log->verticalScrollBar();
    auto mirror = [bar, own] {
        // The blocker stops the bar's valueChanged while mirroring, so copying the log's value
        // does not call setValue back on the log.
        const QSignalBlocker quiet(bar);
        bar->setRange(own->minimum(), own->maximum());
        bar->setPageStep(own->pageStep());
        bar->setSingleStep(own->singleStep());
        bar->setValue(own->value());
    };
    connect(own, &QScrollBar::rangeChanged, bar, mirror);
    connect(own, &QScrollBar::valueChanged, bar, mirror);
    // Dragging the separate bar scrolls the log; the log's valueChanged then mirrors the state
    // back under the blocker.
    connect(bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    // One initial sync, since rangeChanged may not fire before the log holds text.
    mirror();

    auto* box = new QHBoxLayout();
    box->setSpacing(0);
    box->addWidget(log, 1);
    box->addWidget(bar);
    col->addLayout(box);
    return border;
}

void CompanionApp::_build() {
    // All content hangs under one _root widget, so _rebuild_chrome can detach and replace it in
    // one step.
    _root = new QWidget(this);
    _paint_bg(_root, C_BG);
    layout()->addWidget(_root);
    auto* col = new QVBoxLayout(_root);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // 1. Header.
    col->addWidget(_build_header(_root));

    // 2. Body: sidebar and right column.
    auto* body = _frame(_root, C_BG);
    col->addWidget(body, 1);
    auto* body_row = new QHBoxLayout(body);
    body_row->setContentsMargins(8, 0, 8, 4);
    body_row->setSpacing(0);
    body_row->addWidget(_build_sidebar(body));
    body_row->addSpacing(8);

    auto* right = _frame(body, C_BG);
    body_row->addWidget(right, 1);
    auto* right_col = new QVBoxLayout(right);
    right_col->setContentsMargins(0, 0, 0, 0);
    right_col->setSpacing(0);

    _stack = _frame(right, C_BG);
    right_col->addWidget(_stack, 1);
    auto* grid = new QGridLayout(_stack);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    // All three pages share grid cell (0, 0) and overlap; _show_page decides which one is visible
    // and on top.
    for (const char* key : {"sync", "addon", "settings"}) {
        auto* page = _frame(_stack, C_BG);
        page->setObjectName(QString("page_%1").arg(key));
        grid->addWidget(page, 0, 0);
        _pages[key] = page;
    }
    _build_tab_sync(_pages["sync"]);
    _build_tab_addon(_pages["addon"]);
    _build_tab_settings(_pages["settings"]);
    _build_update_gate(_stack);

    right_col->addSpacing(4);
    right_col->addWidget(_build_log_pane(right), 0);

    // 3. Status bar.
    status = _label(_root, QString("Config: %1").arg(QString::fromStdString(path_text(_cfg_path))),
                    C_MUTED, FONT_SM, C_PANEL2);
    status->setObjectName("kx_status");
    status->setContentsMargins(14, 6, 14, 6);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addWidget(status);

    // 4.
    _show_page("sync");
}

void CompanionApp::_forget_widgets() {
    // Nulls the shell's pointers into the old content, so later calls find nothing instead of
    // widgets about to be deleted.
    _stack = nullptr;
    _step_canvas = nullptr;
    _update_gate = nullptr;
    _btn_client_update = nullptr;
    lbl_sync_hint = lbl_sync_daily = lbl_side_hint = lbl_addon_tip = nullptr;
    btn_flow_5 = nullptr;
    btn_watch = nullptr;
    log = nullptr;
    status = nullptr;
    lbl_status_dot = lbl_status_title = lbl_watch_status = nullptr;
    btn_now = btn_pull = btn_push = btn_force_push = nullptr;
    btn_update_addons = btn_inst_all = btn_refresh_addons = nullptr;
    password_entry = nullptr;
    btn_login = btn_bnet = btn_logout = btn_save = btn_quit = btn_reinstall_all = nullptr;
    guild_combo = lang_combo = nullptr;
}

QWidget* CompanionApp::_top_of_stack() const {
    if (!_stack) return nullptr;
    const auto kids = _stack->children();
    // children() reflects stacking order once raise() has been called, so the last widget that
    // isn't hidden is the one on top.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (w && !w->isHidden()) return w;
    }
    return nullptr;
}

void CompanionApp::_show_page(const std::string& key) {
    auto it = _pages.find(key);
    // An unknown key, or a page that is gone, changes nothing, not even _current_page.
    if (it == _pages.end() || !it->second) return;
    _current_page = key;
    // Only the page on top is shown, so keyboard focus never wanders into a
    // covered page; the gate keeps its place under a raised page.
    for (auto& [k, page] : _pages) {
        // The update gate isn't in _pages, so its visibility is left as it is.
        if (page) page->setVisible(k == key);
    }
    it->second->raise();
    for (auto& [k, btn] : _nav_btns) {
        if (btn) _paint_nav(btn, k == key);
    }
}

void CompanionApp::_rebuild_chrome() {
    // 1.
    if (_pulse_job) {
        // Stopped before the widgets go, so no pulse tick runs against a half-torn-down window.
        _pulse_job->stop();
        _pulse_job->deleteLater();
        _pulse_job = nullptr;
    }
    _tip_hide();

    // 2.
    const QString log_text = log ? log->toPlainText() : QString();
    const std::string page = _current_page;
    const bool watch_on = _watch_job.has_value();
    const Config addon_status = _addon_status;

    // 3. The old content may hold the widget whose signal brought us here
    // (the language box), so it is detached now and deleted later.
    if (_root) {
        // Hidden and unparented at once so it leaves the window now; the actual deletion waits for
        // the event loop.
        _root->hide();
        layout()->removeWidget(_root);
        _root->setParent(nullptr);
        _root->deleteLater();
    }
    _root = nullptr;
    _pages.clear();
    _nav_btns.clear();
    _flow_btns.clear();
    _action_btns.clear();
    _addon_rows.clear();
    _forget_widgets();

    // 4.
    _build();
    // 5.
    _refresh_tray_menu();
    // 6.
    try {
        // A failure here is swallowed so that the rest of the rebuild still runs.
        _restore_session_ui(_form_cfg());
    } catch (...) {
        // The rebuilt window keeps what its form variables hold.
    }
    // 7.
    _addon_status = addon_status;
    _paint_addon_rows();
    _show_page(page);
    _set_watch_ui(watch_on);
    _refresh_role_actions();
    // 8.
    if (!log_text.trimmed().isEmpty() && log) {
        log->setPlainText(log_text);
        log->moveCursor(QTextCursor::End);
        log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    }
    // 9.
    if (_client_blocked && _update_info) _enter_update_gate(*_update_info);
}

// ---- reporting -----------------------------------------------------------------

void CompanionApp::_append_log(const std::string& message) {
    // rstrip runs on the caller's thread; the append itself runs posted, and log is checked then
    // because a rebuild may have nulled it.
    post([this, line = rstrip(message)] {
        if (!log) return;
        // A separate cursor appends at the end without moving the user's cursor or selection in
        // the log.
        QTextCursor cursor(log->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(line + "\n");
        log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    });
}

void CompanionApp::_set_status(const std::string& message) {
    post([this, message] {
        if (status) status->setText(QString::fromStdString(message));
    });
}

void CompanionApp::_set_busy(bool busy) {
    // The flag is set at once, on the calling thread; only the widget changes wait for the posted
    // call.
    _busy = busy;
    post([this, busy] {
        const bool blocked = _client_blocked;
        for (auto& b : _action_btns) {
            // Action buttons are enabled only when the window is neither busy nor blocked.
            if (b) b->setEnabled(!(busy || blocked));
        }
        if (btn_watch) {
            // Watch button: blocked disables it, busy and not blocked leaves it as it was, and
            // neither enables it.
            if (blocked) {
                btn_watch->setEnabled(false);
            } else if (!busy) {
                btn_watch->setEnabled(true);
            }
        }
        // Addon rows are repainted only when work ends.
        if (!busy) _paint_addon_rows();
    });
}

void CompanionApp::closeEvent(QCloseEvent* event) {
    // The close is always ignored here; _on_close decides what happens next.
    event->ignore();
    _on_close();
}

}  // namespace kx::gui
