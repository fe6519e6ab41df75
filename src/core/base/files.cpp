#include "core/base/files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/base/files_platform.hpp"
#include "i18n/i18n.hpp"

namespace kx {

std::optional<std::string> read_file(const fs::path& path) {
    std::FILE* f = files_platform::open_for_reading(path);
    if (!f) return std::nullopt;
    std::string data;
    std::error_code ec;
    if (auto size = fs::file_size(path, ec); !ec) data.reserve(static_cast<size_t>(size));
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return data;
}

namespace {

// ".tmp<pid>_<n>": the writer's process id lets a later write tell a
// leftover of a killed run from the file of a writer still at work.
std::string temp_suffix() {
    static std::atomic<unsigned> counter{0};
    return ".tmp" + std::to_string(files_platform::current_process_id()) + "_" + std::to_string(counter++);
}

// The writer's id when `name` is `target` + ".tmp<digits>_<digits>".
std::optional<unsigned long> leftover_writer(const std::string& name, const std::string& target) {
    const std::string head = target + ".tmp";
    if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return std::nullopt;
    std::string_view rest(name);
    rest.remove_prefix(head.size());
    auto sep = rest.find('_');
    if (sep == 0 || sep == std::string_view::npos || sep + 1 == rest.size() || sep > 12) return std::nullopt;
    for (size_t i = 0; i < rest.size(); ++i)
        if (i != sep && (rest[i] < '0' || rest[i] > '9')) return std::nullopt;
    return std::stoul(std::string(rest.substr(0, sep)));
}

}  // namespace

fs::path write_temp_path(const fs::path& path) {
    fs::path tmp = path;
    tmp += temp_suffix();
    return tmp;
}

size_t remove_write_leftovers(const fs::path& path) {
    // A writer killed mid-write (kill -9, power loss) leaves its temporary
    // file; nothing else would ever remove it. Files of our own process, or
    // of one that still runs, may be in use and stay unless they are old.
    using namespace std::chrono_literals;
    const std::string target = path_text(path.filename());
    const unsigned long self = files_platform::current_process_id();
    size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto pid = leftover_writer(path_text(it->path().filename()), target);
        if (!pid || !it->is_regular_file(ec)) continue;
        bool stale = *pid != self && !files_platform::process_running(*pid);
        if (!stale) {
            auto age = fs::file_time_type::clock::now() - it->last_write_time(ec);
            stale = !ec && age > 1h;
        }
        std::error_code rm;
        if (stale && fs::remove(it->path(), rm)) ++removed;
    }
    return removed;
}

void write_file_atomic(const fs::path& path, std::string_view bytes, Durability durability) {
    fs::path parent = path.parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    remove_write_leftovers(path);
    const fs::path tmp = write_temp_path(path);
    std::error_code ec;
    // A folder where the file belongs is the user's: Windows would let the
    // busy-target fallback move it aside and the save pass as done.
    if (fs::is_directory(fs::symlink_status(path, ec)))
        throw fs::filesystem_error(i18n::t("files.cannot_rename"), tmp, path,
                                   std::make_error_code(std::errc::is_a_directory));
    auto old_perms = fs::status(path, ec).permissions();
    bool had_target = !ec && fs::exists(path, ec);
    try {
        files_platform::write_new_file(tmp, bytes, durability == Durability::flushed);
        if (had_target) fs::permissions(tmp, old_perms, fs::perm_options::replace, ec);
        files_platform::replace_file(tmp, path);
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
