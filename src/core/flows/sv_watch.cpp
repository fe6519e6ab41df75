/*
 * Detects a finished save of one file by comparing a signature of path, modification time and
 * size. rebase takes the current signature as the known one. poll returns true only when a
 * signature that differs from the known one is seen on two polls in a row and the last early
 * report was at least MIN_GAP_SEC earlier.
 */
#include "core/flows/sv_watch.hpp"

#include <utility>

namespace kx {

namespace fs = std::filesystem;

SavedVariablesWatch::SavedVariablesWatch(Locate locate) : locate_(std::move(locate)) {}

std::optional<SavedVariablesWatch::Signature> SavedVariablesWatch::read() const {
    // An empty locator, or one that finds no file, yields nullopt. That equals a known nullopt, so
    // a file that stays missing never triggers.
    auto path = locate_ ? locate_() : std::nullopt;
    if (!path) return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(*path, ec);
    if (ec) return std::nullopt;
    const auto mtime = fs::last_write_time(*path, ec);
    if (ec) return std::nullopt;
    return Signature{*path, static_cast<std::int64_t>(mtime.time_since_epoch().count()), size};
}

void SavedVariablesWatch::rebase() {
    known_ = last_seen_ = read();
    watching_ = known_.has_value();
    changed_ = false;
}

bool SavedVariablesWatch::poll(double now) {
    const auto current = read();
    if (current == known_) {
        last_seen_ = current;
        changed_ = false;
        return false;
    }
    // Still being written: wait until two polls agree.
    const bool settled = changed_ && current == last_seen_;
    changed_ = true;
    last_seen_ = current;
    if (!settled || !current) return false;
    if (last_early_ && now - *last_early_ < MIN_GAP_SEC) return false;
    last_early_ = now;
    known_ = current;
    changed_ = false;
    return true;
}

}  // namespace kx
