#include "core/game/game_folder.hpp"

#include <system_error>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"

namespace kx {

namespace fs = std::filesystem;

std::string wow_path_of(const Config& cfg) { return trim(text_of(field(cfg, "wow_path"))); }

fs::path addons_root(const Config& cfg) { return fs::u8path(wow_path_of(cfg)) / "Interface" / "AddOns"; }

fs::path addon_data_path(const Config& cfg) { return addons_root(cfg) / "KorvaneGuildTool" / DATA_FILE_NAME; }

std::optional<std::string> read_toc_version(const fs::path& toc_path) {
    std::error_code ec;
    if (!fs::is_regular_file(toc_path, ec)) return std::nullopt;
    auto raw = read_file(toc_path);
    if (!raw) return std::nullopt;
    static const Regex re(R"(^##\s*Version:\s*(.+)$)", Regex::MULTILINE | Regex::ICASE);
    auto m = re.search(utf8_replace(*raw));
    if (!m) return std::nullopt;
    return trim(m->str(1));
}

}  // namespace kx
