// Every test program runs with its home, %APPDATA% and XDG folders in a
// temporary folder, so a test that reaches the per-user data folder without
// asking for it (a backup taken by blanking, the sync lock, a saved login)
// never writes into the real user's. Programs the tests start inherit it.
#include <gtest/gtest.h>

#include <memory>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kx::testing {
namespace {

class IsolatedHome : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>();
        const auto p = dir_->path();
        for (const auto& [name, value] : {std::pair{"HOME", p},
                                          {"USERPROFILE", p},
                                          {"APPDATA", p / "AppData" / "Roaming"},
                                          {"LOCALAPPDATA", p / "AppData" / "Local"},
                                          {"XDG_CONFIG_HOME", p / ".config"},
                                          {"XDG_DATA_HOME", p / ".local" / "share"}})
            env_.push_back(std::make_unique<ScopedEnv>(name, value.string()));
    }
    void TearDown() override {
        env_.clear();
        dir_.reset();
    }

private:
    std::unique_ptr<TempDir> dir_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace
}  // namespace kx::testing
