#include "core/flows/pull.hpp"

#include <exception>
#include <string>

#include "core/addons/class_meta.hpp"
#include "core/addons/news.hpp"
#include "core/flows/sync.hpp"
#include "core/roster/pull.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace {

// One data refresh after the roster: its failure (the `failure` sentence)
// is the user's to read, not the pull's result.
template <class Refresh>
void refresh_step(const char* key, const char* failure, const Reporter& report, Refresh refresh) {
    try {
        refresh();
    } catch (const std::exception& e) {
        report.line(i18n::t(failure, {{"err", e.what()}}));
        report.step(Lane::pull, key, StepState::err, e.what());
    }
}

}  // namespace

Result cmd_pull_all(Settings& settings, const std::filesystem::path& cfg_path, const Reporter& report) {
    for (const char* key : PUSH_STEP_KEYS) report.step(Lane::push, key, StepState::skip, "pull");
    const Result result = cmd_pull(settings, cfg_path.parent_path(), true, report);
    // Without a session the site refuses these too.
    if (result == Result::session_expired) return result;
    const std::string token = auth_bearer(settings);
    const Reporter tell = report.hiding(token);
    refresh_step("meta", "pull.meta_failed", tell, [&] { sync_class_meta(settings, tell, false, cfg_path); });
    refresh_step("news", "pull.news_failed", tell, [&] { sync_news(settings, tell, false, cfg_path); });
    return result;
}

}  // namespace kx
