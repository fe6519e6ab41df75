/*
 * Extends GameFolder with a DevsiteProcess site for end-to-end pull, push and calendar push tests.
 * start() creates the site and copies its base_url into cfg, so view() and push() need it first.
 * session() and legacy() switch cfg between session-token mode (guild id and payload key) and
 * legacy-token mode. STAGED and CALENDAR are staged documents that tests write through sv_file.
 * view() reads the site's stored state back from a /devsite route, and push() runs cmd_push with
 * the fixture's Recorder.
 */
#pragma once
// The stand-in site program with a game folder, for pull, push and calendar
// push end to end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../tools/devsite/demo.hpp"
#include "core/config/config.hpp"
#include "core/net/request.hpp"
#include "core/roster/roster.hpp"
#include "roster_fixture.hpp"
#include "support/devsite_process.hpp"

namespace kx::test {

namespace demo = kx::devsite::demo;
using kx::testing::DevsiteProcess;

// Three players, one of whom is listed for deletion. It includes an escaped quote inside notes and
// a non-ASCII name, so Lua escaping and encoding are both exercised.
inline const std::string STAGED =
    R"({"guild":"Alpha","realm":"Silvermoon","base_revision":42,"players":[)"
    R"({"name":"Nyxara","status":"core","notes":"Trial \"passed\"","attendance":0},)"
    R"({"name":"Zoë","primaryRole":"healer","notes":""},)"
    R"({"name":"Frostveil","primaryRole":"dps","class":"MAGE"}],"deleted":["Grimtusk - Silvermoon"]})";

// Two events with 2 and 1 invitees, giving the 3 invitees the calendar tests expect in their log
// and steps.
inline const std::string CALENDAR =
    R"({"exported_at":1,"events":[{"title":"Raid","invitees":["Aeryn","Borin"]},{"title":"M+","invitees":["Vexis"]}]})";

class RosterSite : public GameFolder {
public:
    std::unique_ptr<DevsiteProcess> site;
    Recorder rec;

    void start(std::vector<std::string> switches = {}) {
        DevsiteProcess::Options o;
        o.switches = std::move(switches);
        site = std::make_unique<DevsiteProcess>(o);
        cfg.base_url = site->base_url();
    }
    void session(int guild = 7) {
        cfg.api_token = demo::SESSION_TOKEN;
        cfg.payload_key = demo::PAYLOAD_KEY;
        cfg.guild_id = guild;
        cfg.token = "";
        cfg.expected_guild = "Alpha";
        cfg.expected_realm = "Silvermoon";
    }
    void legacy(const std::string& token = demo::LEGACY_TOKEN) {
        // Clears the session fields and sets guild_id to 0, so only the legacy token remains for
        // the code to use.
        cfg.api_token = "";
        cfg.payload_key = "";
        cfg.guild_id = 0;
        cfg.token = token;
        cfg.expected_guild = "Alpha";
    }
    Config view(int guild = 7) {
        Response r = request("GET", site->url("/devsite/roster/" + std::to_string(guild)), "");
        return Config::parse(r.body);
    }
    int push(bool force = false, bool require_pushprep = false, bool merge_on_conflict = false,
             bool do_calendar = true) {
        PushOptions opts{.force = force,
                         .require_pushprep = require_pushprep,
                         .merge_on_conflict = merge_on_conflict,
                         .do_calendar = do_calendar};
        // Returns the process exit code, so 0 means the push command succeeded.
        return exit_code(cmd_push(cfg, cfg_dir, opts, {rec.log(), rec.step()}));
    }
    bool sv_still_staged() {
        // True while the ACC file still contains a pushRequestJson entry.
        return read_text(sv_path("ACC")).find("\"pushRequestJson\"] = \"") != std::string::npos;
    }
    std::vector<std::string> lane(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& s : rec.steps)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
};

}  // namespace kx::test
