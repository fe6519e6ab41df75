#pragma once
// Whole-file reads and writes for setting up and checking test folders.
// Plain streams, not the core's file functions, so a fault there cannot
// hide itself in a test's own set-up or check.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Everything below `root` by path relative to it: a file's bytes, a
// folder as "<folder>", a link as "<link>" (empty when `root` is missing).
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink())
            out[rel] = "<link>";
        else if (it->is_directory())
            out[rel] = "<folder>";
        else
            out[rel] = read_text(it->path());
    }
    return out;
}

}  // namespace kx::testing
