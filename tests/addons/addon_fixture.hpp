#pragma once
// A throw-away game folder (…/_retail_/Interface/AddOns) and a private
// temporary folder, so tests can see that staging never outlives an install.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/report.hpp"
#include "core/base/values.hpp"
#include "core/base/json.hpp"

namespace kxtest {

namespace fs = std::filesystem;

inline fs::path make_temp_dir(const std::string& stem) {
    std::random_device rd;
    fs::path p = fs::temp_directory_path() / (stem + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

inline void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string get(const fs::path& p) {
    auto r = kx::read_file(p);
    return r ? *r : std::string("<missing>");
}

inline std::string toc(const std::string& version) { return "## Interface: 110000\n## Version: " + version + "\n"; }

class AddonFolder : public ::testing::Test {
protected:
    void SetUp() override {
        base = make_temp_dir("kx-test-addons-");
        wow = base / "World of Warcraft" / "_retail_";
        root = wow / "Interface" / "AddOns";
        fs::create_directories(root);
        tmp = base / "tmp";
        fs::create_directories(tmp);
        const char* old = std::getenv("TMPDIR");
        old_tmpdir = old ? old : "";
        had_tmpdir = old != nullptr;
        setenv("TMPDIR", tmp.c_str(), 1);
        cfg = kx::Config::object();
        cfg["base_url"] = "http://127.0.0.1:8000";
        cfg["wow_path"] = kx::path_text(wow);
        cfg["api_token"] = "";
        cfg["token"] = "";
    }
    void TearDown() override {
        if (had_tmpdir) setenv("TMPDIR", old_tmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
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
    kx::Config cfg;
    std::vector<std::string> lines;
    std::string old_tmpdir;
    bool had_tmpdir = false;
};

}  // namespace kxtest
