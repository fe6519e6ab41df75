#pragma once
// A throw-away game folder and configuration folder for roster tests.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/report.hpp"
#include "core/base/values.hpp"
#include "support/files.hpp"

namespace kx::test {

namespace fs = std::filesystem;

using kx::testing::make_temp_dir;
using kx::testing::read_text;
using kx::testing::write_text;

// The Lua form the game writes a staged JSON document in: one level of
// backslash escaping for quotes and backslashes.
inline std::string lua_escape(const std::string& s) {
    // Example: the input a"b\c becomes a\"b\\c. No other character is changed, so newlines pass
    // through as they are.
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A SavedVariables file as the game writes it.
inline std::string sv_file(const std::string& push_json, const std::string& calendar_json = "",
                           const std::string& nl = "\n") {
    // An empty push or calendar document leaves its entry out of the file entirely. nl lets a test
    // write CRLF line endings.
    std::string s = "KorvaneGuildToolDB = {" + nl;
    s += "\t[\"settings\"] = {" + nl + "\t\t[\"scale\"] = 1," + nl + "\t}," + nl;
    if (!push_json.empty()) s += "\t[\"pushRequestJson\"] = \"" + lua_escape(push_json) + "\"," + nl;
    if (!calendar_json.empty()) s += "\t[\"calendarPushJson\"] = \"" + lua_escape(calendar_json) + "\"," + nl;
    s += "\t[\"lastScan\"] = 1734000000," + nl + "}" + nl;
    return s;
}

class GameFolder : public ::testing::Test {
public:
    fs::path root, wow, cfg_dir;
    Settings cfg;

    void SetUp() override {
        root = make_temp_dir("kx_roster_");
        wow = root / "_retail_";
        cfg_dir = root / "cfg";
        fs::create_directories(wow);
        fs::create_directories(cfg_dir);
        cfg = Settings{};
        // Port 1 on loopback, so any test that needs a real site must overwrite base_url.
        cfg.base_url = "http://127.0.0.1:1";
        cfg.wow_path = path_text(wow);
        cfg.account = "";
        cfg.is_officer = true;
    }
    void TearDown() override {
        std::error_code ec;
        // Owner permissions are restored first, so a test that made files read-only does not stop
        // remove_all. Errors are collected in ec and ignored.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    fs::path sv_path(const std::string& account, const std::string& name = "KorvaneGuildTool.lua") const {
        return wow / "WTF" / "Account" / account / "SavedVariables" / name;
    }
    fs::path put_sv(const std::string& account, const std::string& content,
                    const std::string& name = "KorvaneGuildTool.lua") const {
        fs::path p = sv_path(account, name);
        write_text(p, content);
        return p;
    }
    fs::path data_path() const {
        return wow / "Interface" / "AddOns" / "KorvaneGuildTool" / "KorvaneGuildTool_Data.lua";
    }
    static void set_mtime(const fs::path& p, int seconds_ago) {
        // Moves the modification time back by the given number of seconds from now.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
    }
};

// Collects log lines and step reports.
struct Recorder {
    std::vector<std::string> lines;
    std::vector<std::string> steps;  // "lane/key/status/detail"
    LogFn log() {
        return [this](const std::string& l) { lines.push_back(l); };
    }
    StepFn step() {
        // Each call appends one string of the form "lane/key/state/detail", for example
        // "push/events/run/3".
        return [this](Lane lane, const std::string& key, StepState state, const std::string& detail) {
            steps.push_back(std::string(lane_name(lane)) + "/" + key + "/" + step_state_name(state) + "/" +
                            detail);
        };
    }
    bool has_line(const std::string& l) const {
        for (const auto& x : lines)
            if (x == l) return true;
        return false;
    }
    bool has_line_starting(const std::string& p) const {
        // rfind with start 0 only matches at position 0, which makes this a prefix test.
        for (const auto& x : lines)
            if (x.rfind(p, 0) == 0) return true;
        return false;
    }
    std::string joined() const {
        std::string out;
        for (const auto& x : lines) out += x + "\n";
        return out;
    }
};

}  // namespace kx::test
