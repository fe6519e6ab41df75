#include "gui/form_config.hpp"

#include <system_error>

#include "core/base/errors.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

const Config* FormConfig::chosen_guild() const {
    for (const auto& g : guilds_) {
        if (g.is_object() && guild_label(g) == ctx_.vars.guild_label.get()) return &g;
    }
    return nullptr;
}

Settings FormConfig::form_settings() {
    Settings prev;
    std::error_code ec;
    if (std::filesystem::exists(ctx_.cfg_path, ec)) {
        try {
            prev = load_settings(ctx_.cfg_path, false);
        } catch (...) {
            prev = Settings{};
        }
    }
    // Everything the user edits comes from the form; the session and the
    // acknowledgements from the file, which workers and the command line
    // update while the form stands.
    Settings out = ctx_.vars.settings.get();
    out.payload_key = prev.payload_key;
    out.user_name = prev.user_name;
    out.battle_tag = prev.battle_tag;
    out.bnet_linked = prev.bnet_linked;
    out.guilds = prev.guilds.is_array() && !prev.guilds.empty() ? prev.guilds : guilds_;
    out.last_push_ack_hash = prev.last_push_ack_hash;
    out.last_push_ack_revision = prev.last_push_ack_revision;
    out.last_meta_hash = prev.last_meta_hash;
    out.last_news_hash = prev.last_news_hash;
    out.last_calendar_ack_hash = prev.last_calendar_ack_hash;
    // Session texts the form does not hold (yet) stay as saved.
    for (std::string Settings::*m : {&Settings::email, &Settings::api_token, &Settings::token}) {
        if (trim(out.*m).empty()) out.*m = prev.*m;
    }

    // The guild the user picked decides whose profile is pulled and pushed.
    const Config* guild = chosen_guild();
    const long long guild_id = guild ? whole_number(field(*guild, "id")).value_or(0) : 0;
    out.guild_id = guild_id ? guild_id : prev.guild_id;
    out.is_officer = guild_id ? counts_as_true(field(*guild, "is_officer")) : prev.is_officer;
    auto expected = [&](Config Settings::*m, const char* guild_key) {
        if (guild) {
            const std::string v = trim(text_of(field(*guild, guild_key)));
            if (!v.empty()) return Config(v);
        }
        const std::string v = trim(text_of(out.*m));
        return v.empty() ? prev.*m : Config(v);
    };
    out.expected_guild = expected(&Settings::expected_guild, "name");
    out.expected_realm = expected(&Settings::expected_realm, "realm");
    out.account = trim(text_of(out.account));
    return normalized(out);
}

Settings FormConfig::live_settings() {
    Settings s = form_settings();
    s.api_token = trim(ctx_.vars.settings.get().api_token);
    return s;
}

bool FormConfig::save(const Settings& s) {
    try {
        save_settings(s, ctx_.cfg_path);
        return true;
    } catch (const std::exception& e) {
        ctx_.runner.log(e.what());
        ctx_.error_box(e.what());
        return false;
    }
}

std::optional<Settings> FormConfig::checked_settings() {
    Settings s = live_settings();
    try {
        validate_settings(s);
    } catch (const CompanionError& e) {
        ctx_.error_box(e.what());
        return std::nullopt;
    }
    if (!save(s)) return std::nullopt;
    return s;
}

std::string FormConfig::guild_label(const Config& g) const {
    const std::string name = text_of(field(g, "name"));
    std::string realm = text_of(field(g, "realm"));
    if (realm.empty()) realm = "?";
    const bool officer = counts_as_true(field(g, "is_officer"));
    return name + " \u2014 " + realm + " (" + t(officer ? "role_officer" : "role_member") + ")";
}

bool FormConfig::is_officer() const {
    const Config* g = chosen_guild();
    return g && counts_as_true(field(*g, "is_officer"));
}

}  // namespace kx::gui
