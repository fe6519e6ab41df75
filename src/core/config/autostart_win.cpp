/*
 * Stores autostart entries as string values under the current user's Run registry key, behind the
 * RunKeyValues interface that RunKeyAutostart uses, and real_autostart connects the two. Names and
 * values cross the interface as UTF-8 std::string and are converted to and from UTF-16 on each
 * call. Each method opens the key, does one operation and closes it again, so no handle is kept
 * between calls.
 */
#include "core/base/win32.hpp"

#include "core/config/autostart.hpp"

namespace kx {

namespace fs = std::filesystem;

namespace {

const wchar_t* const RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Copying the bytes into a u8string makes path treat them as UTF-8, so wstring() converts them
// from UTF-8 rather than from the local code page.
std::wstring wide(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())).wstring(); }

// HKEY_CURRENT_USER\...\Run: per user, no elevation needed.
class RunKey : public RunKeyValues {
public:
    std::optional<std::string> get(const std::string& name) const override {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
        DWORD type = 0, size = 0;
        std::optional<std::string> out;
        const std::wstring w = wide(name);
        // The first query passes no buffer, so only the type and the byte size come back; the
        // second query reads into a buffer of that size.
        if (RegQueryValueExW(h, w.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            // The size is in bytes, so dividing by sizeof(wchar_t) gives UTF-16 units; stored
            // terminators are part of it and are trimmed after the read.
            std::wstring v(size / sizeof(wchar_t), L'\0');
            if (RegQueryValueExW(h, w.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(v.data()), &size) ==
                ERROR_SUCCESS) {
                while (!v.empty() && v.back() == L'\0') v.pop_back();
                const std::u8string u = fs::path(v).u8string();
                out = std::string(u.begin(), u.end());
            }
        }
        RegCloseKey(h);
        return out;
    }
    bool set(const std::string& name, const std::string& value) override {
        HKEY h = nullptr;
        // RegCreateKeyExW opens the key, or creates it when it is absent, so a first set also
        // works on a profile that has no Run key.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
            ERROR_SUCCESS)
            return false;
        const std::wstring v = wide(value);
        // The byte count includes the terminating null: a 5-character value writes 12 bytes.
        const bool ok =
            RegSetValueExW(h, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                           static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(h);
        return ok;
    }
    bool erase(const std::string& name) override {
        HKEY h = nullptr;
        // Any failure to open the key counts as nothing to erase, and so does a value that is
        // already gone; false comes only from a failed delete of a present value.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) return true;
        const LONG r = RegDeleteValueW(h, wide(name).c_str());
        RegCloseKey(h);
        return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    }
};

}  // namespace

std::unique_ptr<Autostart> real_autostart() {
    return std::make_unique<RunKeyAutostart>(std::make_shared<RunKey>());
}

}  // namespace kx
