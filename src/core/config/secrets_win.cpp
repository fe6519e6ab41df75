#include "core/base/win32.hpp"

// After <windows.h>, which it needs.
#include <dpapi.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/config/secrets_platform.hpp"
#include "i18n/i18n.hpp"

namespace kx::secrets_platform {

namespace fs = std::filesystem;

namespace {

const wchar_t* const DESCRIPTION = L"Korvane session";

}  // namespace

std::string seal(const std::string& plain) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, DESCRIPTION, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error(
            i18n::t("config.seal_failed", {{"err", "CryptProtectData " + std::to_string(GetLastError())}}));
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

bool open_blob(const std::string& blob, std::string& plain) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    plain.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

}  // namespace kx::secrets_platform
