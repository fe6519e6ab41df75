// The self-update against the stand-in site program: its client block and
// downloads, end to end through the real request function.
#include <gtest/gtest.h>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/version.hpp"
#include "core/net/request.hpp"
#include "core/update/client_update.hpp"
#include "fake_update_platform.hpp"
#include "support/devsite_process.hpp"
#include "support/expect_error.hpp"
#include "support/files.hpp"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::write_text;

struct DevsiteUpdate : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("kx_devupd_" + std::to_string(::getpid()));
    fs::path exe = dir / "Korvane.exe";
    testing::FakeUpdatePlatform fake;
    // A reference into the fake, so tests read the recorded launches directly rather than through
    // the fake.
    std::vector<LaunchSpec>& launched = fake.launched;
    std::vector<std::string> logs;
    LogFn log = [this](const std::string& l) { logs.push_back(l); };

    void SetUp() override {
        // Clearing first drops leftovers from an earlier run that had the same process id.
        fs::remove_all(dir);
        fs::create_directories(dir);
        write_text(exe, "running client");
        // The fake platform treats this temporary file as the running client, so the swap happens
        // inside the test folder.
        fake.exe = exe;
    }
    void TearDown() override { fs::remove_all(dir); }
    Settings cfg_for(const testing::DevsiteProcess& site) {
        Settings s;
        s.base_url = site.base_url();
        s.api_token = "demo-session-token-7Qm2xV9c";
        return s;
    }
};

TEST_F(DevsiteUpdate, NoUpdateWhileTheSitePublishesTheOwnVersion) {
    testing::DevsiteProcess site;
    // With no switches the site publishes the same version as client_version(), so no update info
    // is returned.
    EXPECT_FALSE(client_update_info(cfg_for(site), client_version(), log));
}

TEST_F(DevsiteUpdate, NewerClientIsDownloadedVerifiedAndSwapped) {
    // The switch makes the site publish 2.6.0, so an update is offered.
    testing::DevsiteProcess site({.switches = {"client_version=2.6.0"}});
    auto info = client_update_info(cfg_for(site), client_version(), log);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at("setup_url"), site.url("/downloads/Korvane-Setup.exe"));
    EXPECT_EQ(apply_client_update(cfg_for(site), *info, log), Result::ok);
    EXPECT_EQ(fs::file_size(exe), 96000u);
    // The replaced file keeps its old content under the .old name, and the new one is started
    // once.
    EXPECT_EQ(read_file(dir / "Korvane.exe.old"), "running client");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].program, exe);
}

TEST_F(DevsiteUpdate, RefusedDownloadsLeaveTheClientAlone) {
    struct Row {
        const char* sw;
        std::string error;
    };
    for (const auto& r :
         std::vector<Row>{{"client_bad_digest=1",
                           "Korvane download failed verification (SHA-256 mismatch); file deleted."},
                          {"client_small=1", "Korvane download too small (63999 B)"}}) {
        SCOPED_TRACE(r.sw);
        // Each row starts its own site that publishes 2.6.0 plus that row's download fault.
        testing::DevsiteProcess site({.switches = {"client_version=2.6.0", r.sw}});
        auto info = client_update_info(cfg_for(site), client_version(), log);
        ASSERT_TRUE(info);
        // Each refusal throws; afterwards the client file is unchanged, no .new file remains, and
        // nothing was launched.
        EXPECT_EQ(error_of([&] { apply_client_update(cfg_for(site), *info, log); }), r.error);
        EXPECT_EQ(read_file(exe), "running client");
        EXPECT_FALSE(fs::exists(dir / "Korvane.exe.new"));
        EXPECT_TRUE(launched.empty());
    }
}

}  // namespace
}  // namespace kx
