/*
 * Supplies the Windows side of the game search: install folders from the registry in both its 32-
 * and 64-bit views, the launcher's default install folder from its JSON settings, the roots of the
 * fixed drives, and no home folder. Each failure along the way yields fewer folders, not an error.
 */
#include "core/base/win32.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/game/game_locate.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

// A string value of a registry key, or empty.
std::wstring reg_string(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view) {
    HKEY h = nullptr;
    // A missing key in this view counts as an absent value.
    if (RegOpenKeyExW(root, key, 0, KEY_READ | view, &h) != ERROR_SUCCESS) return {};
    DWORD type = 0, size = 0;
    std::wstring out;
    if (RegQueryValueExW(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        // The first query gave only the type and byte size, which may include stored terminating
        // nulls; the size is turned into wide characters here and any trailing nulls are dropped
        // after the read.
        out.resize(size / sizeof(wchar_t));
        if (RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(out.data()), &size) !=
            ERROR_SUCCESS)
            out.clear();
        while (!out.empty() && out.back() == L'\0') out.pop_back();
    }
    RegCloseKey(h);
    return out;
}

std::wstring env(const wchar_t* name) {
    wchar_t buf[MAX_PATH * 2];
    // A result as large as the buffer or larger is the size a longer value would need, so such a
    // value yields empty, just like a missing one.
    DWORD n = GetEnvironmentVariableW(name, buf, static_cast<DWORD>(std::size(buf)));
    return (n > 0 && n < std::size(buf)) ? std::wstring(buf, n) : std::wstring();
}

class WinGameSearch : public GameSearchSystem {
public:
    std::vector<fs::path> registry_install_dirs() const override {
        std::vector<fs::path> out;
        auto add = [&out](const std::wstring& v) {
            if (!v.empty()) out.emplace_back(v);
        };
        // Both registry views are read so that keys redirected for 32-bit programs and native
        // 64-bit keys are both found; the search later drops repeats.
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            add(reg_string(HKEY_LOCAL_MACHINE,
                           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\World of Warcraft",
                           L"InstallLocation", view));
            add(reg_string(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Blizzard Entertainment\\World of Warcraft",
                           L"InstallPath", view));
        }
        // The launcher's default install folder, from its settings file.
        if (const std::wstring appdata = env(L"APPDATA"); !appdata.empty()) {
            std::ifstream in(fs::path(appdata) / L"Battle.net" / L"Battle.net.config", std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            // Parsed without exceptions: a missing, unreadable or malformed file gives a discarded
            // value and is skipped.
            const auto j = nlohmann::json::parse(ss.str(), nullptr, false);
            const auto p = nlohmann::json::json_pointer("/Client/Install/DefaultInstallPath");
            if (!j.is_discarded() && j.contains(p) && j.at(p).is_string()) {
                const std::string utf8 = j.at(p).get<std::string>();
                // The JSON string holds UTF-8, so it goes through u8string to keep non-ASCII
                // folder names intact.
                fs::path base(std::u8string(utf8.begin(), utf8.end()));
                out.push_back(base / L"World of Warcraft");
            }
        }
        return out;
    }
    std::vector<fs::path> fixed_drives() const override {
        std::vector<fs::path> out;
        const DWORD mask = GetLogicalDrives();
        // Bit i of the mask stands for drive letter A+i; for example, bit 2 is C:.
        for (int i = 0; i < 26; ++i) {
            if (!(mask & (1u << i))) continue;
            const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', L'\0'};
            if (GetDriveTypeW(root) == DRIVE_FIXED) out.emplace_back(root);
        }
        return out;
    }
    fs::path home() const override { return {}; }
};

}  // namespace

std::unique_ptr<GameSearchSystem> real_game_search_system() { return std::make_unique<WinGameSearch>(); }

}  // namespace kx
