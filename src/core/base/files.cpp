#include "core/base/files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include "core/base/files_platform.hpp"

namespace kx {

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size > 0) {
        data.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(data.data(), size);
        data.resize(static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    return data;
}

namespace {

std::string temp_suffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return ".tmp" + std::to_string(rd() % 100000) + "_" + std::to_string(counter++);
}

}  // namespace

void write_file_atomic(const fs::path& path, std::string_view bytes) {
    fs::path parent = path.parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    fs::path tmp = path;
    tmp += temp_suffix();
    std::error_code ec;
    auto old_perms = fs::status(path, ec).permissions();
    bool had_target = !ec && fs::exists(path, ec);
    try {
        files_platform::write_new_file(tmp, bytes);
        if (had_target) fs::permissions(tmp, old_perms, fs::perm_options::replace, ec);
        fs::rename(tmp, path);
    } catch (...) {
        fs::remove(tmp, ec);
        throw;
    }
}

fs::path path_from_text(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_text(const fs::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace kx
