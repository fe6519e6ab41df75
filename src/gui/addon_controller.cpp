/*
 * Carries out the Addon page's actions on the window's job runner, keeping the last status check
 * in addon_status_. refresh_addon_status fetches rows on a worker and, in its done callback,
 * replaces the map, repaints the page and can chain into update_outdated. Install, update and
 * removal each check ctx_.may_start(), validate and save the settings, log, run the command with
 * runner reporting, and end by calling refresh_addon_status so the rows match the disk again.
 * start_update_names_ carries the outdated names from a start-up check to the notification sent
 * after the update.
 */
#include "gui/addon_controller.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/addons/install.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "gui/addon_page.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

// Same byte-wise upper-casing through unsigned char; "hub" becomes "HUB" in the log lines.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

AddonController::AddonController(WindowContext& ctx, FormConfig& form) : ctx_(ctx), form_(form) {}

void AddonController::paint_addon_rows() {
    // Rows are disabled while the runner is busy or ctx_.held_at_gate() holds; nothing happens if
    // the page is gone.
    if (ctx_.chrome.addon_page)
        ctx_.chrome.addon_page->paint(addon_status_, ctx_.runner.busy() || ctx_.held_at_gate());
}

void AddonController::refresh_addon_status(bool auto_update) {
    Settings settings = form_.form_settings();
    // Shared between work and done so done reads what the worker wrote.
    auto rows = std::make_shared<AddonStatusList>();
    ctx_.runner.run({.work =
                         [this, settings, rows] {
                             *rows = cmd_addon_status(settings, true, ctx_.runner.reporter());
                             return Result::ok;
                         },
                     .done =
                         [this, rows, auto_update](std::optional<Result> result) {
                             // A failed check or a missing result (an empty optional also compares
                             // unequal to Result::ok) keeps the previous map and painting.
                             if (result != Result::ok) return;
                             // Replaced wholesale so ids absent from this check do not linger.
                             addon_status_.clear();
                             std::vector<std::string> names;
                             for (const auto& row : *rows) {
                                 addon_status_[row.id] = row;
                                 if (row.update_available) names.push_back(addon_display_name(row.id, &row));
                             }
                             paint_addon_rows();
                             if (names.empty()) {
                                 ctx_.runner.log(t("addons_aligned"));
                                 return;
                             }
                             std::string joined;
                             for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
                             ctx_.runner.log(t("addons_outdated", {{"names", joined}}));
                             // start_update_names_ carries the joined names to the notification in
                             // update_outdated's done; update_outdated still returns early if
                             // may_start refuses.
                             if (auto_update) {
                                 start_update_names_ = joined;
                                 update_outdated();
                             }
                         },
                     .busy = false,
                     .on_error =
                         [this](const std::string& msg, Result) {
                             // The error is handed to runner.post before show_error writes it into
                             // the hub row.
                             ctx_.runner.post([this, msg] {
                                 if (ctx_.chrome.addon_page)
                                     ctx_.chrome.addon_page->show_error(t("addon_err", {{"msg", msg}}));
                             });
                         }});
}

ProgressFn AddonController::download_progress() {
    // The status bar follows each archive download; only whole percent
    // changes are posted.
    auto last = std::make_shared<int>(-1);
    // Each call owns its last-percent cell, starting at -1 so 0% is posted once; a zero total is
    // skipped, and percents clamp at 100, e.g. 3 of 7 bytes gives 42.
    return [this, last](std::uint64_t got, std::uint64_t total) {
        if (!total) return;
        const int pct = static_cast<int>(std::min<std::uint64_t>(100, got * 100 / total));
        if (pct == *last) return;
        *last = pct;
        ctx_.runner.status(t("download_progress", {{"pct", std::to_string(pct)}}));
    };
}

void AddonController::update_outdated() {
    if (!ctx_.may_start()) return;
    const Settings settings = form_.live_settings();
    if (settings.wow_path.empty() || settings.base_url.empty()) {
        ctx_.error_box(t("need_url_wow"));
        return;
    }
    // A failed save stops the update before anything is logged or run.
    if (!form_.save(settings)) return;
    ctx_.runner.log(t("update_addons"));
    const auto path = ctx_.cfg_path;
    ctx_.runner.run({.work =
                         [this, settings = settings, path]() mutable {
                             DownloadProgressScope progress(download_progress());
                             const Result result =
                                 cmd_update_addons(settings, "all", ctx_.runner.reporter(), path);
                             ctx_.runner.status(journal_outcome(t("hist_update"), exit_code(result)));
                             return result;
                         },
                     .done =
                         [this](std::optional<Result> result) {
                             // Notifies only on Result::ok with names from a start-up check; names
                             // are cleared on every outcome so a later manual update does not
                             // repeat them.
                             if (result == Result::ok && !start_update_names_.empty())
                                 ctx_.notify("addons", t("notify_addons", {{"names", start_update_names_}}));
                             start_update_names_.clear();
                             // Any returned result, success or failure, refreshes the rows; only
                             // an empty optional skips it.
                             if (result) refresh_addon_status();
                         }});
}

void AddonController::install(const std::string& target, bool reinstall) {
    if (!ctx_.may_start()) return;
    // Without reinstall, one target already installed and current is a no-op; "all" and reinstall
    // always proceed.
    if (!reinstall && target != "all") {
        auto it = addon_status_.find(target);
        if (it != addon_status_.end() && it->second.installed && !it->second.update_available) return;
    }
    const Settings settings = form_.live_settings();
    if (settings.wow_path.empty()) {
        ctx_.error_box(t("need_wow"));
        return;
    }
    if (settings.base_url.empty()) {
        ctx_.error_box(t("need_url"));
        return;
    }
    if (!form_.save(settings)) return;
    ctx_.runner.log(t(reinstall ? "reinstall_log" : "install_log", {{"target", upper(target)}}));
    const auto path = ctx_.cfg_path;
    ctx_.runner.run({.work =
                         [this, settings = settings, path, target]() mutable {
                             DownloadProgressScope progress(download_progress());
                             const Result result =
                                 cmd_install_addons(settings, target, ctx_.runner.reporter(), path);
                             ctx_.runner.status(journal_outcome(t("hist_install"), exit_code(result)));
                             return result;
                         },
                     .done =
                         [this](std::optional<Result> result) {
                             if (result) refresh_addon_status();
                         }});
}

void AddonController::remove_addon(const std::string& target) {
    if (!ctx_.may_start()) return;
    auto it = addon_status_.find(target);
    const AddonStatus* row = it == addon_status_.end() ? nullptr : &it->second;
    // Only an addon the last check shows installed can be removed, and only after the user
    // confirms.
    if (!row || !row->installed) return;
    if (!ctx_.message_box(BoxKind::AskYesNo,
                          t("addon_remove_confirm", {{"name", addon_display_name(target, row)}}))) {
        return;
    }
    // Unlike install, removal reads form_settings and needs only the game folder, not the base
    // URL.
    const Settings settings = form_.form_settings();
    if (settings.wow_path.empty()) {
        ctx_.error_box(t("need_wow"));
        return;
    }
    if (!form_.save(settings)) return;
    ctx_.runner.log(t("addon_remove_log", {{"target", upper(target)}}));
    ctx_.runner.run({.work =
                         [this, settings, target] {
                             const Result result =
                                 cmd_uninstall_addons(settings, target, ctx_.runner.reporter());
                             ctx_.runner.status(journal_outcome(t("hist_uninstall"), exit_code(result)));
                             return result;
                         },
                     .done =
                         [this](std::optional<Result> result) {
                             if (result) refresh_addon_status();
                         }});
}

}  // namespace kx::gui
