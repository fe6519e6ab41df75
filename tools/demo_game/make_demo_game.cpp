// Creates a demo game folder (_retail_) for the stand-in site: the guild
// addon installed and two game accounts, one of which holds an officer's
// staged roster edits and calendar events in its SavedVariables file.
//
//   make_demo_game DIR [--base-revision N] [--no-staged]
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// One level of escaping, as the game writes a string into SavedVariables.
std::string lua_string(const std::string& s) {
    // Wraps the text in double quotes and escapes it once: a quote or backslash gets one backslash
    // before it, a newline becomes the two characters \n, and every other byte, including the
    // UTF-8 bytes of "Zoë", passes unchanged. For example, a"b becomes "a\"b".
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        // The continue keeps the raw newline from also being appended after its escape.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Creates the parent folders first so that deep paths such as Interface/AddOns/... can be written
// into an empty DIR. The stream check after writing covers both a failed open and a failed write;
// the exception reaches main, which returns 1.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// ordered_json keeps insertion order, so dump() emits the keys in the order they are set here.
// base_revision comes from the command line, 42 unless given.
ojson staged_roster(long long base_revision) {
    ojson p = ojson::object();
    p["guild"] = "Alpha";
    p["realm"] = "Silvermoon";
    p["base_revision"] = base_revision;
    p["updated_by"] = "Aeryn";
    p["exported_at"] = 1734003600;
    p["players"] = ojson::array({
        {{"name", "Nyxara"},
         {"primaryRole", "dps"},
         {"class", "DEMONHUNTER"},
         {"spec", "Havoc"},
         {"status", "core"},
         {"attendance", 82},
         {"raidDays", {"wed", "sun"}},
         {"tags", ojson::array()},
         {"notes", "Trial passed \"with honours\""},
         {"officerNotes", ""}},
        {{"name", "Zoë"}, {"primaryRole", "healer"}, {"status", "core"}, {"notes", ""}, {"mythic", true}},
        {{"name", "Frostveil"},
         {"primaryRole", "dps"},
         {"class", "MAGE"},
         {"spec", "Frost"},
         {"status", "trial"},
         {"raidDays", {"wed"}},
         {"notes", "Applied via the site"}},
    });
    // Each deleted entry is written as "name - realm".
    p["deleted"] = ojson::array({"Grimtusk - Silvermoon"});
    return p;
}

ojson staged_calendar() {
    ojson c = ojson::object();
    c["guild"] = "Alpha";
    c["exported_at"] = 1734003600;
    c["events"] = ojson::array({
        {{"title", "Raid: Liberation of Undermine (HC)"},
         {"start", 1734465600},
         {"type", "raid"},
         {"invitees", ojson::array({{{"name", "Aeryn"}, {"status", "accepted"}},
                                    {{"name", "Borin"}, {"status", "accepted"}},
                                    {{"name", "Zoë"}, {"status", "tentative"}}})}},
        {{"title", "M+ push night"},
         {"start", 1734552000},
         {"type", "dungeon"},
         {"invitees", ojson::array({{{"name", "Vexis"}, {"status", "invited"}}})}},
    });
    return c;
}

}  // namespace

// With no DIR given, the program prints usage and exits with status 2.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_demo_game DIR [--base-revision N] [--no-staged]\n";
        return 2;
    }
    fs::path root = argv[1];
    long long base_revision = 42;
    bool staged = true;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // The flag is taken only when a value follows it. A trailing --base-revision falls through
        // to the unknown-option error. std::atoll turns non-numeric text into 0.
        if (a == "--base-revision" && i + 1 < argc)
            base_revision = std::atoll(argv[++i]);
        else if (a == "--no-staged")
            staged = false;
        else {
            std::cerr << "unknown option: " << a << "\n";
            return 2;
        }
    }
    try {
        write(root / "Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool.toc",
              "## Interface: 110100\n## Title: Korvane Guild Tool\n## Version: 1.4.0\n"
              "## SavedVariables: KorvaneGuildToolDB\nKorvaneGuildTool_Data.lua\nKorvaneGuildTool.lua\n");
        write(root / "Interface/AddOns/KorvaneGuildTool/KorvaneGuildTool.lua", "-- guild addon code\n");

        // The layout starts with a newline, indents with tabs and ends each entry with a comma.
        std::string sv = "\nKorvaneGuildToolDB = {\n";
        sv += "\t[\"settings\"] = {\n\t\t[\"minimap\"] = true,\n\t\t[\"scale\"] = 1,\n\t},\n";
        if (staged) {
            // dump() gives compact JSON, and lua_string escapes it once more. The roster note
            // "Trial passed \"with honours\"" is \"with honours\" in the JSON and \\\"with
            // honours\\\" in the file.
            sv += "\t[\"pushRequestJson\"] = " + lua_string(staged_roster(base_revision).dump()) + ",\n";
            sv += "\t[\"calendarPushJson\"] = " + lua_string(staged_calendar().dump()) + ",\n";
        }
        sv += "\t[\"lastEventsScan\"] = 1734003600,\n}\n";
        // Only DEMOACCOUNT carries the staged data; ALTACCOUNT has settings alone.
        write(root / "WTF/Account/DEMOACCOUNT/SavedVariables/KorvaneGuildTool.lua", sv);
        write(root / "WTF/Account/ALTACCOUNT/SavedVariables/KorvaneGuildTool.lua",
              "\nKorvaneGuildToolDB = {\n\t[\"settings\"] = {\n\t\t[\"scale\"] = 0.9,\n\t},\n}\n");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    // On success the root folder is printed on its own line.
    std::cout << root.string() << "\n";
    return 0;
}
