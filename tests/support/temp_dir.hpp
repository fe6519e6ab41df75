#pragma once
// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes away.
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kx::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        const auto base = std::filesystem::temp_directory_path();
        // create_directory reports whether it made the folder, so a name
        // that is already taken (another test, another run) is never shared.
        for (int i = 0; i < 100; ++i) {
            auto candidate = base / ("kx_test_" + std::to_string(rd()) + std::to_string(rd()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("no temporary folder");
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace kx::testing
