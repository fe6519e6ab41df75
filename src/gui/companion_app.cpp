// The window shell: construction, layout, page switching, rebuild after a
// language change, and the log, status and busy display.
#include "gui/companion_app.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/base/files.hpp"
#include "core/base/version.hpp"
#include "core/config/paths.hpp"
#include "core/update/install_layout.hpp"
#include "gui/account_controller.hpp"
#include "gui/addon_controller.hpp"
#include "gui/addon_page.hpp"
#include "gui/gate_controller.hpp"
#include "gui/log_pane.hpp"
#include "gui/settings_page.hpp"
#include "gui/sidebar.hpp"
#include "gui/sync_controller.hpp"
#include "gui/tray_controller.hpp"
#include "gui/update_gate.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

// Trailing white space off a log line, Unicode spaces and line separators
// included (site messages may end in a no-break space).
QString rstrip(const QString& text) {
    QString s = text;
    auto blank = [](QChar c) { return c.isSpace() || (c.unicode() >= 0x1C && c.unicode() <= 0x1F); };
    qsizetype n = s.size();
    while (n > 0 && blank(s[n - 1])) --n;
    s.truncate(n);
    return s;
}

}  // namespace

CompanionApp::CompanionApp() : CompanionApp(Options{}) {}

CompanionApp::CompanionApp(Options opts) : QWidget(nullptr) { construct(std::move(opts)); }

CompanionApp::~CompanionApp() {
    kit_->tip_hide();
    // A window that goes away without ending the process (tests) lets its
    // work finish first: it uses the controllers until it ends. Quitting
    // the program ends the process instead and never comes here.
    runner_.wait();
    // Children go first, while the controllers their handlers use still exist.
    const auto kids = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : kids) delete w;
}

const StepLanes& CompanionApp::step_state() const { return sync_->step_state(); }

void CompanionApp::construct(Options opts) {
    opts_ = std::move(opts);
    if (!opts_.desktop) opts_.desktop = std::make_shared<Desktop>();
    if (!opts_.autostart) opts_.autostart = real_autostart();

    // Scale first: every length below goes through px.
    kit_ = std::make_unique<Kit>(this);
    kit_->apply_ui_scale();

    setWindowTitle(QString("%1 %2").arg(APP_TITLE, client_version()));
    setMinimumSize(kit_->px(780), kit_->px(620));
    resize(kit_->px(860), kit_->px(720));
    Kit::paint_bg(this, C_BG);

    // The configuration file, and the controllers over it.
    const std::filesystem::path cfg_path = opts_.cfg_path.empty() ? gui_config_path() : opts_.cfg_path;
    ctx_.reset(new WindowContext{*this, *kit_, vars_, runner_, *opts_.desktop, chrome_, cfg_path,
                                 cfg_path.parent_path()});
    form_cfg_ = std::make_unique<FormConfig>(*ctx_);
    tray_ = std::make_unique<TrayController>(*ctx_);
    gate_ = std::make_unique<GateController>(*ctx_, *form_cfg_);
    account_ = std::make_unique<AccountController>(*ctx_, *form_cfg_, opts_.game_search, opts_.autostart);
    addons_ = std::make_unique<AddonController>(*ctx_, *form_cfg_);
    sync_ = std::make_unique<SyncController>(*ctx_, *form_cfg_);
    connect_controllers();

    // Language before any text is made.
    account_->peek_language();
    vars_.user_info.set(t("not_connected"));
    vars_.status_title.set(t("status_disconnected"));
    vars_.status_detail.set(t("status_login_hint"));
    vars_.watch_status.set(t("watch_off"));
    vars_.watch_last.set(t("watch_last_none"));
    vars_.step_caption.set(t("step_idle_hint"));

    // Look, content, form.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    Kit::init_style();
    if (!opts_.build_on_show) build();
    account_->load_into_form();
    post([this] { account_->refresh_role_actions(); });
    // Watch follows the start-up checks when kept on and a session exists.
    const bool session = has_session(vars_.settings.get());
    gate_->set_want_watch_on_launch(vars_.settings.get().start_watch_on_launch && session);
    // Without a session a tray start has nothing to sync: the version check
    // (and the network library it loads) waits until the window is shown.
    if (opts_.start_timers) {
        if (opts_.build_on_show && !session) {
            checks_on_show_ = true;
        } else {
            post([this] { gate_->boot_updates(); }, 250);
        }
    }
    // No button starts with the keyboard focus (and its accent ring).
    setFocusPolicy(Qt::ClickFocus);
    setFocus();

    // Close request (closeEvent), icon, tray.
    tray_->apply_window_icon();
    if (opts_.start_timers) {
        post(
            [this] {
                tray_->setup_tray();
                install_layout::announce_window_up();
                tell_went_back();
            },
            200);
    }
}

void CompanionApp::tell_went_back() {
    const auto root = install_layout::install_root_of(program_dir());
    if (!root) return;
    const auto notice = install_layout::take_went_back_notice(*root);
    if (!notice) return;
    const std::string text =
        t("update.went_back", {{"failed", notice->failed}, {"version", notice->restored}});
    append_log(text);
    set_status(text);
    tray_->notify("went_back", text);
}

void CompanionApp::connect_controllers() {
    // What several controllers need goes through the context to the one
    // that holds it.
    ctx_->hooks = WindowHooks{
        .may_act = [this] { return !gate_->client_outdated(); },
        .held_at_gate = [this] { return gate_->blocked(); },
        .notify = [this](const std::string& kind, const std::string& text,
                         const std::string& page) { tray_->notify(kind, text, page); },
        .session_expired = [this] { account_->end_expired_session(); },
    };
    ctx_->route_runner();

    // Reports from any thread are always queued, so they keep their order
    // with the runner's posted callables.
    connect(
        &runner_, &JobRunner::log_line, this,
        [this](const QString& line) {
            if (chrome_.log) {
                chrome_.log->append_line(rstrip(line));
            } else if (!built()) {
                early_log_.append(rstrip(line));
                if (early_log_.size() > LOG_MAX_LINES) early_log_.removeFirst();
            }
        },
        Qt::QueuedConnection);
    connect(
        &runner_, &JobRunner::status_changed, this,
        [this](const QString& text) {
            if (chrome_.status) {
                chrome_.status->setText(text);
            } else if (!built()) {
                early_status_ = text;
            }
        },
        Qt::QueuedConnection);
    connect(
        &runner_, &JobRunner::step_reported, sync_.get(),
        [this](Lane lane, const QString& key, StepState state, const QString& detail) {
            sync_->apply_step(lane, key.toStdString(), state, detail.toStdString());
        },
        Qt::QueuedConnection);
    connect(
        &runner_, &JobRunner::busy_changed, this, [this](bool busy) { apply_busy(busy); },
        Qt::QueuedConnection);
    // A failed job (a login, a connection, a sync) offers the checks that tell why.
    connect(&runner_, &JobRunner::error_raised, this, [this](const QString& text) {
        if (ctx_->message_box(BoxKind::ErrorDiagnose, text.toStdString())) account_->diagnose();
    });

    connect(tray_.get(), &TrayController::show_requested, this, [this] { bring_to_front(); });
    connect(tray_.get(), &TrayController::quit_requested, this, [this] { quit_app(); });
    connect(tray_.get(), &TrayController::notification_clicked, this, [this](const QString& page) {
        bring_to_front();
        if (!page.isEmpty()) chrome_.show_page(page.toStdString());
    });

    connect(gate_.get(), &GateController::start_normally, this, [this](bool with_watch) {
        addons_->refresh_addon_status(true);
        if (with_watch) sync_->start_watch();
    });
    connect(gate_.get(), &GateController::entering, this, [this] {
        if (sync_->watch_on()) sync_->stop_watch();
        apply_busy(runner_.busy());
    });
    connect(gate_.get(), &GateController::quit_requested, this, [this] { quit_app(); });

    connect(account_.get(), &AccountController::language_changed, this, [this] { rebuild_chrome(); });
    connect(account_.get(), &AccountController::role_changed, this, [this] { sync_->draw_steps(); });
    connect(account_.get(), &AccountController::logout_starting, this, [this] { sync_->stop_watch(); });
    connect(account_.get(), &AccountController::session_ending, this, [this] { sync_->stop_watch(true); });
    connect(account_.get(), &AccountController::logged_in, this, [this] {
        // Watch uses the new session.
        if (vars_.settings.get().start_watch_on_launch || sync_->watch_on())
            post([this] { sync_->restart_watch(); }, 300);
    });
}

// ---- layout ------------------------------------------------------------------

QWidget* CompanionApp::build_header(QWidget* parent) {
    Kit& k = *kit_;
    auto* header = Kit::make_frame(parent, C_BG);
    header->setFixedHeight(k.px(44));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(0);

    auto* brand = k.make_label(header, "KORVANE SYNC", C_ACCENT, FONT_LG_BOLD, C_BG);
    row->addWidget(brand, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    auto* pill = k.make_label(header, " RETAIL ", C_ON_ACCENT, FONT_CAPTION, C_ACCENT);
    pill->setContentsMargins(6, 2, 6, 2);
    row->addWidget(pill, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* version = k.make_label(header, QString("v%1").arg(client_version()), C_MUTED, FONT_SM, C_BG);
    row->addWidget(version, 0, Qt::AlignVCenter);
    return header;
}

void CompanionApp::build() {
    Chrome& c = chrome_;
    c.root = new QWidget(this);
    Kit::paint_bg(c.root, C_BG);
    layout()->addWidget(c.root);
    auto* col = new QVBoxLayout(c.root);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    col->addWidget(build_header(c.root));

    // Body: sidebar and right column.
    auto* body = Kit::make_frame(c.root, C_BG);
    col->addWidget(body, 1);
    auto* body_row = new QHBoxLayout(body);
    body_row->setContentsMargins(8, 0, 8, 4);
    body_row->setSpacing(0);
    c.sidebar = new Sidebar(*kit_, vars_, body);
    connect(c.sidebar, &Sidebar::page_requested, this,
            [this](const QString& key) { chrome_.show_page(key.toStdString()); });
    connect(c.sidebar, &Sidebar::watch_clicked, sync_.get(), [this] { sync_->toggle_watch(); });
    body_row->addWidget(c.sidebar);
    body_row->addSpacing(8);

    auto* right = Kit::make_frame(body, C_BG);
    body_row->addWidget(right, 1);
    auto* right_col = new QVBoxLayout(right);
    right_col->setContentsMargins(0, 0, 0, 0);
    right_col->setSpacing(0);

    c.stack = Kit::make_frame(right, C_BG);
    right_col->addWidget(c.stack, 1);
    auto* grid = new QGridLayout(c.stack);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);

    SyncController* sync = sync_.get();
    c.sync_page = new SyncPage(*kit_, vars_, sync->step_state(), c.stack);
    connect(c.sync_page, &SyncPage::action_requested, sync,
            [sync](const QString& action) { sync->run(action.toStdString()); });
    connect(c.sync_page, &SyncPage::force_push_requested, sync, [sync] { sync->force_push(); });
    sync->add_history_view();

    AddonController* addons = addons_.get();
    c.addon_page = new AddonPage(*kit_, vars_, c.stack);
    connect(c.addon_page, &AddonPage::update_all_clicked, addons, [addons] { addons->update_outdated(); });
    connect(c.addon_page, &AddonPage::install_all_clicked, addons, [addons] { addons->install("all"); });
    connect(c.addon_page, &AddonPage::check_clicked, addons, [addons] { addons->refresh_addon_status(); });
    connect(c.addon_page, &AddonPage::install_clicked, addons,
            [addons](const QString& key) { addons->install(key.toStdString()); });
    connect(c.addon_page, &AddonPage::reinstall_clicked, addons,
            [addons](const QString& key) { addons->install(key.toStdString(), true); });
    connect(c.addon_page, &AddonPage::remove_clicked, addons,
            [addons](const QString& key) { addons->remove_addon(key.toStdString()); });

    AccountController* account = account_.get();
    c.settings_page = new SettingsPage(*kit_, vars_, c.stack);
    SettingsPage* settings = c.settings_page;
    connect(settings, &SettingsPage::login_clicked, account, [account] { account->login(); });
    connect(settings, &SettingsPage::bnet_clicked, account, [account] { account->bnet_sync(); });
    connect(settings, &SettingsPage::logout_clicked, account, [account] { account->logout(); });
    connect(settings, &SettingsPage::guild_selected, account, [account] { account->on_guild_selected(); });
    connect(settings, &SettingsPage::browse_clicked, account, [account] { account->browse_wow(); });
    connect(settings, &SettingsPage::language_selected, account,
            [account] { account->on_language_selected(); });
    connect(settings, &SettingsPage::save_clicked, account, [account] { account->save(); });
    connect(settings, &SettingsPage::quit_clicked, this, [this] { quit_app(); });
    connect(settings, &SettingsPage::open_backups_clicked, account, [account] { account->open_backups(); });
    connect(settings, &SettingsPage::restore_backup_clicked, account,
            [account] { account->restore_backup(); });
    connect(settings, &SettingsPage::diagnose_clicked, account, [account] { account->diagnose(); });
    connect(settings, &SettingsPage::reinstall_all_clicked, addons,
            [addons] { addons->install("all", true); });
    connect(settings, &SettingsPage::autostart_toggled, account,
            [account](bool on) { account->set_autostart(on); });
    connect(settings, &SettingsPage::notifications_toggled, account,
            [account](bool on) { account->set_notifications(on); });
    account->fill_settings_page();

    for (Page* page : {static_cast<Page*>(c.sync_page), static_cast<Page*>(c.addon_page),
                       static_cast<Page*>(c.settings_page)}) {
        grid->addWidget(page, 0, 0);
        c.pages[page->key()] = page;
    }
    // Belongs to the stack but stays out of its cell until the gate is
    // entered; entering adds it to cell (0, 0), shows and raises it.
    c.update_gate = new UpdateGate(*kit_, vars_, c.stack);
    c.update_gate->hide();
    GateController* gate = gate_.get();
    connect(c.update_gate, &UpdateGate::update_clicked, gate,
            [gate] { gate->apply_client_update_clicked(); });
    connect(c.update_gate, &UpdateGate::quit_clicked, this, [this] { quit_app(); });
    collect_action_buttons();

    right_col->addSpacing(4);
    c.log = new LogPane(*kit_, right);
    right_col->addWidget(c.log, 0);

    // Status bar.
    c.status =
        kit_->make_label(c.root, QString("Config: %1").arg(QString::fromStdString(path_text(ctx_->cfg_path))),
                         C_MUTED, FONT_SM, C_PANEL2);
    c.status->setObjectName("kx_status");
    c.status->setContentsMargins(14, 6, 14, 6);
    c.status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addWidget(c.status);

    c.show_page("sync");
}

void CompanionApp::build_content() {
    if (built()) return;
    const std::string page = chrome_.current_page;
    build();
    if (!early_log_.isEmpty()) chrome_.log->set_text(early_log_.join('\n') + '\n');
    if (!early_status_.isEmpty()) chrome_.status->setText(early_status_);
    early_log_.clear();
    early_status_.clear();
    try {
        account_->restore_session_ui(form_cfg_->form_settings());
    } catch (...) {
        // The content keeps what the form variables hold.
    }
    addons_->paint_addon_rows();
    chrome_.show_page(page);
    sync_->set_watch_ui(sync_->watch_on());
    account_->refresh_role_actions();
    gate_->place_gate();
    apply_busy(runner_.busy());
    if (checks_on_show_) {
        checks_on_show_ = false;
        post([this] { gate_->boot_updates(); });
    }
}

void CompanionApp::setVisible(bool visible) {
    // Built before it shows, so the first frame has its content.
    if (visible) build_content();
    QWidget::setVisible(visible);
}

void CompanionApp::collect_action_buttons() {
    chrome_.action_btns.clear();
    for (auto& [key, page] : chrome_.pages) {
        if (page) {
            for (auto& b : page->action_buttons()) chrome_.action_btns.push_back(b);
        }
    }
}

void CompanionApp::rebuild_chrome() {
    // Content not built yet is built in the current language when shown.
    if (!built()) {
        tray_->refresh_tray_menu();
        return;
    }
    // Stop the animation and any tooltip.
    sync_->stop_pulse();
    kit_->tip_hide();

    // What the new content shows again.
    const QString log_text = chrome_.log ? chrome_.log->text() : QString();
    const std::string page = chrome_.current_page;
    const bool watch_on = sync_->watch_on();
    const auto addon_status = addons_->addon_status();

    // The old content may hold the widget whose signal brought us here
    // (the language box), so it is detached now and deleted later.
    if (chrome_.root) {
        chrome_.root->hide();
        layout()->removeWidget(chrome_.root);
        chrome_.root->setParent(nullptr);
        chrome_.root->deleteLater();
    }
    chrome_.root = nullptr;
    chrome_.pages.clear();
    chrome_.action_btns.clear();

    build();
    tray_->refresh_tray_menu();
    try {
        account_->restore_session_ui(form_cfg_->form_settings());
    } catch (...) {
        // The rebuilt window keeps what its form variables hold.
    }
    addons_->set_addon_status(addon_status);
    addons_->paint_addon_rows();
    chrome_.show_page(page);
    sync_->set_watch_ui(watch_on);
    account_->refresh_role_actions();
    if (!log_text.trimmed().isEmpty() && chrome_.log) chrome_.log->set_text(log_text);
    if (gate_->blocked() && gate_->update_info()) gate_->enter_update_gate(*gate_->update_info());
}

// ---- busy, tray and lifecycle -------------------------------------------------------

void CompanionApp::apply_busy(bool busy) {
    const bool blocked = gate_->blocked();
    for (auto& b : chrome_.action_btns) {
        if (b) b->setEnabled(!(busy || blocked));
    }
    // Watch can be stopped during a run, never used at the gate.
    if (KxButton* watch = chrome_.sidebar ? chrome_.sidebar->watch_button() : nullptr) {
        if (blocked) {
            watch->setEnabled(false);
        } else if (!busy) {
            watch->setEnabled(true);
        }
    }
    if (!busy) {
        addons_->paint_addon_rows();
        sync_->refresh_history();
        tray_->refresh_tooltip();
    }
}

void CompanionApp::bring_to_front() {
    showNormal();
    showMaximized();
    raise();
    activateWindow();
}

void CompanionApp::hide_to_tray() {
    hide();
    append_log(t("minimized_hint"));
    set_status(t("minimized_hint"));
}

void CompanionApp::closeEvent(QCloseEvent* event) {
    event->ignore();
    // Without a tray icon a hidden window could never be shown again: it
    // goes to the taskbar instead, watch still running.
    if (!tray_->has_tray()) {
        showMinimized();
        return;
    }
    hide_to_tray();
}

std::string CompanionApp::state_report() const {
    const qsizetype log_lines = chrome_.log ? chrome_.log->line_count() : early_log_.size();
    return QString(
               "korvane-state log_lines=%1 built=%2 busy=%3 watch=%4 cycles=%5 next_tick_ms=%6 pulse=%7"
               " objects=%8 widgets=%9")
        .arg(log_lines)
        .arg(built() ? 1 : 0)
        .arg(runner_.busy() ? 1 : 0)
        .arg(sync_->watch_on() ? 1 : 0)
        .arg(sync_->cycles_started())
        .arg(sync_->next_tick_ms())
        .arg(sync_->pulsing() ? 1 : 0)
        .arg(findChildren<QObject*>().size())
        .arg(QApplication::allWidgets().size())
        .toStdString();
}

void CompanionApp::quit_app() {
    kit_->tip_hide();
    sync_->stop_watch();
    tray_->stop_tray();
    hide();
    Kit::remove_style_files();
    // Work is not waited for: the process ends here. Every write it may be
    // in the middle of is atomic, so the files keep the old or the new state.
    opts_.desktop->exit_process(0);
}

}  // namespace kx::gui
