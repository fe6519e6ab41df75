#include "core/net/downloads.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "i18n/i18n.hpp"

namespace kx {

// ---------------------------------------------------------------- progress

namespace {

// The innermost DownloadProgressScope of this thread. A plain pointer: the
// thread-exit destructors of thread-local objects are not reliable with
// every Windows C++ runtime (mingw-w64's frees their storage first).
thread_local const ProgressFn* t_progress = nullptr;

// A one-line bar on standard error, redrawn in place.
class TerminalBar {
public:
    explicit TerminalBar(std::string label) : label_(std::move(label)) {}
    void update(std::uint64_t got, std::uint64_t total) {
        int pct = total ? static_cast<int>(std::min<std::uint64_t>(100, got * 100 / total)) : -1;
        if (drawn_ && pct == last_pct_ && (total || got - last_bytes_ < (1u << 20))) return;
        last_pct_ = pct;
        last_bytes_ = got;
        drawn_ = true;
        char line[160];
        double mb = static_cast<double>(got) / (1024.0 * 1024.0);
        if (total) {
            int filled = pct * 30 / 100;
            std::string bar(static_cast<size_t>(filled), '#');
            bar.append(static_cast<size_t>(30 - filled), '-');
            std::snprintf(line, sizeof line, "\r%-28.28s [%s] %3d%% %.1f/%.1f MB", label_.c_str(),
                          bar.c_str(), pct, mb, static_cast<double>(total) / (1024.0 * 1024.0));
        } else {
            std::snprintf(line, sizeof line, "\r%-28.28s %.1f MB", label_.c_str(), mb);
        }
        std::fputs(line, stderr);
        std::fflush(stderr);
    }
    ~TerminalBar() {
        if (drawn_) {
            std::fputc('\n', stderr);
            std::fflush(stderr);
        }
    }

private:
    std::string label_;
    bool drawn_ = false;
    int last_pct_ = -2;
    std::uint64_t last_bytes_ = 0;
};

}  // namespace

DownloadProgressScope::DownloadProgressScope(ProgressFn fn) : fn_(std::move(fn)), prev_(t_progress) {
    t_progress = &fn_;
}

DownloadProgressScope::~DownloadProgressScope() { t_progress = prev_; }

namespace {

Response download(const std::string& url, const std::string& token, const Settings* settings, double timeout,
                  BodySink sink) {
    RequestOptions opts;
    opts.sink = std::move(sink);
    opts.settings = settings;
    opts.timeout = timeout;
    opts.max_body = ARCHIVE_BODY_LIMIT;
    // A stalled site is given up on within the head's deadline; a live one
    // gets as long as the announced size takes on a slow line.
    opts.deadline = ARCHIVE_HEAD_DEADLINE;
    opts.deadline_rate = ARCHIVE_MIN_RATE;
    opts.max_deadline = ARCHIVE_DEADLINE;
    std::unique_ptr<TerminalBar> bar;
    if (t_progress) {
        opts.progress = *t_progress;
    } else if (is_terminal(stderr)) {
        std::string label = url.substr(url.find_last_of('/') + 1);
        bar = std::make_unique<TerminalBar>(label);
        opts.progress = [b = bar.get()](std::uint64_t got, std::uint64_t total) { b->update(got, total); };
    }
    Response r = request("GET", url, token, opts);
    bar.reset();
    if (r.status != 200)
        throw CompanionError(
            i18n::t("net.download_failed", {{"status", "HTTP " + std::to_string(r.status)}, {"url", url}}));
    return r;
}

}  // namespace

std::string download_bytes(const std::string& url, const std::string& token, const Settings* settings,
                           double timeout) {
    Response r = download(url, token, settings, timeout, {});
    if (r.body.empty()) throw CompanionError(i18n::t("net.download_empty", {{"url", url}}));
    return std::move(r.body);
}

void download_to_file(const std::string& url, const std::string& token, const std::filesystem::path& dest,
                      const Settings* settings, double timeout) {
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    if (!out) throw CompanionError(i18n::t("net.download_write", {{"path", path_text(dest)}}));
    std::uint64_t size = 0;
    download(url, token, settings, timeout, [&](const char* data, std::size_t len) {
        out.write(data, static_cast<std::streamsize>(len));
        if (!out) throw CompanionError(i18n::t("net.download_write", {{"path", path_text(dest)}}));
        size += len;
    });
    out.close();
    if (!out) throw CompanionError(i18n::t("net.download_write", {{"path", path_text(dest)}}));
    if (size == 0) throw CompanionError(i18n::t("net.download_empty", {{"url", url}}));
}

// ---------------------------------------------------------------- the site's files

std::string download_token(const Settings& settings) {
    std::string t = session_token(settings);
    if (t.empty()) t = trim(settings.token);
    return t;
}

std::string base_without_slash(const Settings& settings) {
    std::string base = trim(settings.base_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

json parse_addon_manifest(std::string_view body) {
    for (int i = 0; i < 2 && starts_with(body, "\xEF\xBB\xBF"); ++i) body.remove_prefix(3);
    json doc;
    try {
        if (!is_valid_utf8(body)) throw std::runtime_error(i18n::t("net.not_utf8"));
        doc = json::parse(body);
    } catch (const std::exception& e) {
        throw CompanionError(i18n::t("net.manifest_invalid", {{"err", e.what()}}));
    }
    if (!doc.is_object()) throw CompanionError(i18n::t("net.manifest_not_object"));
    return doc;
}

json fetch_addon_manifest(const Settings& settings, const Reporter& report) {
    std::string base = base_without_slash(settings);
    if (base.empty()) throw CompanionError(i18n::t("net.manifest_no_site"));
    std::string token = download_token(settings);
    const Reporter tell = report.hiding(token);
    std::string last_err;
    for (const char* loc : {"/downloads/korvane-addons.json", "/downloads/marlet-addons.json"}) {
        std::string url = base + loc;
        try {
            RequestOptions opts;
            opts.settings = &settings;
            opts.report = &tell;
            Response r = request("GET", url, token, opts);
            if (r.status != 200) {
                last_err = i18n::t("net.manifest_http",
                                   {{"status", "HTTP " + std::to_string(r.status)}, {"url", url}});
                continue;
            }
            json doc = parse_addon_manifest(r.body);
            report.hiding(token).line(i18n::t("net.manifest_ok", {{"url", url}}));
            return doc;
        } catch (const std::exception& e) {
            last_err = e.what();
        }
    }
    throw CompanionError(i18n::t("net.manifest_failed", {{"err", last_err}}));
}

}  // namespace kx
