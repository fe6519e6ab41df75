// The update gate: an outdated client is held here until it is updated.
#include <QGridLayout>

#include "core/update/client_update.hpp"
#include "gui/companion_app.hpp"
#include "gui/update_gate.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

std::string info_text(const UpdateInfo& info, const char* key) {
    auto it = info.find(key);
    return it == info.end() ? std::string() : it->second;
}

}  // namespace

void CompanionApp::_boot_updates() {
    Config cfg = _live_cfg();
    auto start_normally = [this] {
        post([this] { _refresh_addon_status(true); });
        if (_want_watch_on_launch) post([this] { _start_watch(); });
    };
    if (text_of(field(cfg, "base_url")).empty()) {
        start_normally();
        return;
    }
    _append_log(t("client_update_check"));
    _spawn([this, cfg, start_normally] {
        std::optional<UpdateInfo> info;
        try {
            info = client_update_info(cfg, APP_VERSION, [this](const std::string& l) { _append_log(l); });
        } catch (const std::exception& e) {
            _append_log(t("client_update_fail", {{"err", e.what()}}));
        }
        if (info) {
            _append_log(
                t("client_update_found", {{"remote", info_text(*info, "version")}, {"local", APP_VERSION}}));
            post([this, i = *info] { _enter_update_gate(i, true); });
            return;
        }
        _append_log(t("client_update_current", {{"local", APP_VERSION}}));
        start_normally();
    });
}

void CompanionApp::_enter_update_gate(const UpdateInfo& info, bool auto_start) {
    // Block every action; watch stops.
    _client_blocked = true;
    _update_info = info;
    _want_watch_on_launch = false;
    if (_watch_job) _stop_watch();
    // The gate's text names both versions.
    std::string local = info_text(info, "local");
    if (local.empty()) local = APP_VERSION;
    std::string remote = info_text(info, "version");
    if (remote.empty()) remote = "?";
    vars.client_gate_body.set(t("client_gate_body", {{"local", local}, {"remote", remote}}));
    // Caption, status and a notification.
    vars.step_caption.set(t("client_update_found", {{"remote", remote}, {"local", local}}));
    _set_status(t("client_gate_blocked"));
    _notify("update", t("notify_update", {{"remote", remote}}));
    // The gate covers the pages.
    if (_update_gate && _stack) {
        if (auto* grid = qobject_cast<QGridLayout*>(_stack->layout())) {
            if (grid->indexOf(_update_gate) < 0) grid->addWidget(_update_gate, 0, 0);
        }
        _update_gate->show();
        _update_gate->raise();
    }
    // No job is running behind the gate.
    _set_busy(false);
    // Its button shows whether the update already started.
    if (_update_gate) _update_gate->set_updating(_update_started);
    // Start the update when asked to.
    if (auto_start && !_update_started) post([this] { _apply_client_update_clicked(); }, 400);
}

bool CompanionApp::_client_outdated() {
    if (!_client_blocked) return false;
    _append_log(t("client_gate_blocked"));
    if (_update_info) _enter_update_gate(*_update_info);
    return true;
}

void CompanionApp::_apply_client_update_clicked() {
    if (!_update_info || _update_started) return;
    _update_started = true;
    Config cfg = _live_cfg();
    if (_update_gate) _update_gate->set_updating(true);
    const UpdateInfo info = *_update_info;
    const std::string remote = info_text(info, "version");
    _append_log(t("client_update_found", {{"remote", remote}, {"local", APP_VERSION}}));
    _spawn([this, cfg, info, remote] {
        Result code = Result::failed;
        try {
            code = apply_client_update(cfg, info, [this](const std::string& l) { _append_log(l); });
        } catch (const std::exception& e) {
            _append_log(t("client_update_fail", {{"err", e.what()}}));
        }
        if (code == Result::ok) {
            post([this, remote] { _restart_after_client_update(remote); });
            return;
        }
        _update_started = false;
        if (code == Result::needs_user) {
            std::string url = info_text(info, "setup_url");
            if (url.empty()) url = info_text(info, "url");
            post([this, url, remote] {
                if (!url.empty()) opts_.desktop->open_url(url);
                _append_log(t("client_update_dev", {{"remote", remote}}));
            });
        }
        post([this, info] { _enter_update_gate(info); });
    });
}

void CompanionApp::_restart_after_client_update(const std::string& remote) {
    const std::string text = t("client_update_restart", {{"remote", remote}});
    _append_log(text);
    vars.step_caption.set(text);
    _set_status(text);
    post([this] { _quit_app(); }, 1500);
}

}  // namespace kx::gui
