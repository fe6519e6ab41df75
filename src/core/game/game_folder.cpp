#include "core/game/game_folder.hpp"

#include <system_error>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"

namespace kx {

namespace fs = std::filesystem;

std::string wow_path_of(const Settings& settings) { return trim(settings.wow_path); }

fs::path addons_root(const Settings& settings) {
    return fs::u8path(wow_path_of(settings)) / "Interface" / "AddOns";
}

fs::path addon_data_path(const Settings& settings) {
    return addons_root(settings) / "KorvaneGuildTool" / DATA_FILE_NAME;
}

std::optional<fs::path> existing_toc(const fs::path& toc_path) {
    std::error_code ec;
    if (fs::is_regular_file(toc_path, ec)) return toc_path;
    // An addon may ship only per-flavour files; the retail one stands in.
    std::string stem = toc_path.stem().string();
    for (const char* flavour : {"_Mainline", "-Mainline"}) {
        fs::path alt = toc_path.parent_path() / (stem + flavour + ".toc");
        if (fs::is_regular_file(alt, ec)) return alt;
    }
    return std::nullopt;
}

std::optional<std::string> read_toc_version(const fs::path& toc_path) {
    auto found = existing_toc(toc_path);
    if (!found) return std::nullopt;
    auto raw = read_file(*found);
    if (!raw) return std::nullopt;
    std::string_view text = *raw;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors' byte-order mark
    // Blanks within the line only: `\s` would carry an empty value over
    // the line end into the next line.
    static const Regex re(R"(^##[ \t]*Version:[ \t]*([^\r\n]*))", Regex::MULTILINE | Regex::ICASE);
    auto m = re.search(utf8_replace(std::string(text)));
    if (!m) return std::nullopt;
    std::string v = trim(m->str(1));
    if (v.empty()) return std::nullopt;
    return v;
}

}  // namespace kx
