#include "core/update/client_update.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/base/files.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/config/config.hpp"
#include "core/net/downloads.hpp"
#include "core/net/request.hpp"
#include "core/net/url.hpp"

#include "core/base/json.hpp"
#include "core/config/paths.hpp"
#include "core/update/install_layout.hpp"
#include "core/update/update_os.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

const char* const INDEPENDENT_ENV_DROP[] = {
    "QT_PLUGIN_PATH",  "QT_QPA_PLATFORM_PLUGIN_PATH", "QML_IMPORT_PATH",     "QML2_IMPORT_PATH",
    "LD_LIBRARY_PATH", "DYLD_LIBRARY_PATH",           "DYLD_FRAMEWORK_PATH", "DYLD_FALLBACK_LIBRARY_PATH",
    nullptr,
};

namespace {

std::string get(const UpdateInfo& info, const std::string& key) {
    auto it = info.find(key);
    return it == info.end() ? std::string() : it->second;
}

std::string site_base(const Settings& settings) {
    std::string base = trim(settings.base_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return prefer_https(base);
}

std::string with_slash(const std::string& p) { return (p.empty() || p[0] == '/') ? p : "/" + p; }

// Text of the path split at the last separator of either system, so a
// Windows path reads the same wherever the text is built.
std::pair<std::string, std::string> split_dir_name(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) return {"", path};
    return {path.substr(0, cut), path.substr(cut + 1)};
}

std::string download(const std::string& url, const Settings& settings) {
    return download_bytes(url, download_token(settings), &settings, 180);
}

std::optional<std::string> file_sha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return std::nullopt;
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    char buf[1 << 16];
    while (ok && in) {
        in.read(buf, sizeof buf);
        if (in.gcount() > 0) ok = EVP_DigestUpdate(ctx, buf, static_cast<size_t>(in.gcount())) == 1;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ok = ok && !in.bad() && EVP_DigestFinal_ex(ctx, md, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) return std::nullopt;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Where the staged executable must land: beside the running one, named
// after it, with the same permission bits (the execute bit above all).
void write_staged(const fs::path& staging, const fs::path& dest, const std::string& bytes) {
    write_file_atomic(staging, bytes);
    std::error_code ec;
    auto perms = fs::status(dest, ec).permissions();
    if (!ec) fs::permissions(staging, perms, fs::perm_options::replace, ec);
}

}  // namespace

UpdatePlatform default_update_platform() {
    UpdatePlatform p;
    p.exe_path = frozen_exe_path;
    p.temp_dir = [] {
        std::error_code ec;
        fs::path t = fs::temp_directory_path(ec);
        return ec ? fs::path(".") : t;
    };
    update_os::fill_platform(p);
    p.launch = launch_detached;
    return p;
}

UpdatePlatform& update_platform() {
    static UpdatePlatform platform = default_update_platform();
    return platform;
}

std::optional<fs::path> frozen_exe_path() {
    if (!is_frozen()) return std::nullopt;
    std::error_code ec;
    fs::path exe = executable_path();
    if (exe.empty()) return std::nullopt;
    fs::path p = fs::canonical(exe, ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

UpdateInfo parse_client_manifest(const json& manifest) {
    const json& block = field(manifest, "client");
    auto member = [&](const char* key) {
        const json& v = field(block, key);
        return trim(block.is_object() ? text_of(v) : std::string());
    };
    UpdateInfo out;
    out["name"] = member("name").empty() ? "Korvane" : member("name");
    out["version"] = member("version");
    std::string exe = member("exe");
    out["exe"] = exe.empty() ? "/downloads/Korvane.exe" : with_slash(exe);
    out["setup"] = with_slash(member("setup"));
    std::string sha = lower_ascii(member("sha256"));
    std::string setup_sha = lower_ascii(member("setup_sha256"));
    if (!sha.empty()) out["sha256"] = sha;
    if (!setup_sha.empty()) out["setup_sha256"] = setup_sha;
    return out;
}

std::optional<UpdateInfo> client_update_info(const Settings& settings, const std::string& local_version,
                                             const Reporter& report) {
    json manifest = fetch_addon_manifest(settings, report);
    UpdateInfo info = parse_client_manifest(manifest);
    const std::string& remote = info["version"];
    if (remote.empty() || !version_is_newer(remote, local_version)) return std::nullopt;
    // A release that failed to start here is not offered again; a newer one is.
    if (auto exe = update_platform().exe_path()) {
        if (auto root = install_layout::install_root_of(exe->parent_path());
            root && install_layout::bad_versions(*root).count(remote)) {
            report.line(i18n::t("update.bad_skipped", {{"version", remote}}));
            return std::nullopt;
        }
    }
    std::string base = site_base(settings);
    info["url"] = base + info["exe"];
    if (!info["setup"].empty()) info["setup_url"] = base + info["setup"];
    info["local"] = local_version;
    return info;
}

std::string ensure_setup_url(const UpdateInfo& info) {
    std::string setup = trim(get(info, "setup_url"));
    if (!setup.empty()) return setup;
    std::string url = get(info, "url");
    for (const char* ending : {"/Korvane.exe", "/Marlet.exe"}) {
        if (ends_with(url, ending))
            return url.substr(0, url.size() - std::strlen(ending)) + "/Korvane-Setup.exe";
    }
    return "";
}

std::string setup_file_name(const std::string& version) {
    std::string ver;
    for (unsigned char c : version) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_')
            ver += static_cast<char>(c);
    }
    return "Korvane-Setup-" + (ver.empty() ? std::string("update") : ver) + ".exe";
}

bool is_inno_install(const fs::path& exe) {
    bool korvane = false, client = false;
    std::string text = path_text(exe);
    size_t start = 0;
    while (start <= text.size()) {
        size_t cut = text.find_first_of("\\/", start);
        std::string part =
            lower_ascii(text.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        korvane = korvane || part == "korvane";
        client = client || part == "client";
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    return korvane && client;
}

fs::path setup_target_dir(const fs::path& dest) {
    // A version folder's program installs into the folder that holds them.
    if (auto root = install_layout::install_root_of(dest.parent_path())) return *root;
    fs::path folder = dest.parent_path();
    std::error_code ec;
    if (fs::is_regular_file(folder / "unins000.exe", ec) || is_inno_install(dest)) return folder;
    for (const char* var : {"LOCALAPPDATA", "APPDATA"}) {
        if (auto base = update_os::env_path(var)) return *base / "Korvane" / "Client";
    }
    return folder;
}

std::optional<std::string> verify_download(const fs::path& file, const std::string& expected_sha256,
                                           const std::string& source_url) {
    std::optional<std::string> failure;
    const UpdatePlatform& P = update_platform();
    std::string expected = lower_ascii(trim(expected_sha256));
    // The digest the site publishes for this file decides; without one, the
    // publisher's code signature must hold (where the system can check it).
    // Over plain HTTP from another machine the digest came by the same open
    // channel as the file: only the signature counts there.
    if (plain_http_remote(source_url)) {
        const std::string site = "http://" + url_host_port(source_url);
        if (!P.check_signature || P.check_signature(file))
            failure = i18n::t("update.plain_http_unsigned", {{"site", site}});
    } else if (!expected.empty()) {
        auto actual = file_sha256(file);
        if (!actual)
            failure = i18n::t("update.unreadable");
        else if (*actual != expected)
            failure = i18n::t("update.sha_mismatch");
    } else if (P.check_signature) {
        failure = P.check_signature(file);
    } else {
        failure = i18n::t("update.no_sha");
    }
    if (failure) {
        std::error_code ec;
        fs::remove(file, ec);
    }
    return failure;
}

Result apply_setup_update(const Settings& settings, const UpdateInfo& info, const fs::path& dest,
                          const Reporter& report) {
    UpdatePlatform& P = update_platform();
    const std::string token = download_token(settings);
    const Reporter tell = report.hiding(token);
    const std::string version = get(info, "version");
    const std::string url = ensure_setup_url(info);
    if (url.empty()) throw CompanionError(i18n::t("update.no_installer"));
    tell.line(i18n::t("update.downloading_installer", {{"version", version}, {"url", url}}));
    std::string bytes = download(url, settings);
    if (bytes.size() < MIN_CLIENT_DOWNLOAD_BYTES)
        throw CompanionError(i18n::t("update.installer_small", {{"size", bytes.size()}}));
    fs::path tmp = P.temp_dir();
    fs::path installer = tmp / setup_file_name(version);
    write_file_atomic(installer, bytes);
    if (auto why = verify_download(installer, get(info, "setup_sha256"), url))
        throw CompanionError(i18n::t("update.installer_verify", {{"why", *why}}));

    LaunchSpec spec;
    spec.program = installer;
    spec.args = {"/VERYSILENT",          "/NORESTART",   "/SUPPRESSMSGBOXES",
                 "/NOCLOSEAPPLICATIONS", "/CURRENTUSER", "/DIR=" + path_text(setup_target_dir(dest))};
    spec.cwd = tmp;
    spec.env = independent_frozen_env();
    spec.creation_flags = KX_DETACHED_PROCESS | KX_CREATE_NEW_PROCESS_GROUP;
    P.launch(spec);
    tell.line(i18n::t("update.installer_started", {{"version", version}}));
    return Result::ok;
}

bool replace_running_exe(const fs::path& dest, const fs::path& staging) {
    fs::path old = dest;
    old += ".old";
    std::error_code ec;
    if (fs::is_regular_file(old, ec)) fs::remove(old, ec);
    ec.clear();
    fs::rename(dest, old, ec);
    if (ec) return false;
    fs::rename(staging, dest, ec);
    if (ec) {
        std::error_code back;
        fs::rename(old, dest, back);
        return false;
    }
    return true;
}

void spawn_independent_exe(const fs::path& exe) {
    UpdatePlatform& P = update_platform();
    LaunchSpec spec;
    spec.cwd = exe.parent_path();
    spec.env = independent_frozen_env();
    if (P.script_supported) {
        // Through `start`, so the client gets its own window and process tree.
        spec.program = "cmd.exe";
        // Named relative to the working folder: cmd.exe would expand a
        // "%NAME%" in a full path.
        spec.args = {"/c", "start", "", "/D", ".", ".\\" + path_text(exe.filename())};
        spec.creation_flags = KX_CREATE_NO_WINDOW;
    } else {
        spec.program = exe;
    }
    P.launch(spec);
}

Environment independent_frozen_env(const std::optional<Environment>& base) {
    Environment env = base ? *base : current_environment();
    for (auto it = env.begin(); it != env.end();) {
        std::string name = lower_ascii(it->first);
        bool drop = false;
        for (const char* const* d = INDEPENDENT_ENV_DROP; *d && !drop; ++d) drop = name == lower_ascii(*d);
        it = drop ? env.erase(it) : std::next(it);
    }
    return env;
}

namespace {

// A value inside `set "NAME=value"`. A literal percent sign is doubled so
// the batch file does not read it as a variable. With delayed expansion on,
// a line holding `!` also gives carets a meaning: there `!` and `^` are
// escaped so a folder such as "Lu!gi" reaches the variable as it is.
std::string batch_value(const std::string& v) {
    const bool bang = v.find('!') != std::string::npos;
    std::string out;
    for (char c : v) {
        if (c == '%') out += '%';
        if (bang && (c == '!' || c == '^')) out += '^';
        out += c;
    }
    return out;
}

// A catalog sentence as the text of an `echo` (or `title`) line of the
// script, which runs with delayed expansion on. `vars` are the script's own
// variables (`!TRIES!`, `%PID%`) and stay live; every other character is
// literal: carets escape cmd's operators and quotes, `%` is doubled, and on
// a line that holds `!` (where a second caret pass runs) `!` and `^` are
// escaped once more.
std::string batch_echo_text(const std::string& text,
                            const std::vector<std::pair<std::string, std::string>>& vars) {
    // Placeholders are filled with marks first, so the sentence around them
    // is escaped and the variables are not.
    std::vector<i18n::Arg> marks;
    for (size_t i = 0; i < vars.size(); ++i)
        marks.emplace_back(vars[i].first, std::string("\x01") + char('A' + i) + "\x02");
    const std::string filled = vars.empty() ? text : i18n::fill_template(text, marks).value_or(text);
    bool bang = filled.find('!') != std::string::npos;
    for (const auto& v : vars) bang = bang || v.second.find('!') != std::string::npos;
    std::string out;
    for (size_t i = 0; i < filled.size(); ++i) {
        const char c = filled[i];
        if (c == '\x01' && i + 2 < filled.size() && filled[i + 2] == '\x02') {
            out += vars[static_cast<size_t>(filled[i + 1] - 'A')].second;
            i += 2;
        } else if (c == '%') {
            out += "%%";
        } else if (c == '!') {
            out += "^^!";
        } else if (c == '^') {
            out += bang ? "^^^^" : "^^";
        } else if (std::string_view("&|<>()\"").find(c) != std::string_view::npos) {
            out += '^';
            out += c;
        } else if (c == '\r' || c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string echo(const char* key, const std::vector<std::pair<std::string, std::string>>& vars = {},
                 const std::string& indent = "") {
    return "echo " + indent + batch_echo_text(i18n::t(key), vars);
}

}  // namespace

std::string client_update_helper_cmd(const fs::path& dest, const fs::path& staging, unsigned long pid) {
    const std::string exe = path_text(dest);
    const std::string neu = path_text(staging);
    auto [exedir, exename] = split_dir_name(exe);
    std::vector<std::string> L = {
        "@echo off",
        "setlocal EnableDelayedExpansion",
        // The script is UTF-8: read the lines holding paths and sentences in
        // that code page, not the console's, so "C:\\Users\\José" stays what it is.
        "chcp 65001 >nul",
        "title " + batch_echo_text(i18n::t("update.script_title"), {}),
        "set \"EXE=" + batch_value(exe) + "\"",
        "set \"NEW=" + batch_value(neu) + "\"",
        "set \"OLD=" + batch_value(exe) + ".old\"",
        "set \"EXEDIR=" + batch_value(exedir) + "\"",
        "set \"EXENAME=" + batch_value(exename) + "\"",
        "set PID=" + std::to_string(pid),
        "set TRIES=0",
        "set LTRIES=0",
        "set \"PIDFILE=!TEMP!\\_kv_upd_!PID!.txt\"",
        "echo.",
        echo("update.script_start"),
        echo("update.script_closing", {{"exe", "!EXENAME!"}, {"pid", "%PID%"}}),
        "taskkill /F /PID %PID% >nul 2>&1",
        "taskkill /F /IM \"!EXENAME!\" >nul 2>&1",
        "ping 127.0.0.1 -n 3 >nul",
        echo("update.script_replacing", {{"exe", "!EXENAME!"}}),
        ":swaptry",
        "del /F /Q \"!OLD!\" >nul 2>&1",
        "if exist \"!EXE!\" move /Y \"!EXE!\" \"!OLD!\" >nul 2>&1",
        "move /Y \"!NEW!\" \"!EXE!\" >nul 2>&1",
        "if exist \"!EXE!\" if not exist \"!NEW!\" goto swapped",
        "set /a TRIES+=1",
        "if !TRIES! GEQ 20 goto swapfail",
        echo("update.script_retry", {{"tries", "!TRIES!"}}, "  "),
        "taskkill /F /IM \"!EXENAME!\" >nul 2>&1",
        "ping 127.0.0.1 -n 2 >nul",
        "goto swaptry",
        ":swapfail",
        echo("update.script_swap_failed"),
        echo("update.script_close_all"),
        echo("update.script_copy"),
        "echo   !NEW!",
        "echo   -^> !EXE!",
        "ping 127.0.0.1 -n 12 >nul",
        "goto cleanup",
        ":swapped",
        echo("update.script_replaced"),
        "del /F /Q \"!OLD!\" >nul 2>&1",
        echo("update.script_restarting"),
    };
    for (const char* const* d = INDEPENDENT_ENV_DROP; *d; ++d)
        L.push_back(std::string("set \"") + *d + "=\"");
    for (std::string line : {
             std::string(":launch"),
             std::string("start \"\" /D \"!EXEDIR!\" \"!EXE!\""),
             std::string("ping 127.0.0.1 -n 3 >nul"),
             std::string("tasklist /FI \"IMAGENAME eq !EXENAME!\" /FO CSV /NH > \"!PIDFILE!\" 2>nul"),
             std::string("findstr /I /L /C:\"!EXENAME!\" \"!PIDFILE!\" >nul 2>&1"),
             std::string("if not errorlevel 1 goto launched"),
             std::string("set /a LTRIES+=1"),
             std::string("if !LTRIES! GEQ 5 goto launchfail"),
             echo("update.script_relaunch", {{"tries", "!LTRIES!"}}, "  "),
             std::string("goto launch"),
             std::string(":launched"),
             echo("update.script_done"),
             std::string("goto cleanup"),
             std::string(":launchfail"),
             echo("update.script_launch_failed"),
             echo("update.script_open_from"),
             std::string("echo   !EXE!"),
             std::string("ping 127.0.0.1 -n 8 >nul"),
             std::string("goto cleanup"),
             std::string(":cleanup"),
             std::string("del /F /Q \"!PIDFILE!\" >nul 2>&1"),
             // By its bare name in its own folder (the working folder): the
             // full path may hold "&", "^", "!" or "%NAME%", which this line
             // and the command line of the cmd.exe it starts would read.
             std::string("start \"\" /MIN cmd.exe /c \"ping 127.0.0.1 -n 2 >nul & del /F /Q \"%~nx0\"\""),
             std::string("exit /b 0"),
         })
        L.push_back(std::move(line));
    std::string out;
    for (const auto& l : L) out += l + "\r\n";
    return out;
}

Result apply_client_update(const Settings& settings, const UpdateInfo& info, const Reporter& report) {
    UpdatePlatform& P = update_platform();
    const std::string token = download_token(settings);
    const Reporter tell = report.hiding(token);
    const std::string version = get(info, "version");
    std::optional<fs::path> dest = P.exe_path();
    if (!dest) {
        tell.line(i18n::t("update.needs_rebuild", {{"version", version}}));
        return Result::needs_user;
    }

    // The installer is a Windows program; elsewhere only the swap applies.
    if (P.installer_supported) {
        std::string setup_url = ensure_setup_url(info);
        if (!setup_url.empty()) {
            UpdateInfo with_setup = info;
            with_setup["setup_url"] = setup_url;
            try {
                return apply_setup_update(settings, with_setup, *dest, tell);
            } catch (const std::exception& e) {
                tell.line(i18n::t("update.installer_fallback", {{"err", e.what()}}));
            }
        }
    }

    // The window's module beside the program is not in the download: the
    // new program would refuse it as another version's, so a swap would
    // leave the client without its window.
    const fs::path module = installed_window_module(dest->parent_path());
    if (!module.empty())
        throw CompanionError(
            i18n::t("update.needs_installer", {{"version", version}, {"path", path_text(module)}}));

    const std::string url = get(info, "url");
    tell.line(i18n::t("update.downloading", {{"version", version}, {"url", url}}));
    std::string bytes;
    std::string came_from = url;
    try {
        bytes = download(url, settings);
    } catch (const CompanionError&) {
        if (!ends_with(url, "/Korvane.exe")) throw;
        std::string fallback = url.substr(0, url.size() - std::strlen("/Korvane.exe")) + "/Marlet.exe";
        tell.line(i18n::t("update.fallback_download", {{"url", fallback}}));
        bytes = download(fallback, settings);
        came_from = fallback;
    }
    if (bytes.size() < MIN_CLIENT_DOWNLOAD_BYTES)
        throw CompanionError(i18n::t("update.client_small", {{"size", bytes.size()}}));

    fs::path staging = *dest;
    staging += ".new";
    write_staged(staging, *dest, bytes);
    if (auto why = verify_download(staging, get(info, "sha256"), came_from))
        throw CompanionError(i18n::t("update.client_verify", {{"why", *why}}));

    if (replace_running_exe(*dest, staging)) {
        tell.line(i18n::t("update.replaced", {{"version", version}}));
        spawn_independent_exe(*dest);
        return Result::ok;
    }
    if (!P.script_supported)
        throw CompanionError(
            i18n::t("update.cannot_replace",
                    {{"version", version}, {"path", path_text(*dest)}, {"staged", path_text(staging)}}));

    fs::path dir = dest->parent_path();
    fs::path script = dir / UPDATE_SCRIPT_NAME;
    write_file_atomic(script, client_update_helper_cmd(*dest, staging, P.pid()));
    LaunchSpec spec;
    spec.program = "cmd.exe";
    // cmd.exe expands %NAME% in its own command line, so the script is named
    // relative to its folder, the working folder, never by its full path.
    spec.args = {"/c", UPDATE_SCRIPT_NAME};
    spec.cwd = dir;
    spec.env = independent_frozen_env();
    spec.creation_flags = KX_CREATE_NEW_CONSOLE;
    P.launch(spec);
    tell.line(i18n::t("update.staged", {{"version", version}}));
    return Result::ok;
}

}  // namespace kx
