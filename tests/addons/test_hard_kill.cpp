// `korvane install`, `korvane pull` and `korvane restore` killed outright
// (SIGKILL) at moments spread over a whole run, against the stand-in site
// program: every addon folder, the data file and SavedVariables is
// afterwards the whole old or the whole new version, nothing the game would
// load is half made, no backup is lost or torn, and the next normal run
// leaves no file or folder of our own temporary naming behind.
#include <gtest/gtest.h>

#ifdef _WIN32
// Killing outright by timing needs POSIX signals and process start.
TEST(HardKill, NeedsPosixSignals) { GTEST_SKIP() << "SIGKILL is POSIX"; }
#else
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../tools/devsite/demo.hpp"
#include "addon_fixture.hpp"
#include "core/addons/archive.hpp"
#include "core/config/config.hpp"
#include "core/game/sv_backup.hpp"
#include "support/build_paths.hpp"
#include "support/devsite_process.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"

using namespace kx;
using namespace kxtest;
using kx::testing::DevsiteProcess;
using kx::testing::ProgramResult;
using kx::testing::tree_of;
using Tree = std::map<std::string, std::string>;

namespace {

namespace demo = kx::devsite::demo;
constexpr int KILLS = 20;

// Names our installs and atomic writes give their temporary files and
// folders; the install lock file stays by design. Names only: the kill
// runs ask this every millisecond, beside files of tens of megabytes.
std::vector<std::string> litter_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".kx-new-", 0) == 0 || name.rfind(".kx-old-", 0) == 0 ||
            name.rfind(".kx-del-", 0) == 0 || name.find(".tmp") != std::string::npos)
            out.push_back(it->path().lexically_relative(dir).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Top-level folders of AddOns (the game loads every one that is not ours)
// with everything below each.
std::map<std::string, Tree> addon_folders(const fs::path& addons) {
    std::map<std::string, Tree> out;
    for (const auto& e : fs::directory_iterator(addons)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".kx-", 0) != 0) out[name] = tree_of(e.path());
    }
    return out;
}

// Incompressible bytes, so the download and unpacking take real time.
std::string noise(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// The guild addon at `version`: many files of its own bytes.
std::string guild_archive(const std::string& version, unsigned seed) {
    std::vector<ZipItem> items{{"KorvaneGuildTool/KorvaneGuildTool.toc", toc(version)}};
    for (int i = 0; i < 120; ++i)
        items.push_back(
            {"KorvaneGuildTool/Modules/m" + std::to_string(i) + ".lua", noise(24 << 10, seed + i)});
    return build_zip(items);
}

struct KillCounts {
    int killed = 0;     // runs that were still going when killed
    int mid_write = 0;  // ... of them with our temporary naming already seen
    int littered = 0;   // kills that left temporary files or folders behind
};

class HardKill : public AddonFolder {
protected:
    void SetUp() override {
        AddonFolder::SetUp();
        cfg_dir = base / "cfg";
        site_dir = base / "site";
        fs::create_directories(site_dir / "downloads");
        pristine = base / "pristine";
        staging_dir = tmp;
    }
    void TearDown() override {
        std::error_code ec;
        if (staging_dir != tmp) fs::remove_all(staging_dir, ec);
        AddonFolder::TearDown();
    }
    void start(std::vector<std::string> switches = {}) {
        site = std::make_unique<DevsiteProcess>(
            kx::testing::DevsiteOptions{false, "", "", path_text(site_dir), std::move(switches), {}});
        Settings c = cfg;
        c.base_url = site->external_base_url();
        c.api_token = demo::SESSION_TOKEN;
        c.payload_key = demo::PAYLOAD_KEY;
        c.guild_id = 7;
        c.expected_guild = "Alpha";
        c.expected_realm = "Silvermoon";
        save_settings(c, cfg_dir / "config.json");
    }
    ProgramResult run(std::vector<std::string> args, kx::testing::RunOptions opt = {}) {
        args.insert(args.end(), {"--config", path_text(cfg_dir / "config.json")});
        opt.env["TMPDIR"] = path_text(staging_dir);
        return kx::testing::run_program(KX_KORVANE_EXE, args, opt);
    }
    // The game and configuration folders as they are now, to go back to.
    void keep_as_pristine() {
        fs::remove_all(pristine);
        fs::create_directories(pristine);
        fs::copy(wow, pristine / "wow", fs::copy_options::recursive);
        fs::copy(cfg_dir, pristine / "cfg", fs::copy_options::recursive);
        if (!backups.empty()) fs::copy(backups, pristine / "backups", fs::copy_options::recursive);
    }
    void back_to_pristine() {
        fs::remove_all(wow);
        fs::remove_all(cfg_dir);
        fs::copy(pristine / "wow", wow, fs::copy_options::recursive);
        fs::copy(pristine / "cfg", cfg_dir, fs::copy_options::recursive);
        if (!backups.empty()) {
            fs::remove_all(backups);
            fs::copy(pristine / "backups", backups, fs::copy_options::recursive);
        }
    }
    // Runs `args` normally from the pristine state: how long it takes.
    std::chrono::microseconds timed_run(const std::vector<std::string>& args) {
        auto t0 = std::chrono::steady_clock::now();
        ProgramResult r = run(args);
        auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return took;
    }
    // Runs `cmd` KILLS times from the pristine state, each killed at its own
    // moment: half spread evenly over `span` (a whole normal run), half at
    // 0..9 ms after `sighted` first holds (our temporary file or folder has
    // appeared, so the write or copy is under way). `killed` checks the
    // folders after each kill, `rerun` after one more normal run (of
    // `again_cmd`, else `cmd`).
    KillCounts kill_runs(const std::vector<std::string>& cmd, std::chrono::microseconds span,
                         const std::function<bool()>& sighted, const std::function<void()>& killed,
                         const std::function<void()>& rerun, std::vector<std::string> again_cmd = {}) {
        if (again_cmd.empty()) again_cmd = cmd;
        KillCounts n;
        for (int i = 0; i < KILLS; ++i) {
            back_to_pristine();
            const bool by_sight = i % 2 == 1;
            const auto delay =
                by_sight ? std::chrono::microseconds(1000 * (i / 2)) : span * (i / 2 + 1) / (KILLS / 2 + 1);
            std::optional<std::chrono::microseconds> seen;
            kx::testing::RunOptions opt;
            opt.kill_when = [&](std::chrono::microseconds elapsed) {
                if (!by_sight) return elapsed >= delay;
                if (!seen && sighted()) seen = elapsed;
                return seen && elapsed >= *seen + delay;
            };
            SCOPED_TRACE((by_sight ? "killed " + std::to_string(delay.count()) +
                                         " us after our temporary naming appeared"
                                   : "killed after " + std::to_string(delay.count()) + " us") +
                         " (a whole run: " + std::to_string(span.count()) + " us)");
            ProgramResult r = run(cmd, std::move(opt));
            if (r.signal == SIGKILL) ++n.killed;
            if (r.signal == SIGKILL && seen) ++n.mid_write;
            if (!litter_in(wow).empty() || !litter_in(cfg_dir).empty() || !fs::is_empty(staging_dir))
                ++n.littered;
            killed();
            ProgramResult again = run(again_cmd);
            EXPECT_EQ(again.status, 0) << again.out << again.err;
            rerun();
            EXPECT_EQ(litter_in(wow), std::vector<std::string>{});
            EXPECT_EQ(litter_in(cfg_dir), std::vector<std::string>{});
            if (!backups.empty()) {
                EXPECT_EQ(litter_in(backups), std::vector<std::string>{});
            }
            EXPECT_TRUE(fs::is_empty(staging_dir)) << "a killed install's staging folder stayed";
        }
        // Kills that all came too late would test nothing.
        EXPECT_GE(n.killed, KILLS / 2);
        return n;
    }

    kx::testing::TempHome home;  // the secrets key of save_config and the program
    fs::path cfg_dir, site_dir, pristine, staging_dir;
    fs::path backups;  // kept and put back with the game folder when set
    std::unique_ptr<DevsiteProcess> site;
};

}  // namespace

TEST_F(HardKill, InstallKilledAnywhereLeavesEachAddonOldOrNew) {
    // Staging on another file system (tmpfs) makes the install copy the
    // addon beside its folder first: the longest stretch to be killed in.
    const fs::path shm = "/dev/shm";
    if (fs::is_directory(shm) && ::access(shm.c_str(), W_OK) == 0)
        staging_dir = kx::testing::make_temp_dir(path_text(shm / "kx-test-staging-"));
    write_text(site_dir / "downloads" / "KorvaneGuildTool.zip", guild_archive("1.0.0", 1));
    start();
    ASSERT_EQ(run({"install", "guild"}).status, 0);
    write_text(root / "KorvaneGuildTool" / "KorvaneGuildTool_Data.lua", "KorvaneGuildToolDB_Import = {}\n");
    const std::map<std::string, Tree> old_state = addon_folders(root);
    keep_as_pristine();

    write_text(site_dir / "downloads" / "KorvaneGuildTool.zip", guild_archive("2.0.0", 7));
    const std::vector<std::string> cmd = {"install", "guild", "--force"};
    const auto span = timed_run(cmd);
    const std::map<std::string, Tree> new_state = addon_folders(root);
    ASSERT_NE(old_state.at("KorvaneGuildTool"), new_state.at("KorvaneGuildTool"));
    ASSERT_NE(new_state.at("KorvaneGuildTool").count("KorvaneGuildTool_Data.lua"), 0u) << "carried over";

    auto folder_of_ours = [&] {
        for (const auto& e : fs::directory_iterator(root))
            if (e.path().filename().string().rfind(".kx-new-", 0) == 0) return true;
        return false;
    };
    const KillCounts n = kill_runs(
        cmd, span, folder_of_ours,
        [&] {
            const auto now = addon_folders(root);
            std::set<std::string> names;
            for (const auto* s : {&old_state, &new_state, &now})
                for (const auto& [name, tree] : *s) names.insert(name);
            for (const auto& name : names) {
                auto pick = [&](const std::map<std::string, Tree>& s) {
                    auto it = s.find(name);
                    return it == s.end() ? std::optional<Tree>() : std::optional<Tree>(it->second);
                };
                EXPECT_TRUE(pick(now) == pick(old_state) || pick(now) == pick(new_state))
                    << name << ": a folder the game would load is neither the old nor the new one";
            }
        },
        [&] { EXPECT_EQ(addon_folders(root), new_state); });
    std::printf("install: %d of %d runs killed, %d while copying beside the addon, %d left litter\n",
                n.killed, KILLS, n.mid_write, n.littered);
}

TEST_F(HardKill, PullKilledAnywhereLeavesTheDataFileOldOrNew) {
    // A data file the size of a big guild's makes the write a long stretch.
    start({"roster_pad=" + std::to_string(12 << 20)});
    const fs::path data = root / "KorvaneGuildTool" / "KorvaneGuildTool_Data.lua";
    write_text(root / "KorvaneGuildTool" / "KorvaneGuildTool.toc", toc("1.0.0"));
    const std::string old_data = "KorvaneGuildToolDB_Import = { revision = 1 }\n";
    write_text(data, old_data);
    const fs::path config_file = cfg_dir / "config.json";
    const kx::Config old_config = kx::settings_to_json(kx::load_settings(config_file));
    keep_as_pristine();

    const std::vector<std::string> cmd = {"pull", "--force"};
    const auto span = timed_run(cmd);
    const std::string new_data = read_text(data);
    const kx::Config new_config = kx::settings_to_json(kx::load_settings(config_file));
    ASSERT_GT(new_data.size(), 12u << 20);
    const auto addons_after = addon_folders(root);

    const fs::path folder = data.parent_path();
    auto temp_file = [&] {
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
        return false;
    };
    const KillCounts n = kill_runs(
        cmd, span, temp_file,
        [&] {
            const std::string seen = read_text(data);
            EXPECT_TRUE(seen == old_data || seen == new_data) << "data file of " << seen.size() << " bytes";
            // The pull saves the configuration after each of its steps (roster
            // revision, then the data files' hashes), so a kill between two saves
            // leaves a mix; each setting must still be its old or its new value.
            // Secrets are compared as read back: each save seals them anew.
            const std::string seen_config = read_text(config_file);
            ASSERT_FALSE(nlohmann::json::parse(seen_config, nullptr, false).is_discarded())
                << "torn configuration: " << seen_config;
            const kx::Config settings = kx::settings_to_json(kx::load_settings(config_file));
            for (const auto& [key, value] : settings.items()) {
                const bool was = old_config.contains(key) && old_config[key] == value;
                const bool becomes = new_config.contains(key) && new_config[key] == value;
                EXPECT_TRUE(was || becomes) << key << " is neither its old nor its new value: " << value;
            }
            // The pull may install the class tool for the class data (whole or
            // not at all: the install's own kill test shows that); no other
            // folder may appear, half-made or staged.
            const auto now = addon_folders(root);
            for (const auto& [name, tree] : now)
                EXPECT_EQ(addons_after.count(name), 1u) << name << ": a folder the pull does not make";
            EXPECT_EQ(now.count("KorvaneGuildTool"), 1u);
        },
        [&] {
            EXPECT_EQ(read_text(data), new_data);
            EXPECT_EQ(addon_folders(root), addons_after);
        });
    std::printf("pull: %d of %d runs killed, %d while writing the data file, %d left litter\n", n.killed,
                KILLS, n.mid_write, n.littered);
}

TEST_F(HardKill, RestoreKilledAnywhereLosesNoBackupAndLeavesSavedVariablesOldOrRestored) {
    // A full rotation: 19 small backups and, oldest of all, the big one to
    // restore, which the backup of the replaced file pushes out of the 20.
    // SavedVariables files of a big guild's size make both writes long.
    const std::string file = "KorvaneGuildTool.lua";
    const fs::path sv_dir = wow / "WTF" / "Account" / "ACC" / "SavedVariables";
    const fs::path sv = sv_dir / file;
    backups = kx::sv_backups_dir();
    const fs::path mine = backups / "ACC";
    const std::string old_sv = "KorvaneGuildToolDB = { now = true }\n-- " + noise(20 << 20, 3) + "\n";
    const std::string wanted = "KorvaneGuildToolDB = { restored = true }\n-- " + noise(20 << 20, 5) + "\n";
    // Stamps in the past, so the backup the restore makes is the newest.
    const std::string chosen = "20200101T080000.000000Z";
    std::map<std::string, std::string> originals;  // backup file name -> bytes
    originals[file + "." + chosen] = wanted;
    for (int i = 0; i < kx::SV_BACKUPS_PER_FILE - 1; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "202001%02dT120000.000000Z", 2 + i);
        originals[file + "." + stamp] = "KorvaneGuildToolDB = { n = " + std::to_string(i) + " }\n";
    }
    const std::string newest_original = originals.rbegin()->first.substr(file.size() + 1);
    for (const auto& [name, bytes] : originals) write_text(mine / name, bytes);
    write_text(sv, old_sv);
    Settings c = cfg;
    c.account = "ACC";
    save_settings(c, cfg_dir / "config.json");
    keep_as_pristine();

    // What is on disk now: backup file name -> bytes (temporary files aside).
    auto backup_files = [&] {
        std::map<std::string, std::string> out = tree_of(mine);
        for (const auto& rel : litter_in(mine)) out.erase(rel);
        return out;
    };
    // `korvane backups` names exactly the backups on disk.
    auto listed_as_on_disk = [&] {
        ProgramResult r = run({"backups"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::set<std::string> listed;
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);) {
            std::istringstream words(line);
            std::string name, stamp;
            words >> name >> stamp;
            listed.insert(name + "." + stamp);
        }
        std::set<std::string> on_disk;
        for (const auto& [name, bytes] : backup_files()) on_disk.insert(name);
        EXPECT_EQ(listed, on_disk) << r.out;
    };

    const std::vector<std::string> cmd = {"restore", file, chosen};
    const auto span = timed_run(cmd);
    ASSERT_EQ(read_text(sv), wanted);
    ASSERT_EQ(backup_files().size(), size_t(kx::SV_BACKUPS_PER_FILE));

    auto writing = [&] { return !litter_in(sv_dir).empty() || !litter_in(mine).empty(); };
    const KillCounts n = kill_runs(
        cmd, span, writing,
        [&] {
            const std::string now = read_text(sv);
            EXPECT_TRUE(now == old_sv || now == wanted) << "SavedVariables of " << now.size() << " bytes";
            const auto files = backup_files();
            bool old_kept = now == old_sv;
            for (const auto& [name, bytes] : files) {
                auto was = originals.find(name);
                if (was != originals.end()) {
                    EXPECT_EQ(bytes.size(), was->second.size()) << name << " changed";
                    EXPECT_TRUE(bytes == was->second) << name << " changed";
                } else {
                    EXPECT_TRUE(bytes == old_sv) << name << ": a backup of " << bytes.size() << " bytes";
                    old_kept = old_kept || bytes == old_sv;
                }
            }
            EXPECT_TRUE(old_kept) << "the replaced SavedVariables is neither in place nor backed up";
            // The backup to restore goes only once its bytes are in place.
            for (const auto& [name, bytes] : originals)
                EXPECT_TRUE(files.count(name) || (bytes == wanted && now == wanted)) << name << " was lost";
            listed_as_on_disk();
        },
        [&] {
            EXPECT_EQ(read_text(sv), originals.rbegin()->second);
            EXPECT_EQ(backup_files().size(), size_t(kx::SV_BACKUPS_PER_FILE));
            listed_as_on_disk();
        },
        {"restore", file, newest_original});
    std::printf("restore: %d of %d runs killed, %d while writing, %d left litter\n", n.killed, KILLS,
                n.mid_write, n.littered);
}

#endif  // _WIN32
