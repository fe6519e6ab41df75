#pragma once
// Notices the game saving SavedVariables (it writes them only at /reload,
// logout and exit), so that watch pushes staged edits at once instead of up
// to a whole interval later. A stat poll of one file: no measurable CPU, no
// platform notification API to depend on.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace kx {

class SavedVariablesWatch {
public:
    // How often to poll, and the least time between two early ticks.
    static constexpr double POLL_SEC = 2;
    static constexpr double MIN_GAP_SEC = 15;

    using Locate = std::function<std::optional<std::filesystem::path>()>;
    explicit SavedVariablesWatch(Locate locate);

    // Takes the file as it is now as the known state; called after every
    // tick, so the tick's own rewrite of the file never starts another.
    void rebase();
    // Whether there is a file to watch (as of the last rebase).
    bool watching() const { return watching_; }
    // The file being watched (as of the last rebase or early tick).
    std::optional<std::filesystem::path> file() const {
        return known_ ? std::optional<std::filesystem::path>(known_->path) : std::nullopt;
    }
    // Whether a change has been seen that has not settled into a tick yet.
    bool pending() const { return changed_; }
    // One poll at `now` (seconds): true when the file changed since the
    // known state and then stayed the same between two polls (the game
    // writes in pieces), and no early tick ran in the last MIN_GAP_SEC.
    bool poll(double now);

private:
    struct Signature {
        std::filesystem::path path;
        std::int64_t mtime = 0;
        std::uintmax_t size = 0;
        bool operator==(const Signature&) const = default;
    };
    std::optional<Signature> read() const;

    Locate locate_;
    std::optional<Signature> known_, last_seen_;
    bool watching_ = false;
    bool changed_ = false;
    std::optional<double> last_early_;
};

}  // namespace kx
