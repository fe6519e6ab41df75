#include "gui/gate_controller.hpp"

#include <QGridLayout>

#include "core/base/version.hpp"
#include "core/config/config.hpp"
#include "gui/app_info.hpp"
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

GateController::GateController(WindowContext& ctx, FormConfig& form) : ctx_(ctx), form_(form) {}

void GateController::boot_updates() {
    const Settings settings = form_.live_settings();
    auto start_normally_later = [this] {
        ctx_.runner.post([this] { emit start_normally(want_watch_on_launch_); });
    };
    if (settings.base_url.empty()) {
        start_normally_later();
        return;
    }
    ctx_.runner.log(t("client_update_check"));
    ctx_.runner.spawn([this, settings, start_normally_later] {
        std::optional<UpdateInfo> info;
        try {
            info = client_update_info(settings, client_version(), ctx_.runner.reporter());
        } catch (const std::exception& e) {
            ctx_.runner.log(t("client_update_fail", {{"err", e.what()}}));
        }
        if (info) {
            ctx_.runner.log(t("client_update_found",
                              {{"remote", info_text(*info, "version")}, {"local", client_version()}}));
            ctx_.runner.post([this, i = *info] { enter_update_gate(i, true); });
            return;
        }
        ctx_.runner.log(t("client_update_current", {{"local", client_version()}}));
        start_normally_later();
    });
}

void GateController::enter_update_gate(const UpdateInfo& info, bool auto_start) {
    blocked_ = true;
    update_info_ = info;
    want_watch_on_launch_ = false;
    emit entering();
    // The gate's text, with this client's version when the check did not say.
    std::string local = info_text(info, "local");
    if (local.empty()) local = client_version();
    std::string remote = info_text(info, "version");
    if (remote.empty()) remote = "?";
    ctx_.vars.client_gate_body.set(t("client_gate_body", {{"local", local}, {"remote", remote}}));
    ctx_.vars.step_caption.set(t("client_update_found", {{"remote", remote}, {"local", local}}));
    ctx_.runner.status(t("client_gate_blocked"));
    ctx_.notify("update", t("notify_update", {{"remote", remote}}));
    place_gate();
    if (auto_start && !update_started_) ctx_.runner.post([this] { apply_client_update_clicked(); }, 400);
}

void GateController::place_gate() {
    // The gate takes the stack's cell above every page.
    Chrome& chrome = ctx_.chrome;
    if (!blocked_ || !chrome.update_gate || !chrome.stack) return;
    if (auto* grid = qobject_cast<QGridLayout*>(chrome.stack->layout())) {
        if (grid->indexOf(chrome.update_gate) < 0) grid->addWidget(chrome.update_gate, 0, 0);
    }
    chrome.update_gate->show();
    chrome.update_gate->raise();
    chrome.update_gate->set_updating(update_started_);
}

bool GateController::client_outdated() {
    if (!blocked_) return false;
    ctx_.runner.log(t("client_gate_blocked"));
    if (update_info_) enter_update_gate(*update_info_);
    return true;
}

void GateController::apply_client_update_clicked() {
    if (!update_info_ || update_started_) return;
    update_started_ = true;
    const Settings settings = form_.live_settings();
    if (ctx_.chrome.update_gate) ctx_.chrome.update_gate->set_updating(true);
    const UpdateInfo info = *update_info_;
    const std::string remote = info_text(info, "version");
    ctx_.runner.log(t("client_update_found", {{"remote", remote}, {"local", client_version()}}));
    ctx_.runner.spawn([this, settings, info, remote] {
        Result code = Result::failed;
        try {
            code = apply_client_update(settings, info, ctx_.runner.reporter());
        } catch (const std::exception& e) {
            ctx_.runner.log(t("client_update_fail", {{"err", e.what()}}));
        }
        if (code == Result::ok) {
            ctx_.runner.post([this, remote] { restart_after_client_update(remote); });
            return;
        }
        update_started_ = false;
        if (code == Result::needs_user) {
            std::string url = info_text(info, "setup_url");
            if (url.empty()) url = info_text(info, "url");
            ctx_.runner.post([this, url, remote] {
                if (!url.empty()) ctx_.desktop.open_url(url);
                ctx_.runner.log(t("client_update_dev", {{"remote", remote}}));
            });
        }
        ctx_.runner.post([this, info] { enter_update_gate(info); });
    });
}

void GateController::restart_after_client_update(const std::string& remote) {
    const std::string text = t("client_update_restart", {{"remote", remote}});
    ctx_.runner.log(text);
    ctx_.vars.step_caption.set(text);
    ctx_.runner.status(text);
    ctx_.runner.post([this] { emit quit_requested(); }, 1500);
}

}  // namespace kx::gui
