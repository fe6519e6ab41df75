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
void refresh_step(const char* key, const char* failure, const LogFn& log, const StepFn& on_step,
                  const std::string& token, Refresh refresh) {
    try {
        refresh();
    } catch (const std::exception& e) {
        _emit(log, i18n::t(failure, {{"err", e.what()}}), token);
        _step(on_step, Lane::pull, key, StepState::err, e.what());
    }
}

}  // namespace

Result cmd_pull_all(Settings& settings, const std::filesystem::path& cfg_path, const LogFn& log,
                    const StepFn& on_step) {
    for (const char* key : PUSH_STEP_KEYS) _step(on_step, Lane::push, key, StepState::skip, "pull");
    const Result result = cmd_pull(settings, cfg_path.parent_path(), true, log, on_step);
    // Without a session the site refuses these too.
    if (result == Result::session_expired) return result;
    const std::string token = auth_bearer(settings);
    refresh_step("meta", "pull.meta_failed", log, on_step, token,
                 [&] { sync_class_meta(settings, log, false, cfg_path, on_step); });
    refresh_step("news", "pull.news_failed", log, on_step, token,
                 [&] { sync_news(settings, log, false, cfg_path, on_step); });
    return result;
}

}  // namespace kx
