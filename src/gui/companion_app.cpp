// The window shell: construction, layout, page switching, rebuild after a
// language change, and the log, status and busy operations.
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/report.hpp"
#include "core/config/paths.hpp"
#include "core/flows/sync.hpp"
#include "core/flows/sync_lock.hpp"
#include "core/game/sv_backup.hpp"
#include "gui/addon_page.hpp"
#include "gui/companion_app.hpp"
#include "gui/history_view.hpp"
#include "gui/log_pane.hpp"
#include "gui/restore_dialog.hpp"
#include "gui/settings_page.hpp"
#include "gui/sidebar.hpp"
#include "gui/sync_page.hpp"
#include "gui/update_gate.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

const char* const APP_VERSION = KX_CLIENT_VERSION;

namespace {

// Trailing white space off a log line, Unicode spaces and line separators
// included (site messages may end in a no-break space).
QString rstrip(const std::string& text) {
    QString s = QString::fromStdString(text);
    auto blank = [](QChar c) { return c.isSpace() || (c.unicode() >= 0x1C && c.unicode() <= 0x1F); };
    qsizetype n = s.size();
    while (n > 0 && blank(s[n - 1])) --n;
    s.truncate(n);
    return s;
}

}  // namespace

CompanionApp::CompanionApp() : CompanionApp(Options{}) {}

CompanionApp::CompanionApp(Options opts) : QWidget(nullptr) { _construct(std::move(opts)); }

CompanionApp::~CompanionApp() {
    kit_->_tip_hide();
    // A window that goes away without ending the process (tests) lets its
    // workers finish first: they use its members until they end. Quitting
    // the program ends the process instead and never comes here.
    std::unique_lock lock(workers_mutex_);
    workers_done_.wait_for(lock, std::chrono::minutes(2), [this] { return workers_ == 0; });
    lock.unlock();
    // Children go first, while the members their handlers use still exist.
    const auto kids = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : kids) delete w;
}

void CompanionApp::_construct(Options opts) {
    opts_ = std::move(opts);
    if (!opts_.desktop) opts_.desktop = std::make_shared<Desktop>();
    if (!opts_.autostart) opts_.autostart = real_autostart();
    self_ = this;

    // Scale first: every length below goes through px.
    kit_ = std::make_unique<Kit>(this);
    kit_->_apply_ui_scale();

    // Title, sizes, background.
    setWindowTitle(QString("%1 %2").arg(APP_TITLE, APP_VERSION));
    setMinimumSize(kit_->px(780), kit_->px(620));
    resize(kit_->px(860), kit_->px(720));
    Kit::_paint_bg(this, C_BG);

    // Step states of both lanes, all idle.
    for (const char* k : PUSH_STEP_KEYS) _step_state["push"].emplace_back(k, "idle");
    for (const char* k : PULL_STEP_KEYS) _step_state["pull"].emplace_back(k, "idle");

    // The configuration file.
    _cfg_path = opts_.cfg_path.empty() ? gui_config_path() : opts_.cfg_path;
    _cfg_dir = _cfg_path.parent_path();

    // Language before any text is made.
    _peek_language();
    vars.user_info.set(t("not_connected"));
    vars.status_title.set(t("status_disconnected"));
    vars.status_detail.set(t("status_login_hint"));
    vars.watch_status.set(t("watch_off"));
    vars.watch_last.set(t("watch_last_none"));
    vars.step_caption.set(t("step_idle_hint"));

    // Look, content, form.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    Kit::_init_style();
    _build();
    _load_into_form();
    // No button starts with the keyboard focus (and its accent ring).
    setFocusPolicy(Qt::ClickFocus);
    setFocus();

    // Close request (closeEvent), icon, tray.
    _apply_window_icon();
    if (opts_.start_timers) post([this] { _setup_tray(); }, 200);

    // Watch at launch when asked for and logged in.
    _want_watch_on_launch =
        vars.start_watch_on_launch.get() && !QString::fromStdString(vars.api_token.get()).trimmed().isEmpty();
}

// ---- threads ---------------------------------------------------------------

void CompanionApp::post(std::function<void()> fn, int delay_ms) {
    // qApp lives for the whole process; the guard drops callables whose
    // window has gone. Queued events to one receiver run in posting order.
    QPointer<CompanionApp> guard = self_;
    auto run = [guard, fn = std::move(fn), delay_ms]() mutable {
        if (!guard) return;
        if (delay_ms <= 0) {
            fn();
        } else {
            QTimer::singleShot(delay_ms, guard.data(), std::move(fn));
        }
    };
    QMetaObject::invokeMethod(qApp, std::move(run), Qt::QueuedConnection);
}

void CompanionApp::_spawn(std::function<void()> work) {
    {
        std::lock_guard lock(workers_mutex_);
        ++workers_;
    }
    std::thread([this, work = std::move(work)] {
        work();
        std::lock_guard lock(workers_mutex_);
        --workers_;
        workers_done_.notify_all();
    }).detach();
}

void CompanionApp::_run_job(Job job) {
    if (job.busy) _set_busy(true);
    _spawn([this, job = std::move(job)] {
        int result = -1;
        // Data-changing work holds the per-user sync lock, so another
        // process's sync never interleaves with it.
        std::optional<SyncLock> lock;
        // The core's own error is shown as it stands; anything else is
        // marked as unexpected.
        std::string error, text;
        bool sync_busy = false;
        try {
            if (job.busy) lock.emplace();
            result = job.work();
        } catch (const CompanionError& e) {
            error = text = e.what();
            sync_busy = e.kind() == ErrorKind::sync_busy;
        } catch (const std::exception& e) {
            text = e.what();
            error = "ERROR: " + text;
        } catch (...) {
            text = "unknown failure";
            error = "ERROR: " + text;
        }
        lock.reset();
        if (sync_busy) {
            // Not a failure: one line, and the next action or tick tries again.
            _append_log(t("sync_busy"));
        } else if (!text.empty()) {
            if (job.on_error) {
                job.on_error(text);
            } else {
                _append_log(error);
                if (job.error_box) post([this, text] { _error_box(text); });
            }
        }
        // The busy state ends whatever happened, before the follow-up runs.
        if (job.busy) _set_busy(false);
        if (job.done) post([done = job.done, result] { done(result); });
    });
}

bool CompanionApp::_message_box(BoxKind kind, const std::string& text) {
    return opts_.desktop->message_box(this, kind, text);
}

// ---- layout ------------------------------------------------------------------

QWidget* CompanionApp::_build_header(QWidget* parent) {
    Kit& k = *kit_;
    auto* header = Kit::_frame(parent, C_BG);
    header->setFixedHeight(k.px(44));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(0);

    auto* brand = k._label(header, "KORVANE SYNC", C_ACCENT, FONT_LG_BOLD, C_BG);
    row->addWidget(brand, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    auto* pill = k._label(header, " RETAIL ", C_ON_ACCENT, FONT_CAPTION, C_ACCENT);
    pill->setContentsMargins(6, 2, 6, 2);
    row->addWidget(pill, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* version = k._label(header, QString("v%1").arg(APP_VERSION), C_MUTED, FONT_SM, C_BG);
    row->addWidget(version, 0, Qt::AlignVCenter);
    return header;
}

void CompanionApp::_build() {
    _root = new QWidget(this);
    Kit::_paint_bg(_root, C_BG);
    layout()->addWidget(_root);
    auto* col = new QVBoxLayout(_root);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Header.
    col->addWidget(_build_header(_root));

    // Body: sidebar and right column.
    auto* body = Kit::_frame(_root, C_BG);
    col->addWidget(body, 1);
    auto* body_row = new QHBoxLayout(body);
    body_row->setContentsMargins(8, 0, 8, 4);
    body_row->setSpacing(0);
    sidebar_ = new Sidebar(*kit_, vars, body);
    connect(sidebar_, &Sidebar::page_requested, this,
            [this](const QString& key) { _show_page(key.toStdString()); });
    connect(sidebar_, &Sidebar::watch_clicked, this, [this] { _toggle_watch(); });
    body_row->addWidget(sidebar_);
    body_row->addSpacing(8);

    auto* right = Kit::_frame(body, C_BG);
    body_row->addWidget(right, 1);
    auto* right_col = new QVBoxLayout(right);
    right_col->setContentsMargins(0, 0, 0, 0);
    right_col->setSpacing(0);

    _stack = Kit::_frame(right, C_BG);
    right_col->addWidget(_stack, 1);
    auto* grid = new QGridLayout(_stack);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    sync_page_ = new SyncPage(*kit_, vars, _step_state, _stack);
    connect(sync_page_, &SyncPage::action_requested, this,
            [this](const QString& action) { _run(action.toStdString()); });
    connect(sync_page_, &SyncPage::force_push_requested, this, [this] { _force_push(); });
    // The newest journal records, in a card under the lanes.
    history_view_ =
        new HistoryView(*kit_, kit_->_card(sync_page_, qobject_cast<QVBoxLayout*>(sync_page_->layout())));
    history_view_->parentWidget()->layout()->addWidget(history_view_);
    addon_page_ = new AddonPage(*kit_, vars, _stack);
    connect(addon_page_, &AddonPage::update_all_clicked, this, [this] { _update_outdated(); });
    connect(addon_page_, &AddonPage::install_all_clicked, this, [this] { _install("all"); });
    connect(addon_page_, &AddonPage::check_clicked, this, [this] { _refresh_addon_status(); });
    connect(addon_page_, &AddonPage::install_clicked, this,
            [this](const QString& key) { _install(key.toStdString()); });
    connect(addon_page_, &AddonPage::reinstall_clicked, this,
            [this](const QString& key) { _reinstall(key.toStdString()); });
    connect(addon_page_, &AddonPage::remove_clicked, this,
            [this](const QString& key) { _remove_addon(key.toStdString()); });
    settings_page_ = new SettingsPage(*kit_, vars, _stack);
    connect(settings_page_, &SettingsPage::login_clicked, this, [this] { _login(); });
    connect(settings_page_, &SettingsPage::bnet_clicked, this, [this] { _bnet_sync(); });
    connect(settings_page_, &SettingsPage::logout_clicked, this, [this] { _logout(); });
    connect(settings_page_, &SettingsPage::guild_selected, this, [this] { _on_guild_selected(); });
    connect(settings_page_, &SettingsPage::browse_clicked, this, [this] { _browse_wow(); });
    connect(settings_page_, &SettingsPage::language_selected, this, [this] { _on_language_selected(); });
    connect(settings_page_, &SettingsPage::save_clicked, this, [this] { _save(); });
    connect(settings_page_, &SettingsPage::quit_clicked, this, [this] { _quit_app(); });
    connect(settings_page_, &SettingsPage::open_backups_clicked, this, [this] {
        std::error_code ec;
        std::filesystem::create_directories(sv_backups_dir(), ec);
        opts_.desktop->open_folder(sv_backups_dir());
    });
    connect(settings_page_, &SettingsPage::restore_backup_clicked, this, [this] {
        if (_busy) return;
        RestoreDialog dialog(*kit_, _form_cfg(), {.desktop = opts_.desktop.get()}, this);
        connect(&dialog, &RestoreDialog::restored, this,
                [this](const QString& line) { _append_log(line.toStdString()); });
        dialog.exec();
    });
    connect(settings_page_, &SettingsPage::reinstall_all_clicked, this, [this] { _install("all", true); });
    settings_page_->set_found_game_folders(_found_game_folders);
    settings_page_->set_autostart(opts_.autostart->enabled());
    connect(settings_page_, &SettingsPage::autostart_toggled, this, [this](bool on) { _set_autostart(on); });
    settings_page_->set_notifications(_notify_on);
    connect(settings_page_, &SettingsPage::notifications_toggled, this,
            [this](bool on) { _set_notifications(on); });
    for (Page* page : {static_cast<Page*>(sync_page_), static_cast<Page*>(addon_page_),
                       static_cast<Page*>(settings_page_)}) {
        grid->addWidget(page, 0, 0);
        _pages[page->key()] = page;
    }
    // Belongs to the stack but stays out of its cell until the gate is
    // entered; entering adds it to cell (0, 0), shows and raises it.
    _update_gate = new UpdateGate(*kit_, vars, _stack);
    _update_gate->hide();
    connect(_update_gate, &UpdateGate::update_clicked, this, [this] { _apply_client_update_clicked(); });
    connect(_update_gate, &UpdateGate::quit_clicked, this, [this] { _quit_app(); });
    _collect_action_buttons();

    right_col->addSpacing(4);
    log_ = new LogPane(*kit_, right);
    right_col->addWidget(log_, 0);

    // Status bar.
    status = kit_->_label(_root, QString("Config: %1").arg(QString::fromStdString(path_text(_cfg_path))),
                          C_MUTED, FONT_SM, C_PANEL2);
    status->setObjectName("kx_status");
    status->setContentsMargins(14, 6, 14, 6);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addWidget(status);

    // Start on the Sync page.
    _show_page("sync");
}

void CompanionApp::_collect_action_buttons() {
    _action_btns.clear();
    for (auto& [key, frame] : _pages) {
        if (auto* page = qobject_cast<Page*>(frame.data())) {
            for (auto& b : page->action_buttons()) _action_btns.push_back(b);
        }
    }
}

QWidget* CompanionApp::_top_of_stack() const {
    if (!_stack) return nullptr;
    const auto kids = _stack->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (w && !w->isHidden()) return w;
    }
    return nullptr;
}

void CompanionApp::_show_page(const std::string& key) {
    auto it = _pages.find(key);
    if (it == _pages.end() || !it->second) return;
    _current_page = key;
    // Only the page on top is shown, so keyboard focus never wanders into a
    // covered page; the gate keeps its place under a raised page.
    for (auto& [k, page] : _pages) {
        if (page) page->setVisible(k == key);
    }
    it->second->raise();
    if (sidebar_) sidebar_->mark_page(key);
}

void CompanionApp::_rebuild_chrome() {
    // Stop the pulse and hide a tooltip of the old widgets.
    if (_pulse_job) {
        _pulse_job->stop();
        _pulse_job->deleteLater();
        _pulse_job = nullptr;
    }
    kit_->_tip_hide();

    // What the rebuild must keep.
    const QString log_text = log_ ? log_->text() : QString();
    const std::string page = _current_page;
    const bool watch_on = _watch_job.has_value();
    const auto addon_status = _addon_status;

    // The old content may hold the widget whose signal brought us here
    // (the language box), so it is detached now and deleted later.
    if (_root) {
        _root->hide();
        layout()->removeWidget(_root);
        _root->setParent(nullptr);
        _root->deleteLater();
    }
    _root = nullptr;
    _pages.clear();
    _action_btns.clear();

    // The new content, in the new language.
    _build();
    // The tray menu's texts too.
    _refresh_tray_menu();
    // The session's texts.
    try {
        _restore_session_ui(_form_cfg());
    } catch (...) {
        // The rebuilt window keeps what its form variables hold.
    }
    // Addon rows, page, watch and role buttons as they were.
    _addon_status = addon_status;
    _paint_addon_rows();
    _show_page(page);
    _set_watch_ui(watch_on);
    _refresh_role_actions();
    // The log.
    if (!log_text.trimmed().isEmpty() && log_) log_->set_text(log_text);
    // The update gate over it all when it was shown.
    if (_client_blocked && _update_info) _enter_update_gate(*_update_info);
}

// ---- reporting -----------------------------------------------------------------

void CompanionApp::_append_log(const std::string& message) {
    post([this, line = rstrip(message)] {
        if (log_) log_->append_line(line);
    });
}

void CompanionApp::_set_status(const std::string& message) {
    post([this, message] {
        if (status) status->setText(QString::fromStdString(message));
    });
}

void CompanionApp::_set_busy(bool busy) {
    _busy = busy;
    post([this, busy] {
        const bool blocked = _client_blocked;
        for (auto& b : _action_btns) {
            if (b) b->setEnabled(!(busy || blocked));
        }
        if (KxButton* watch = sidebar_ ? sidebar_->watch_button() : nullptr) {
            if (blocked) {
                watch->setEnabled(false);
            } else if (!busy) {
                watch->setEnabled(true);
            }
        }
        if (!busy) _paint_addon_rows();
        if (!busy && history_view_) history_view_->refresh();
        if (!busy && _tray) _tray->setToolTip(tray_tooltip_text());
    });
}

void CompanionApp::closeEvent(QCloseEvent* event) {
    event->ignore();
    _on_close();
}

}  // namespace kx::gui
