// What the Addon page's rows and header buttons do.
#include "core/addons/install.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "gui/addon_page.hpp"
#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

// Upper-cases byte by byte, casting through unsigned char so bytes above 127 never reach
// std::toupper as negative values; it only feeds log lines, so "hub" is logged as "HUB".
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Repaints from the last status map, with every row button disabled while _busy or _client_blocked
// is set; does nothing once the page widget is gone.
void CompanionApp::_paint_addon_rows() {
    if (addon_page_) addon_page_->paint(_addon_status, _busy || _client_blocked);
}

// The check runs through _run_job: work fills a shared list, and done copies it into
// _addon_status, so the map is replaced only when work returns 0.
void CompanionApp::_refresh_addon_status(bool auto_update) {
    Config cfg = _form_cfg();
    // Shared so the separate work and done lambdas see the same list the worker wrote.
    auto rows = std::make_shared<AddonStatusList>();
    _run_job({.work =
                  [this, cfg, rows] {
                      *rows = cmd_addon_status(cfg, true, [this](const std::string& l) { _append_log(l); });
                      return 0;
                  },
              .done =
                  [this, rows, auto_update](int code) {
                      if (code != 0) return;
                      // Cleared before refilling so an id missing from this check keeps no stale
                      // entry.
                      _addon_status.clear();
                      std::vector<std::string> names;
                      for (const auto& row : *rows) {
                          _addon_status[row.id] = row;
                          if (row.update_available) names.push_back(addon_display_name(row.id, &row));
                      }
                      _paint_addon_rows();
                      if (names.empty()) {
                          _append_log(t("addons_aligned"));
                          return;
                      }
                      std::string joined;
                      // Comma-joined with no leading separator: names A and B give "A, B".
                      for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
                      _append_log(t("addons_outdated", {{"names", joined}}));
                      // The joined names are kept for the notification sent after the update
                      // finishes; _update_outdated still returns early when the client is outdated
                      // or a job is busy.
                      if (auto_update) {
                          _start_update_names = joined;
                          _update_outdated();
                      }
                  },
              .busy = false,
              .on_error =
                  [this](const std::string& msg) {
                      // The error reaches the page through post, and show_error writes it into the
                      // hub row.
                      post([this, msg] {
                          if (addon_page_) addon_page_->show_error(t("addon_err", {{"msg", msg}}));
                      });
                  }});
}

// Each call makes its own last-percent cell, starting at -1 so the first 0% is still posted.
ProgressFn CompanionApp::_download_progress() {
    // The status bar follows each archive download; only whole percent
    // changes are posted.
    auto last = std::make_shared<int>(-1);
    return [this, last](std::uint64_t got, std::uint64_t total) {
        // A total of zero gives nothing to divide by, so nothing is posted.
        if (!total) return;
        // Clamped at 100 when got exceeds total; 3 of 7 bytes gives 300 / 7 = 42 percent.
        const int pct = static_cast<int>(std::min<std::uint64_t>(100, got * 100 / total));
        if (pct == *last) return;
        *last = pct;
        _set_status(t("download_progress", {{"pct", std::to_string(pct)}}));
    };
}

void CompanionApp::_update_outdated() {
    if (_client_outdated() || _busy) return;
    Config cfg = _live_cfg();
    // Both the game folder and the base URL are required before anything is saved or started.
    if (text_of(field(cfg, "wow_path")).empty() || text_of(field(cfg, "base_url")).empty()) {
        _error_box(t("need_url_wow"));
        return;
    }
    // A failed save returns before _set_busy, so the page is not left busy.
    if (!_save_cfg(cfg)) return;
    _set_busy(true);
    _append_log(t("update_addons"));
    const auto path = _cfg_path;
    _run_job({.work =
                  [this, cfg, path]() mutable {
                      DownloadProgressScope progress(_download_progress());
                      const int code = exit_code(cmd_update_addons(
                          cfg, "all", [this](const std::string& l) { _append_log(l); }, path));
                      _set_status(t("update_done", {{"code", std::to_string(code)}}));
                      return code;
                  },
              .done =
                  [this](int code) {
                      // Notifies only on success after a start-up check supplied names; the names
                      // are cleared on every outcome so a later manual update does not repeat
                      // them.
                      if (code == 0 && !_start_update_names.empty())
                          _notify("addons", t("notify_addons", {{"names", _start_update_names}}));
                      _start_update_names.clear();
                      if (code >= 0) _refresh_addon_status();
                  }});
}

void CompanionApp::_install(const std::string& target, bool reinstall) {
    if (_client_outdated() || _busy) return;
    // Without reinstall, a single target already installed and current is a no-op; "all" and
    // reinstall always go on.
    if (!reinstall && target != "all") {
        auto it = _addon_status.find(target);
        if (it != _addon_status.end() && it->second.installed && !it->second.update_available) return;
    }
    Config cfg = _live_cfg();
    if (text_of(field(cfg, "wow_path")).empty()) {
        _error_box(t("need_wow"));
        return;
    }
    if (text_of(field(cfg, "base_url")).empty()) {
        _error_box(t("need_url"));
        return;
    }
    if (!_save_cfg(cfg)) return;
    _set_busy(true);
    _append_log(t(reinstall ? "reinstall_log" : "install_log", {{"target", upper(target)}}));
    const auto path = _cfg_path;
    _run_job({.work =
                  [this, cfg, path, target]() mutable {
                      DownloadProgressScope progress(_download_progress());
                      const int code = exit_code(cmd_install_addons(
                          cfg, target, [this](const std::string& l) { _append_log(l); }, path));
                      _set_status(t("install_done", {{"code", std::to_string(code)}}));
                      return code;
                  },
              .done =
                  [this](int code) {
                      if (code >= 0) _refresh_addon_status();
                  }});
}

void CompanionApp::_reinstall(const std::string& target) { _install(target, true); }

void CompanionApp::_remove_addon(const std::string& target) {
    if (_client_outdated() || _busy) return;
    auto it = _addon_status.find(target);
    const AddonStatus* row = it == _addon_status.end() ? nullptr : &it->second;
    // Only an addon the last check found installed can be removed, and the user confirms before
    // the settings are read.
    if (!row || !row->installed) return;
    if (!_message_box(BoxKind::AskYesNo,
                      t("addon_remove_confirm", {{"name", addon_display_name(target, row)}}))) {
        return;
    }
    Config cfg = _form_cfg();
    if (text_of(field(cfg, "wow_path")).empty()) {
        _error_box(t("need_wow"));
        return;
    }
    if (!_save_cfg(cfg)) return;
    _set_busy(true);
    _append_log(t("addon_remove_log", {{"target", upper(target)}}));
    _run_job({.work =
                  [this, cfg, target] {
                      const int code = exit_code(
                          cmd_uninstall_addon(cfg, target, [this](const std::string& l) { _append_log(l); }));
                      _set_status(t("addon_remove_done", {{"code", std::to_string(code)}}));
                      return code;
                  },
              .done =
                  [this](int code) {
                      if (code >= 0) _refresh_addon_status();
                  }});
}

}  // namespace kx::gui
