#pragma once
// Replaces the self-update's system facilities for one test (no installer,
// no script, no signature check, starts recorded instead of run) and puts
// the real ones back afterwards.
#include <filesystem>
#include <optional>
#include <vector>

#include "core/update/client_update.hpp"

namespace kx::testing {

struct FakeUpdatePlatform {
    UpdatePlatform saved = update_platform();
    std::optional<std::filesystem::path> exe;  // what exe_path answers
    std::vector<LaunchSpec> launched;

    FakeUpdatePlatform() {
        UpdatePlatform& p = update_platform();
        p.exe_path = [this] { return exe; };
        p.pid = [] { return 777ul; };
        p.installer_supported = false;
        p.script_supported = false;
        p.check_signature = nullptr;
        p.launch = [this](const LaunchSpec& s) { launched.push_back(s); };
    }
    ~FakeUpdatePlatform() { update_platform() = saved; }
    FakeUpdatePlatform(const FakeUpdatePlatform&) = delete;
    FakeUpdatePlatform& operator=(const FakeUpdatePlatform&) = delete;
};

}  // namespace kx::testing
