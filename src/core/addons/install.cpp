/*
 * Installs, updates and removes addon folders in the game's AddOns folder from zip archives given
 * as bytes, as a file, or downloaded from the site. An archive is checked and unpacked into a
 * private temporary staging folder, and its addon folder, extra folders and shared folder are
 * found there before anything in AddOns changes; each is then moved in by place_folder through
 * `.kx-new-` and `.kx-old-` siblings. Data files the site wrote earlier are read first and written
 * into the staged folder so the swap carries them. A lock file beside AddOns lets an install that
 * gets it exclusively sweep leftovers of interrupted ones. The list commands handle addons one at
 * a time, turn failures into the result, run the class tool meta check and are recorded through
 * journaled.
 */
#include "core/addons/install.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "core/addons/class_meta.hpp"
#include "core/base/file_lock.hpp"
#include "core/base/files.hpp"
#include "core/base/files_platform.hpp"
#include "core/base/json.hpp"
#include "core/base/text.hpp"
#include "core/config/config.hpp"
#include "core/config/journal.hpp"
#include "core/net/url.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- folders

namespace {

// A random number below 10^9, a dash and a process-wide counter, such as "482913007-3"; the
// per-thread generator avoids shared state and the counter separates tags even if the generator
// repeats.
std::string random_tag() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(rng() % 1000000000ULL) + "-" + std::to_string(counter++);
}

// symlink_status makes a dangling link count as present; an error counts as absent.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

fs::path unused_sibling(const fs::path& dest, const std::string& prefix) {
    for (;;) {
        // For dest AddOns/Foo and prefix ".kx-new-" this yields AddOns/.kx-new-Foo-482913007-3,
        // retried until the name is free.
        fs::path p = dest.parent_path() / (prefix + dest.filename().string() + "-" + random_tag());
        if (!present(p)) return p;
    }
}

constexpr std::string_view STAGING_PREFIX = "kx-addon-";

// Staging folders ("kx-addon-<process id>-...") of installs that were killed
// outright: their process is gone and nothing else would ever remove them.
void sweep_dead_staging(const fs::path& base) {
    // The running process is never treated as dead, so its own live staging folders survive the
    // sweep.
    const unsigned long self = files_platform::current_process_id();
    std::vector<fs::path> dead;
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        if (!starts_with(name, STAGING_PREFIX)) continue;
        const std::string rest = name.substr(STAGING_PREFIX.size());
        const size_t dash = rest.find('-');
        // Only 1 to 10 digits before the first dash are accepted: "kx-addon-4242-17-0" gives rest
        // "4242-17-0", dash 4 and the first non-digit at 4, so pid 4242; "kx-addon-abc-1" is
        // skipped.
        if (dash == 0 || dash == std::string::npos || dash > 10 ||
            rest.find_first_not_of("0123456789") != dash)
            continue;
        const unsigned long pid = std::stoul(rest.substr(0, dash));
        if (pid != self && !files_platform::process_running(pid)) dead.push_back(it->path());
    }
    // Paths are collected first so the folder is not changed while it is iterated; removal errors
    // are ignored.
    for (const auto& p : dead) fs::remove_all(p, ec);
}

// Unique folder below the system's temporary folder, removed with the object.
class Staging {
public:
    Staging() {
        fs::path base = fs::temp_directory_path();
        // Each new Staging sweeps first, so folders of killed processes go away on the next
        // install.
        sweep_dead_staging(base);
        const std::string own =
            std::string(STAGING_PREFIX) + std::to_string(files_platform::current_process_id()) + "-";
        for (;;) {
            root_ = base / (own + random_tag());
            // create_directory returns false for a name that exists, which retries with a new tag;
            // other failures throw.
            if (fs::create_directory(root_)) break;
        }
        std::error_code ec;
        // Owner-only access; a failure to set it is ignored.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    ~Staging() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Staging does not create this path; extraction creates it, and the download uses it with a
    // .zip extension.
    fs::path content() const { return root_ / "x"; }

private:
    fs::path root_;
};

// First folder holding a file named `toc`: a folder before its subfolders.
std::optional<fs::path> find_toc_dir(const fs::path& dir, const std::string& toc) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    // A folder holding the toc is returned before any of its subfolders are searched; siblings are
    // tried in directory order.
    if (existing_toc(dir / toc)) return dir;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Links are not followed, so the search stays inside the unpacked tree.
        if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
        if (auto hit = find_toc_dir(it->path(), toc)) return hit;
    }
    return std::nullopt;
}

std::optional<fs::path> find_source(const fs::path& staging, const std::string& folder,
                                    const std::string& toc) {
    std::error_code ec;
    fs::path child = staging / folder;
    // A real top-level folder named like the addon wins without a toc check; only otherwise is the
    // tree searched by toc name.
    if (fs::is_directory(child, ec) && !fs::is_symlink(child, ec)) return child;
    return find_toc_dir(staging, toc);
}

std::optional<std::string> read_if_file(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return read_file(p);
}

std::string or_text(const std::optional<std::string>& v, const char* dflt) {
    return v ? *v : std::string(dflt);
}

// The session only goes to the site itself: a manifest may name an outside
// address for the class tool, which gets the download without it.
std::string bearer_for(const std::string& url, const std::string& base, const std::string& token) {
    std::string h = url_host_port(url);
    // Host and port must match the base exactly; a URL with no host, or with another host or port,
    // gets an empty bearer.
    return !h.empty() && h == url_host_port(base) ? token : std::string();
}

// Whether `top` is a folder in the archive (some entry lies below it),
// not a file at the root.
bool names_folder(const std::vector<std::string>& names, const std::string& top) {
    for (const auto& n : names)
        if (n.size() > top.size() && n.compare(0, top.size(), top) == 0 && n[top.size()] == '/') return true;
    return false;
}

// The folder an aside name `.kx-old-<Folder>-<n>-<m>` was taken from.
std::string aside_origin(const std::string& name, size_t prefix_len) {
    // ".kx-old-My-Addon-482913007-3" with prefix length 8 keeps "My-Addon-482913007-3", and two
    // cuts at the last dash leave "My-Addon"; dashes inside the folder name survive because only
    // the last two are cut.
    std::string rest = name.substr(prefix_len);
    for (int i = 0; i < 2; ++i) {
        size_t dash = rest.rfind('-');
        if (dash == std::string::npos) return "";
        rest.resize(dash);
    }
    return rest;
}

}  // namespace

void sweep_install_leftovers(const fs::path& root, const Reporter& report) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = path_text(it->path().filename());
        // Names are gathered before acting so renames do not disturb the iteration.
        if (starts_with(name, ".kx-new-") || starts_with(name, ".kx-old-") || starts_with(name, ".kx-del-"))
            found.push_back(it->path());
    }
    for (const auto& p : found) {
        std::string name = path_text(p.filename());
        std::error_code rm;
        // Only a real folder is ever put back; a link planted under one of
        // our names is removed as a link, never followed.
        const bool real_dir = fs::is_directory(fs::symlink_status(p, rm));
        if (starts_with(name, ".kx-old-") && real_dir) {
            // Interrupted between the two renames of a replacement: the old
            // content is the only copy, so it goes back where it came from.
            std::string origin = aside_origin(name, 8);
            // Put back only when the original name is free; if a folder already stands there, the
            // aside copy falls through to deletion.
            if (!origin.empty() && !present(root / fs::u8path(origin))) {
                fs::rename(p, root / fs::u8path(origin), rm);
                if (!rm) {
                    report.line(i18n::t("install.leftover_restored", {{"folder", origin}}));
                    continue;
                }
            }
        }
        // Links and files go through remove, so a link's target is never deleted.
        if (real_dir)
            fs::remove_all(p, rm);
        else
            fs::remove(p, rm);
        // A leftover that cannot be removed is passed over without a line and is tried again on
        // the next sweep.
        if (!rm) report.line(i18n::t("install.leftover_removed", {{"name", name}}));
    }
}

// On any failure the incoming copy is removed and the exception rethrown; dest is then either
// untouched or restored from its aside copy.
void place_folder(const fs::path& src, const fs::path& dest) {
    std::error_code ec;
    fs::path incoming = unused_sibling(dest, ".kx-new-");
    // A rename is tried first; it fails when staging and AddOns are on different volumes.
    fs::rename(src, incoming, ec);
    if (ec) {
        // Staging sits on another drive: copy beside the destination first so
        // that the step that replaces the old folder is a rename.
        try {
            fs::copy(src, incoming, fs::copy_options::recursive);
        } catch (...) {
            fs::remove_all(incoming, ec);
            throw;
        }
        // A failed removal of the source is ignored; the Staging object deletes it later.
        fs::remove_all(src, ec);
    }
    // Nothing to replace: a single rename finishes the job.
    if (!present(dest)) {
        try {
            fs::rename(incoming, dest);
        } catch (...) {
            fs::remove_all(incoming, ec);
            throw;
        }
        return;
    }
    // When exchange_paths succeeds the two folders have traded places, so incoming now holds the
    // old content.
    if (exchange_paths(incoming, dest)) {
        fs::remove_all(incoming, ec);  // now the old content
        return;
    }
    // Fallback of two renames; a kill between them leaves a `.kx-old-` folder that
    // sweep_install_leftovers moves back.
    fs::path old = unused_sibling(dest, ".kx-old-");
    try {
        fs::rename(dest, old);
    } catch (...) {
        fs::remove_all(incoming, ec);
        throw;
    }
    try {
        fs::rename(incoming, dest);
    } catch (...) {
        // Restores the old folder before the exception propagates; its own error is ignored.
        fs::rename(old, dest, ec);
        fs::remove_all(incoming, ec);
        throw;
    }
    fs::remove_all(old, ec);
}

// ---------------------------------------------------------------- install

bool overlay_shared_from_staging(const fs::path& tmp, const fs::path& root, const Reporter& report) {
    // Returns true only when the shared folder was placed.
    auto src = find_source(tmp, SHARED_ADDON_FOLDER, "KorvaneShared.toc");
    if (!src) return false;
    auto incoming = read_toc_version(*src / "KorvaneShared.toc");
    fs::path dest = root / SHARED_ADDON_FOLDER;
    std::error_code ec;
    bool installed = fs::is_directory(dest, ec);
    auto existing = installed ? read_toc_version(dest / "KorvaneShared.toc") : std::nullopt;
    // The installed copy is kept only when both versions were read and the incoming one is not
    // newer; any unreadable version leads to overwriting.
    if (installed && incoming && existing && !version_is_newer(incoming, existing)) {
        report.line(i18n::t("install.shared_kept", {{"installed", *existing}, {"zip", *incoming}}));
        return false;
    }
    place_folder(*src, dest);
    report.line(
        i18n::t("install.shared_placed", {{"version", or_text(incoming, "?")}, {"path", path_text(dest)}}));
    return true;
}

std::vector<fs::path> addon_disk_folders(const Settings& settings, const std::string& key) {
    // Main folder first, then extra folders without duplicates; the shared folder is left out, so
    // removing one addon never removes what others share.
    const AddonEntry& e = catalog_entry(key);
    fs::path root = addons_root(settings);
    std::vector<std::string> names{e.folder};
    for (const auto& x : e.extra_folders)
        if (x != SHARED_ADDON_FOLDER && std::find(names.begin(), names.end(), x) == names.end())
            names.push_back(x);
    std::vector<fs::path> out;
    for (const auto& n : names) out.push_back(root / n);
    return out;
}

// Order: the manifest's class_full zip, then the catalog path, then the legacy path only when a
// download token exists; repeats are dropped.
std::vector<std::string> class_full_urls(const Settings& settings, const Reporter& report) {
    const AddonEntry& e = catalog_entry("class");
    std::string base = base_without_slash(settings);
    std::vector<std::string> urls;
    auto add = [&](const std::string& raw) {
        std::string v = trim(raw);
        if (v.empty()) return;
        std::string url;
        if (starts_with(v, "http://") || starts_with(v, "https://")) {
            url = v;
        } else {
            // A relative path gets exactly one slash: "dl/x.zip" becomes base + "/dl/x.zip",
            // "/dl/x.zip" is appended as is.
            url = base + (v.front() == '/' ? "" : "/") + v;
        }
        if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
    };
    // Any manifest failure is swallowed; the fixed paths below are still added.
    try {
        json manifest = fetch_addon_manifest(settings, report);
        const json& addons = field(manifest, "addons");
        if (addons.is_object() && field(addons, "class_full").is_object())
            add(text_of(field(addons["class_full"], "zip")));
    } catch (const std::exception&) {
        // Without a manifest the fixed download paths still serve.
    }
    add(e.zip_path);
    if (!download_token(settings).empty()) add(e.legacy_zip_path);
    return urls;
}

namespace {

// Where a file-system step of an install failed, as the user knows it: the
// addon's folder in AddOns, AddOns itself (for our own siblings there), or
// the path outside it (in the temporary folder). Of a failed copy or rename
// into AddOns, the end in AddOns is the one that tells. The one step that
// names no path is the look-up of the temporary folder (empty).
std::string failed_folder(const fs::filesystem_error& err, const fs::path& root) {
    auto inside = [&](const fs::path& p) {
        fs::path rel = p.lexically_relative(root);
        // Inside means the relative path neither is empty nor starts with "..".
        return !p.empty() && !rel.empty() && *rel.begin() != "..";
    };
    // Of a copy or rename into AddOns, path2 is the destination there and is preferred over path1.
    const fs::path& p = inside(err.path2()) ? err.path2() : err.path1();
    if (p.empty()) return "";
    if (!inside(p)) return path_text(p);
    fs::path top = *p.lexically_relative(root).begin();
    // AddOns/Foo/Data/x.lua reports AddOns/Foo; a path that is AddOns itself, one of our `.kx-`
    // siblings or a top folder no longer present reports AddOns.
    if (top == "." || starts_with(path_text(top), ".kx-") || !present(root / top)) return path_text(root);
    return path_text(root / top);
}

CompanionError install_failure(const std::string& name, const fs::filesystem_error& err,
                               const fs::path& root) {
    const std::string folder = failed_folder(err, root);
    if (folder.empty())
        return CompanionError(
            i18n::t("install.failed_temp", {{"name", name}, {"err", err.code().message()}}));
    return CompanionError(
        i18n::t("install.failed", {{"name", name}, {"folder", folder}, {"err", err.code().message()}}));
}

// Order of work: read carried data, take the lock, check and list the archive, unpack and place
// everything from staging, then rewrite the remaining data copy, remove replaced folders and
// report the installed version.
Result install_archive(const Settings& settings, const std::string& key,
                       const std::function<std::unique_ptr<ZipArchive>()>& open_zip, const Reporter& report,
                       const ZipLimits& limits) {
    const AddonEntry& e = catalog_entry(key);
    std::string token = download_token(settings);
    const Reporter tell = report.hiding(token);
    fs::path root = addons_dir(settings);
    fs::path dest = root / e.folder;
    std::error_code ec;

    // Site-owned data files written earlier, put back after the new folder.
    std::optional<std::string> guild_data, news_data, class_data;
    // The first readable of the four candidates wins, current folder names before legacy ones.
    if (key == "guild") {
        for (const fs::path& p : {root / "KorvaneGuildTool" / "KorvaneGuildTool_Data.lua",
                                  root / "KorvaneGuildTool" / "KorvaneGuild_Data.lua",
                                  root / e.legacy_folder / "GuildMarlet_Data.lua",
                                  root / e.legacy_folder / "KorvaneGuildTool_Data.lua"}) {
            if ((guild_data = read_if_file(p))) break;
        }
    } else if (key == "news") {
        news_data = read_if_file(root / "KorvaneNews" / "Data" / "NewsData.lua");
    } else if (key == "class") {
        class_data = read_if_file(root / "KorvaneClassTool" / "Data" / "MarletData.lua");
        // Only real meta data is carried; a stub is dropped so the new package's own file stands.
        if (!is_real_class_meta(class_data)) class_data.reset();
    }

    // Installs share this lock; one that finds no other running sweeps what
    // an interrupted one left beside the addon folders.
    // The lock file sits in Interface, beside AddOns: nothing of ours in
    // the folder the game lists.
    FileLock lock(root.parent_path() / ".kx-install.lock");
    // Only an install that gets the lock exclusively sweeps; every install then holds it shared
    // for the rest of the work.
    if (lock.try_exclusive()) sweep_install_leftovers(root, tell);
    lock.shared();

    std::unique_ptr<ZipArchive> zip_holder = open_zip();
    ZipArchive& zip = *zip_holder;
    // Names, sizes and counts first: an absurd archive costs no more.
    check_zip(zip.get(), limits);
    std::vector<std::string> names = zip_file_names(zip.get());
    if (names.empty()) throw CompanionError(i18n::t("install.zip_empty", {{"path", e.zip_path}}));
    std::set<std::string> tops;
    // The text before the first slash; a root-level file gives its whole name.
    for (const auto& n : names) tops.insert(n.substr(0, n.find('/')));

    auto placed = [&](const fs::path& src, const fs::path& to) {
        try {
            place_folder(src, to);
        } catch (const fs::filesystem_error& err) {
            // File-system errors while placing name the target folder's own name.
            throw install_failure(path_text(to.filename()), err, root);
        }
    };

    // The carried files and the class tool's flags go into the staged
    // folder before it replaces the old one, so no interruption loses them.
    auto prepare = [&](const fs::path& staged) {
        if (guild_data) write_file_atomic(staged / "KorvaneGuildTool_Data.lua", *guild_data);
        if (news_data) write_file_atomic(staged / "Data" / "NewsData.lua", *news_data);
        if (class_data) write_file_atomic(staged / "Data" / "MarletData.lua", *class_data);
        // The class tool always gets full-package flags, with or without carried data.
        if (key == "class") write_class_full_flags(staged);
    };
    bool class_copy_staged = false;

    {
        // Everything is checked, unpacked and found in staging before the
        // AddOns folder is touched.
        Staging staging;
        fs::path tmp = staging.content();
        safe_extract_zip(zip.get(), tmp, limits);
        // One top entry not named like the addon: the whole unpacked content becomes the addon
        // folder, with no toc search and no extras.
        if (!tops.count(e.folder) && tops.size() == 1) {
            prepare(tmp);
            placed(tmp, dest);
        } else {
            auto src = find_source(tmp, e.folder, e.toc);
            if (!src) throw CompanionError(i18n::t("install.zip_no_toc", {{"file", e.toc}}));
            prepare(*src);
            placed(*src, dest);
            // Each extra folder is found by its own toc name; the shared folder is handled by the
            // overlay below.
            for (const auto& extra : e.extra_folders) {
                if (extra == SHARED_ADDON_FOLDER) continue;
                auto xs = find_source(tmp, extra, extra + ".toc");
                fs::path xdest = root / extra;
                if (xs) {
                    if (class_data && extra == "KorvaneClassTool_Data") {
                        // The carried data also goes into the staged data folder, so both copies
                        // arrive in the same move.
                        write_file_atomic(*xs / "MarletData.lua", *class_data);
                        class_copy_staged = true;
                    }
                    placed(*xs, xdest);
                    tell.line(
                        i18n::t("install.extra_installed", {{"folder", extra}, {"path", path_text(xdest)}}));
                } else {
                    tell.line(i18n::t("install.extra_missing", {{"folder", extra}}));
                }
            }
            // Folders of the archive this addon does not know: left out, but
            // said, so a package that grew a module is noticed.
            std::string unknown;
            // First component of the found folder relative to staging; the top that holds the
            // addon is not reported as unknown.
            fs::path src_top = *src->lexically_relative(tmp).begin();
            for (const auto& t : tops) {
                // When the toc sat in staging itself, every top belongs to the addon and nothing
                // is listed.
                if (*src == tmp) break;  // the whole archive was the addon
                if (t == e.folder || t == SHARED_ADDON_FOLDER || t == "__MACOSX" || fs::u8path(t) == src_top)
                    continue;
                if (std::find(e.extra_folders.begin(), e.extra_folders.end(), t) != e.extra_folders.end())
                    continue;
                // Root-level files are not folders and are never listed.
                if (!names_folder(names, t)) continue;
                unknown += (unknown.empty() ? "" : ", ") + t;
            }
            if (!unknown.empty())
                tell.line(i18n::t("install.unknown_folders", {{"name", e.name}, {"folders", unknown}}));
            try {
                // Errors from the shared overlay name the shared folder rather than the addon.
                overlay_shared_from_staging(tmp, root, tell);
            } catch (const fs::filesystem_error& err) {
                throw install_failure(SHARED_ADDON_FOLDER, err, root);
            }
        }
    }

    if (guild_data) tell.line(i18n::t("install.preserved_guild", {{"file", "KorvaneGuildTool_Data.lua"}}));
    if (news_data) tell.line(i18n::t("install.preserved", {{"file", "KorvaneNews/Data/NewsData.lua"}}));
    if (class_data) {
        tell.line(i18n::t("install.preserved", {{"file", "KorvaneClassTool/Data/MarletData.lua"}}));
        // A data folder that did not come from this archive gets the carried copy written
        // afterwards.
        if (!class_copy_staged && fs::is_directory(root / "KorvaneClassTool_Data", ec))
            write_file_atomic(root / "KorvaneClassTool_Data" / "MarletData.lua", *class_data);
        if (class_copy_staged || fs::is_directory(root / "KorvaneClassTool_Data", ec))
            tell.line(i18n::t("install.preserved", {{"file", "KorvaneClassTool_Data/MarletData.lua"}}));
    }
    if (key == "class") tell.line(i18n::t("install.class_flags"));
    for (const auto& old_name : e.replace_folders) {
        fs::path old = root / old_name;
        if (!present(old)) continue;
        // Skips an old name that resolves to the installed folder, such as one differing only in
        // case where names ignore case.
        if (fs::weakly_canonical(old, ec) == fs::weakly_canonical(dest, ec)) continue;
        std::error_code rm;
        fs::remove_all(old, rm);
        if (!rm) tell.line(i18n::t("install.legacy_removed", {{"folder", old_name}}));
    }
    // Read after placing; an unreadable version shows as "?".
    auto ver = read_toc_version(dest / e.toc);
    tell.line(i18n::t("install.installed",
                      {{"name", e.name}, {"version", or_text(ver, "?")}, {"path", path_text(dest)}}));
    return Result::ok;
}

}  // namespace

namespace {

// Runs one install step; a file-system failure anywhere in it (the game
// folder, the temporary folder) becomes this program's sentence.
template <class Step>
Result said_in_our_words(const Settings& settings, const std::string& key, Step&& step) {
    try {
        // Any CompanionError or other exception passes through untouched; only filesystem_error is
        // turned into the addon-named message.
        return step();
    } catch (const fs::filesystem_error& err) {
        throw install_failure(catalog_entry(key).name, err, addons_root(settings));
    }
}

Result install_downloaded(const Settings& settings, const std::string& key, const std::string& base,
                          const Reporter& report);

}  // namespace

Result install_addon_bytes(const Settings& settings, const std::string& key, std::string_view zip_bytes,
                           const Reporter& report, const ZipLimits& limits) {
    // The bytes are captured by reference and read during this call only.
    return said_in_our_words(settings, key, [&] {
        return install_archive(
            settings, key, [&] { return std::make_unique<ZipArchive>(zip_bytes); }, report, limits);
    });
}

Result install_addon_file(const Settings& settings, const std::string& key, const fs::path& zip_file,
                          const Reporter& report, const ZipLimits& limits) {
    return said_in_our_words(settings, key, [&] {
        return install_archive(
            settings, key, [&] { return std::make_unique<ZipArchive>(zip_file); }, report, limits);
    });
}

Result cmd_install_addon(const Settings& settings, const std::string& addon_id, const Reporter& report) {
    std::string key = resolve_addon_key(addon_id);
    std::string base = base_without_slash(settings);
    // Both settings are checked before any download starts.
    if (base.empty()) throw CompanionError(i18n::t("install.need_base_url"));
    if (wow_path_of(settings).empty()) throw CompanionError(i18n::t("install.need_wow_path"));
    return said_in_our_words(settings, key, [&] { return install_downloaded(settings, key, base, report); });
}

namespace {

Result install_downloaded(const Settings& settings, const std::string& key, const std::string& base,
                          const Reporter& report) {
    const AddonEntry& e = catalog_entry(key);
    addons_dir(settings);
    std::string token = download_token(settings);
    const Reporter tell = report.hiding(token);
    // The archive goes to a file in a staging folder of its own and is read
    // from there: memory does not grow with its size.
    Staging download_dir;
    // The archive is <staging>/x.zip and is removed with download_dir when this function returns,
    // after the install has read it.
    fs::path archive = download_dir.content().replace_extension(".zip");
    if (key == "class") {
        std::string last_err;
        bool ok = false;
        // URLs are tried in order and the first success ends the loop; each failure is reported,
        // and only the last message goes into the final error.
        for (const auto& url : class_full_urls(settings, tell)) {
            tell.line(i18n::t("install.downloading", {{"name", e.name}, {"url", url}}));
            try {
                // The bearer goes only to a URL on the site's own host and port.
                download_to_file(url, bearer_for(url, base, token), archive, &settings, 180);
                ok = true;
                break;
            } catch (const CompanionError& err) {
                last_err = err.what();
                tell.line(i18n::t("install.class_attempt_failed", {{"err", last_err}}));
            }
        }
        if (!ok) throw CompanionError(i18n::t("install.class_download_failed", {{"err", last_err}}));
    } else {
        std::string url = base + e.zip_path;
        tell.line(i18n::t("install.downloading", {{"name", e.name}, {"url", url}}));
        download_to_file(url, token, archive, &settings, 180);
    }
    return install_addon_file(settings, key, archive, tell);
}

}  // namespace

namespace {

bool is_all(const std::string& which) {
    std::string w = lower_ascii(trim(which));
    // Empty, "all" and "*" (any case, surrounding space trimmed) all mean every addon.
    return w.empty() || w == "all" || w == "*";
}

std::vector<std::string> keys_of(const std::string& which) {
    if (is_all(which)) return addon_keys();
    return {resolve_addon_key(which)};
}

// The class-tool check after a list command: its result does not change
// the command's own, and a failed meta download is reported, not raised.
// `class_installed`: this command has just put the full class tool in
// place, so a missing meta data file is no reason to download it again.
void run_class_check(Settings& settings, const Reporter& report, const std::optional<fs::path>& cfg_path,
                     bool class_installed = false) {
    try {
        ensure_class_meta_builds(settings, report.lines_only(), cfg_path, !class_installed);
    } catch (const CompanionError& err) {
        report.hiding(download_token(settings)).line(err.what());
    }
}

}  // namespace

static Result install_addons_once(Settings& settings, const std::string& which, const Reporter& report,
                                  const std::optional<fs::path>& cfg_path) {
    std::vector<std::string> keys = with_base_addon_keys(keys_of(which), false, &settings);
    Result code = Result::ok;
    bool class_installed = false;
    for (const auto& key : keys) {
        try {
            cmd_install_addon(settings, key, report);
            // Set only when the install returned without throwing.
            if (key == "class") class_installed = true;
        } catch (const std::exception& err) {
            // One addon's failure, of whatever kind, is that addon's only:
            // the others and the class-tool check still run.
            report.hiding(download_token(settings))
                .line(i18n::t("addons.error", {{"name", catalog_entry(key).name}, {"err", err.what()}}));
            // Any failure marks the whole command failed without stopping the loop.
            code = Result::failed;
        }
    }
    run_class_check(settings, report, cfg_path, class_installed);
    return code;
}

static Result update_addons_once(Settings& settings, const std::string& which, const Reporter& report,
                                 const std::optional<fs::path>& cfg_path, JournalFacts& facts) {
    std::vector<std::string> requested = keys_of(which);
    // Status of all addons is fetched first; only rows with update_available are installed.
    AddonStatusList rows = cmd_addon_status(settings, true, report);
    std::vector<std::string> keys = with_base_addon_keys(requested, true);
    std::string token = download_token(settings);
    const Reporter tell = report.hiding(token);
    std::vector<const AddonStatus*> todo;
    for (const auto& k : keys)
        if (const AddonStatus* row = find_status(rows, k); row && row->update_available) todo.push_back(row);
    if (todo.empty()) {
        for (const auto& k : keys) {
            const AddonStatus* row = find_status(rows, k);
            tell.line(i18n::t("addons.up_to_date", {{"name", row->name},
                                                    {"local", or_text(row->version, "—")},
                                                    {"remote", or_text(row->latest, "?")}}));
        }
        // The class check still runs when nothing needed updating.
        run_class_check(settings, tell, cfg_path);
        return Result::ok;
    }
    // Set only when there is something to update, so the journal's only_when_ran records nothing
    // otherwise.
    facts.ran = true;
    Result code = Result::ok;
    bool class_installed = false;
    for (const AddonStatus* row : todo) {
        tell.line(i18n::t("addons.updating",
                          {{"name", row->name},
                           {"from", row->version ? *row->version : i18n::t("addons.not_installed_yet")},
                           {"to", or_text(row->latest, "?")}}));
        try {
            cmd_install_addon(settings, row->id, tell);
            if (row->id == "class") class_installed = true;
        } catch (const std::exception& err) {
            tell.line(i18n::t("addons.error", {{"name", row->name}, {"err", err.what()}}));
            code = Result::failed;
        }
    }
    run_class_check(settings, tell, cfg_path, class_installed);
    return code;
}

namespace {

// Takes the folder out of the game's sight in one rename, then deletes it:
// a folder in use stays whole instead of half deleted.
void remove_path(const fs::path& p) {
    fs::path gone = unused_sibling(p, ".kx-del-");
    // A failed rename throws with the folder still in place; deletion errors afterwards are
    // ignored, and what remains is a `.kx-del-` leftover for the next install's sweep.
    fs::rename(p, gone);
    std::error_code ec;
    fs::remove_all(gone, ec);
}

}  // namespace

Result cmd_uninstall_addon(const Settings& settings, const std::string& addon_id, const Reporter& report) {
    std::string key = resolve_addon_key(addon_id);
    const AddonEntry& e = catalog_entry(key);
    if (wow_path_of(settings).empty()) throw CompanionError(i18n::t("addons.need_wow_path_remove"));
    std::string token = download_token(settings);
    const Reporter tell = report.hiding(token);
    std::vector<std::string> removed;
    for (const auto& folder : addon_disk_folders(settings, key)) {
        if (!present(folder)) continue;
        try {
            remove_path(folder);
        } catch (const fs::filesystem_error& err) {
            // The first folder that cannot be removed ends this addon's uninstall; folders removed
            // before it stay removed.
            throw CompanionError(i18n::t("addons.remove_failed", {{"folder", path_text(folder.filename())},
                                                                  {"err", err.code().message()}}));
        }
        removed.push_back(path_text(folder.filename()));
    }
    if (removed.empty()) {
        tell.line(i18n::t("addons.not_installed", {{"name", e.name}}));
    } else {
        std::string joined;
        for (const auto& r : removed) joined += (joined.empty() ? "" : ", ") + r;
        tell.line(i18n::t("addons.removed", {{"name", e.name}, {"folders", joined}}));
    }
    return Result::ok;
}

static Result uninstall_addons_once(const Settings& settings, const std::string& which,
                                    const Reporter& report) {
    std::vector<std::string> keys = keys_of(which);
    std::string token = download_token(settings);
    const Reporter tell = report.hiding(token);
    Result code = Result::ok;
    for (const auto& key : keys) {
        try {
            cmd_uninstall_addon(settings, key, tell);
        } catch (const CompanionError& err) {
            tell.line(i18n::t("addons.error", {{"name", catalog_entry(key).name}, {"err", err.what()}}));
            code = Result::failed;
        }
    }
    // The shared folder is removed only when every addon was targeted, and only with a game path
    // set.
    if (is_all(which) && !wow_path_of(settings).empty()) {
        fs::path shared = addons_root(settings) / SHARED_ADDON_FOLDER;
        if (present(shared)) {
            try {
                remove_path(shared);
                tell.line(i18n::t("addons.removed_folder", {{"folder", SHARED_ADDON_FOLDER}}));
            } catch (const fs::filesystem_error& err) {
                tell.line(i18n::t("addons.remove_folder_failed",
                                  {{"folder", SHARED_ADDON_FOLDER}, {"err", err.code().message()}}));
                code = Result::failed;
            }
        }
    }
    return code;
}

Result ensure_class_meta_builds(Settings& settings, const Reporter& report,
                                const std::optional<fs::path>& cfg_path, bool may_reinstall) {
    std::string wow = wow_path_of(settings);
    std::error_code ec;
    // A missing game folder, an unavailable AddOns folder or an absent class tool toc ends the
    // check quietly with ok.
    if (wow.empty() || !fs::is_directory(fs::u8path(wow), ec)) return Result::ok;
    fs::path root;
    try {
        root = addons_dir(settings);
    } catch (const std::exception&) {
        return Result::ok;
    }
    fs::path folder = root / "KorvaneClassTool";
    if (!existing_toc(folder / "KorvaneClassTool.toc").has_value()) return Result::ok;
    std::string token = download_token(settings);
    const Reporter tell = report.hiding(token);
    // Reinstalls only when allowed and the flags or data folder do not show the full package; a
    // non-ok install result is returned as is.
    if (may_reinstall && !class_tool_is_full(folder)) {
        tell.line(i18n::t("meta.class_reinstall"));
        try {
            if (Result rc = cmd_install_addon(settings, "class", tell); rc != Result::ok) return rc;
        } catch (const CompanionError& err) {
            tell.line(i18n::t("meta.class_install_failed", {{"err", err.what()}}));
            return Result::failed;
        }
    }
    // Without a session no meta is fetched; the login hint appears only while the tool is still
    // not full.
    if (!has_session(settings)) {
        if (!class_tool_is_full(folder)) tell.line(i18n::t("meta.class_needs_login"));
        return Result::ok;
    }
    return sync_class_meta(settings, tell, false, cfg_path);
}

namespace {

// What History shows of the target: the addon's own name, not the word
// typed or the internal key; "all" stays a word History translates.
json journal_target(const std::string& which) {
    json extra = {{"target", which}};
    // "all" stays as typed; otherwise the target's catalog name is added when the trimmed,
    // lower-cased word matches an id or alias, the last matching entry winning.
    if (lower_ascii(trim(which)) == "all") return extra;
    for (const auto& e : ADDON_CATALOG) {
        const std::string k = lower_ascii(trim(which));
        if (e.id == k || std::find(e.aliases.begin(), e.aliases.end(), k) != e.aliases.end())
            extra["addon"] = e.name;
    }
    return extra;
}

}  // namespace

// The journaled faces of the three addon commands; an update with nothing
// to update leaves no record.
Result cmd_install_addons(Settings& settings, const std::string& which, const Reporter& report,
                          const std::optional<fs::path>& cfg_path) {
    // The command runs with a lines-only reporter inside the journal record.
    return journaled(
        {.action = "install", .extra = journal_target(which)}, report.lines_only(),
        [&](const Reporter& r, JournalFacts&) { return install_addons_once(settings, which, r, cfg_path); });
}

Result cmd_update_addons(Settings& settings, const std::string& which, const Reporter& report,
                         const std::optional<fs::path>& cfg_path) {
    return journaled({.action = "update", .extra = journal_target(which), .only_when_ran = true},
                     report.lines_only(), [&](const Reporter& r, JournalFacts& facts) {
                         return update_addons_once(settings, which, r, cfg_path, facts);
                     });
}

Result cmd_uninstall_addons(const Settings& settings, const std::string& which, const Reporter& report) {
    return journaled(
        {.action = "uninstall", .extra = journal_target(which)}, report.lines_only(),
        [&](const Reporter& r, JournalFacts&) { return uninstall_addons_once(settings, which, r); });
}

}  // namespace kx
