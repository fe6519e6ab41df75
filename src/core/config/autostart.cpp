#include "core/config/autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kx {

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// One argument of a desktop entry's Exec key: quoted, with the characters the
// quoting reserves escaped, then escaped again as a string value is.
std::string exec_argument(const std::string& arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        // A lone % would be read as a field code.
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

}  // namespace

// ---- Run key ---------------------------------------------------------------------

std::string RunKeyAutostart::command_line(const fs::path& program) {
    return "\"" + utf8(program) + "\" " + AUTOSTART_FLAG;
}

bool RunKeyAutostart::enabled() const { return values_->get(AUTOSTART_NAME).has_value(); }

bool RunKeyAutostart::enable(const fs::path& program) {
    return !program.empty() && values_->set(AUTOSTART_NAME, command_line(program));
}

bool RunKeyAutostart::disable() { return values_->erase(AUTOSTART_NAME); }

// ---- XDG autostart ---------------------------------------------------------------

fs::path XdgAutostart::entry_path() {
    fs::path base;
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is ignored.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && from_utf8(x).is_absolute())
        base = from_utf8(x);
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = from_utf8(h) / ".config";
    if (base.empty()) return {};
    return base / "autostart" / "korvane.desktop";
}

std::string XdgAutostart::entry_text(const fs::path& program) {
    std::ostringstream out;
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << AUTOSTART_NAME << "\n"
        << "Comment=Guild companion for World of Warcraft\n"
        << "Exec=" << exec_argument(utf8(program)) << " " << AUTOSTART_FLAG << "\n"
        << "Icon=korvane\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    return out.str();
}

bool XdgAutostart::enabled() const {
    const fs::path p = entry_path();
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

bool XdgAutostart::enable(const fs::path& program) {
    const fs::path p = entry_path();
    if (p.empty() || program.empty()) return false;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    const fs::path tmp = p.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << entry_text(program);
        if (!f.good()) return false;
    }
    // Replaced whole, so a session manager never reads half an entry.
    fs::rename(tmp, p, ec);
    if (ec) fs::remove(tmp, ec);
    return enabled();
}

bool XdgAutostart::disable() {
    const fs::path p = entry_path();
    std::error_code ec;
    if (!p.empty()) fs::remove(p, ec);
    return !enabled();
}

}  // namespace kx
