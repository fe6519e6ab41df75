#pragma once
// A throw-away game folder (…/_retail_/Interface/AddOns) and a private
// temporary folder, so tests can see that staging never outlives an install.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/report.hpp"
#include "core/base/values.hpp"
#include "core/config/settings.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"

namespace kxtest {

namespace fs = std::filesystem;

using kx::testing::make_temp_dir;
using kx::testing::read_text;
using kx::testing::write_text;

inline std::string toc(const std::string& version) {
    return "## Interface: 110000\n## Version: " + version + "\n";
}

class AddonFolder : public ::testing::Test {
protected:
    void SetUp() override {
        base = make_temp_dir("kx-test-addons-");
        wow = base / "World of Warcraft" / "_retail_";
        root = wow / "Interface" / "AddOns";
        fs::create_directories(root);
        tmp = base / "tmp";
        fs::create_directories(tmp);
        tmpdir_env.emplace("TMPDIR", tmp.string());
        cfg = kx::Settings{};
        cfg.base_url = "http://127.0.0.1:8000";
        cfg.wow_path = kx::path_text(wow);
        cfg.api_token = "";
        cfg.token = "";
    }
    void TearDown() override {
        tmpdir_env.reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    kx::LogFn logger() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    bool logged(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    std::string all_lines() const {
        std::string s;
        for (const auto& l : lines) s += l + "\n";
        return s;
    }
    // Nothing the install staged is left in the temporary folder.
    bool staging_clean() const { return fs::is_empty(tmp); }

    fs::path base, wow, root, tmp;
    kx::Settings cfg;
    std::vector<std::string> lines;
    // Staging goes to `tmp`; a test may point it elsewhere for a while.
    std::optional<kx::testing::ScopedEnv> tmpdir_env;
};

}  // namespace kxtest
