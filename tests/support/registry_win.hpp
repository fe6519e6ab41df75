#pragma once
// A string value of the real Windows registry set for one test and put back
// as it was afterwards (a developer's own entries survive the tests).
#include <optional>
#include <string>

#include "core/base/win32.hpp"

namespace kx::testing {

// The string value, or nothing when the key or the value is absent.
inline std::optional<std::wstring> reg_value(HKEY root, const std::wstring& key, const std::wstring& name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<std::wstring> out;
    if (RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        std::wstring v(size / sizeof(wchar_t), L'\0');
        if (RegQueryValueExW(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(v.data()), &size) ==
            ERROR_SUCCESS) {
            while (!v.empty() && v.back() == L'\0') v.pop_back();
            out = v;
        }
    }
    RegCloseKey(h);
    return out;
}

inline bool set_reg_value(HKEY root, const std::wstring& key, const std::wstring& name,
                          const std::wstring& value) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

inline void delete_reg_value(HKEY root, const std::wstring& key, const std::wstring& name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return;
    RegDeleteValueW(h, name.c_str());
    RegCloseKey(h);
}

// Remembers the value on construction and restores it (or its absence) on
// destruction.
class SavedRegValue {
public:
    SavedRegValue(HKEY root, std::wstring key, std::wstring name)
        : root_(root), key_(std::move(key)), name_(std::move(name)), before_(reg_value(root_, key_, name_)) {}
    ~SavedRegValue() {
        if (before_) {
            set_reg_value(root_, key_, name_, *before_);
        } else {
            delete_reg_value(root_, key_, name_);
        }
    }
    SavedRegValue(const SavedRegValue&) = delete;
    SavedRegValue& operator=(const SavedRegValue&) = delete;

private:
    HKEY root_;
    std::wstring key_, name_;
    std::optional<std::wstring> before_;
};

}  // namespace kx::testing
