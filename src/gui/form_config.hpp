#pragma once
// The configuration snapshot every action of the window starts from: the
// form's values merged with the saved file, and its saving. Also holds the
// session's guild records, which the guild box's labels point into.
#include <optional>
#include <string>
#include <utility>

#include "core/base/json.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"
#include "gui/window_context.hpp"

namespace kx::gui {

class FormConfig {
public:
    explicit FormConfig(WindowContext& ctx) : ctx_(ctx) {}

    // The form merged with the saved file, normalised.
    Settings form_settings();
    // The snapshot with the live session token of the form.
    Settings live_settings();
    // Saves as the window's config.json; a failure is shown (log line and
    // error box) and gives false, the old file staying whole.
    bool save(const Settings& s);
    // The live snapshot, validated and saved before an action or watch
    // starts; nothing when either failed (the user has seen why).
    std::optional<Settings> checked_settings();

    // The session's guild records (objects only).
    const Config& guilds() const { return guilds_; }
    void set_guilds(Config guilds) { guilds_ = std::move(guilds); }
    // "name — realm (role)": the guild box's entry for `g`.
    std::string guild_label(const Config& g) const;
    // The guild chosen in the box is one the user is an officer of.
    bool is_officer() const;

private:
    // The record whose label the guild box shows, null when none.
    const Config* chosen_guild() const;

    WindowContext& ctx_;
    Config guilds_ = Config::array();
};

}  // namespace kx::gui
