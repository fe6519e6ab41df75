#include "gui/form_config.hpp"

#include <system_error>

#include "core/base/errors.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

std::string trimmed(const StrVar& var) { return trim(var.get()); }

// The watch interval typed in the form: a whole number, else 120.
long long interval_of(const std::string& typed) {
    const std::string text = typed.empty() ? "120" : typed;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size() || text.size() > 18) return 120;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return 120;
    }
    return std::stoll(text);
}

}  // namespace

const Config* FormConfig::chosen_guild() const {
    for (const auto& g : guilds_) {
        if (g.is_object() && guild_label(g) == ctx_.vars.guild_label.get()) return &g;
    }
    return nullptr;
}

Config FormConfig::form_cfg() {
    FormVars& vars = ctx_.vars;
    const long long interval = interval_of(trimmed(vars.pull_interval_seconds));

    const Config* guild = chosen_guild();
    const long long guild_id = guild ? whole_number(field(*guild, "id")).value_or(0) : 0;
    const bool officer = guild && counts_as_true(field(*guild, "is_officer"));

    Config prev = Config::object();
    std::error_code ec;
    if (std::filesystem::exists(ctx_.cfg_path, ec)) {
        try {
            prev = load_config(ctx_.cfg_path, false);
        } catch (...) {
            prev = Config::object();
        }
    }
    auto form_or_prev = [&](const StrVar& var, const char* key) -> Config {
        const std::string v = trimmed(var);
        return v.empty() ? field(prev, key) : Config(v);
    };
    // The guild the user picked decides whose profile is pulled and pushed.
    auto expected = [&](const StrVar& var, const char* key, const char* guild_key) -> Config {
        if (guild) {
            const std::string v = trim(text_of(field(*guild, guild_key)));
            if (!v.empty()) return v;
        }
        return form_or_prev(var, key);
    };

    Config out = Config::object();
    out["base_url"] = trimmed(vars.base_url);
    out["email"] = form_or_prev(vars.email, "email");
    out["api_token"] = form_or_prev(vars.api_token, "api_token");
    out["payload_key"] = field(prev, "payload_key");
    out["guild_id"] = guild_id ? Config(guild_id) : field(prev, "guild_id");
    out["is_officer"] = guild_id ? Config(officer) : field(prev, "is_officer");
    out["token"] = form_or_prev(vars.token, "token");
    out["wow_path"] = trimmed(vars.wow_path);
    out["account"] = trimmed(vars.account);
    out["pull_interval_seconds"] = interval;
    out["expected_guild"] = expected(vars.expected_guild, "expected_guild", "name");
    out["expected_realm"] = expected(vars.expected_realm, "expected_realm", "realm");
    out["start_watch_on_launch"] = vars.start_watch_on_launch.get();
    const std::string lang = trimmed(vars.ui_language);
    out["ui_language"] = lang.empty() ? "auto" : lang;
    for (const char* key : {"user_name", "battle_tag", "bnet_linked"}) out[key] = field(prev, key);
    const Config& prev_guilds = field(prev, "guilds");
    out["guilds"] = prev_guilds.is_array() && !prev_guilds.empty() ? prev_guilds : guilds_;
    for (const char* key : {"last_push_ack_hash", "last_push_ack_revision", "last_meta_hash",
                            "last_news_hash", "last_calendar_ack_hash"}) {
        out[key] = field(prev, key);
    }
    out["notifications"] = notifications_;
    // Keys the form does not know (a newer version's) are kept as saved.
    if (prev.is_object()) {
        for (auto it = prev.begin(); it != prev.end(); ++it) {
            if (!out.contains(it.key())) out[it.key()] = it.value();
        }
    }
    return normalize_config(out);
}

Config FormConfig::live_cfg() {
    Config cfg = form_cfg();
    cfg["api_token"] = trimmed(ctx_.vars.api_token);
    return cfg;
}

bool FormConfig::save_cfg(const Config& cfg) {
    try {
        save_config(cfg, ctx_.cfg_path);
        return true;
    } catch (const std::exception& e) {
        ctx_.runner.log(e.what());
        ctx_.error_box(e.what());
        return false;
    }
}

std::optional<Config> FormConfig::checked_cfg() {
    Config cfg = live_cfg();
    try {
        validate_config(cfg);
    } catch (const CompanionError& e) {
        ctx_.error_box(e.what());
        return std::nullopt;
    }
    if (!save_cfg(cfg)) return std::nullopt;
    return cfg;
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
