#pragma once
// Whole-file reads and writes for setting up and checking test folders.
// Plain streams, not the core's file functions, so a fault there cannot
// hide itself in a test's own set-up or check.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace kx::testing {

// The file's bytes, or "<missing>" when it cannot be read.
inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` as the whole file, making its folders first.
inline void write_text(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A new folder named `prefix` and a random tail, under the system's
// temporary folder unless `prefix` is an absolute path. The caller removes it.
inline std::filesystem::path make_temp_dir(const std::string& prefix) {
    std::random_device rd;
    auto p = std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(p);
    return p;
}

}  // namespace kx::testing
