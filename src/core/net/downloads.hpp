#pragma once
// Files the site publishes for the companion: the manifest (addons and the
// client itself) and archive downloads with their progress.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/report.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"
#include "core/net/request.hpp"

namespace kx {

// The manifest's body as a JSON object (up to two byte-order marks
// skipped). Throws CompanionError "Invalid addon manifest JSON: ..." or
// "Addon manifest must be a JSON object".
json parse_addon_manifest(std::string_view body);

// GET the manifest from its two locations; the first JSON object wins.
// Throws CompanionError "Manifest fetch failed: {last error}".
json fetch_addon_manifest(const Settings& settings, const Reporter& report = {});

// Body of a GET with the bearer token; CompanionError "Download failed HTTP
// {status}: {url}" or "Empty download: {url}". Progress goes to the sink of
// DownloadProgressScope, else to a bar on standard error when it is a terminal.
std::string download_bytes(const std::string& url, const std::string& token,
                           const Settings* settings = nullptr, double timeout = 180);

// The same download streamed into the file `dest` (created or replaced),
// so memory stays flat whatever the size; the same errors, and the file's
// write failures as CompanionError.
void download_to_file(const std::string& url, const std::string& token, const std::filesystem::path& dest,
                      const Settings* settings = nullptr, double timeout = 180);

// Routes archive download progress on the calling thread to `fn` while the
// scope lives (the window shows its own bar this way). An empty `fn`
// silences the terminal bar.
class DownloadProgressScope {
public:
    explicit DownloadProgressScope(ProgressFn fn);
    ~DownloadProgressScope();
    DownloadProgressScope(const DownloadProgressScope&) = delete;
    DownloadProgressScope& operator=(const DownloadProgressScope&) = delete;

private:
    ProgressFn fn_;
    const ProgressFn* prev_;
};

// The bearer for downloads and manifests: api_token, else the legacy token
// (both trimmed), else "".
std::string download_token(const Settings& settings);
// base_url without trailing slashes.
std::string base_without_slash(const Settings& settings);

}  // namespace kx
