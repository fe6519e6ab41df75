/*
 * Opens zip archives from memory or from a file through libzip, checks every entry against size,
 * count, name and Windows collision rules before anything is written, extracts the checked file
 * entries below a destination, and builds archives in memory. plan_entries does all the checking:
 * it splits each name into parts, walks them through a tree keyed the way Windows compares names,
 * and returns the file entries to write with their resolved paths. check_zip only runs that plan,
 * while safe_extract_zip runs it and then extract_entries streams each file out. An Undo records
 * each new folder and file, so a throw part way removes them. Callers see CompanionError;
 * filesystem errors are translated in safe_extract_zip.
 */
#include "core/addons/archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "i18n/i18n.hpp"

namespace kx {

namespace fs = std::filesystem;

// The buffer source is made with freep 0, so it refers to the caller's bytes without owning them:
// those bytes must outlive this archive.
ZipArchive::ZipArchive(std::string_view bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (src) {
        // No ZIP_CHECKCONS: it refuses valid archives (data descriptors
        // after sized local headers, forced Zip64); our own checks cover
        // names, sizes and counts, and libzip verifies each CRC on read.
        zf_ = zip_open_from_source(src, ZIP_RDONLY, &err);
        // If opening fails the source still belongs to us and is freed here; on success the
        // archive owns it, and zip_discard in the destructor releases both.
        if (!zf_) zip_source_free(src);
    }
    // zf_ stays null both when the source cannot be made and when opening fails, so this one
    // branch reports either; the message is copied before zip_error_fini releases err.
    if (!zf_) {
        std::string why = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw CompanionError(i18n::t("addons.zip.not_zip", {{"err", why}}));
    }
    zip_error_fini(&err);
}

ZipArchive::ZipArchive(const fs::path& file) {
    zip_error_t err;
    zip_error_init(&err);
#ifdef _WIN32
    // The wide-character source keeps non-ASCII Windows paths intact; start 0 and length -1 mean
    // the whole file.
    zip_source_t* src = zip_source_win32w_create(file.c_str(), 0, -1, &err);
#else
    zip_source_t* src = zip_source_file_create(file.c_str(), 0, -1, &err);
#endif
    if (src) {
        zf_ = zip_open_from_source(src, ZIP_RDONLY, &err);  // no ZIP_CHECKCONS, as above
        if (!zf_) zip_source_free(src);
    }
    if (!zf_) {
        std::string why = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw CompanionError(i18n::t("addons.zip.not_zip", {{"err", why}}));
    }
    zip_error_fini(&err);
}

ZipArchive::~ZipArchive() {
    if (zf_) zip_discard(zf_);
}

namespace {

// Backslashes become slashes so names stored with Windows separators split into parts like any
// other; a null name becomes empty.
std::string slashed(const char* raw) {
    std::string n = raw ? raw : "";
    for (char& c : n)
        if (c == '\\') c = '/';
    return n;
}

// An empty name counts as a folder, so it never becomes a planned file.
bool is_dir_name(const std::string& n) { return n.empty() || n.back() == '/'; }

bool is_symlink_entry(zip_t* zf, zip_uint64_t i) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(zf, i, 0, &opsys, &attr) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return false;
    // The top 16 bits of the external attributes hold the Unix mode; 0170000 masks the file type
    // and 0120000 is a symbolic link, so 0120777 << 16, as build_zip writes, is detected.
    return ((attr >> 16) & 0170000u) == 0120000u;
}

// A name that stays below the destination: no absolute form, no drive
// letter, no `..` part.
bool name_is_safe(const std::string& n) {
    if (n.empty()) return false;
    if (n.front() == '/') return false;
    // "C:x" or "c:/x" is refused on every platform, since Windows would place it on a drive.
    if (n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')))
        return false;
    size_t start = 0;
    while (start <= n.size()) {
        size_t end = n.find('/', start);
        if (end == std::string::npos) end = n.size();
        std::string_view part(n.data() + start, end - start);
        if (part == "..") return false;
        // A later part whose second byte is a colon, as in "a/D:x", is refused the same way.
        if (part.find(':') != std::string_view::npos && part.size() >= 2 && part[1] == ':') return false;
        start = end + 1;
    }
    // The joined, normalised path must still begin with the destination.
    fs::path base("/kx-dest");
    // A second guard after the part scan: the name is joined under a fixed absolute base and
    // normalised lexically, and the first part of the result relative to the base must not be
    // "..". Example: "x/./y" gives "x/y" and is accepted.
    fs::path target = (base / fs::u8path(n)).lexically_normal();
    auto rel = target.lexically_relative(base);
    return !rel.empty() && *rel.begin() != "..";
}

zip_int64_t entry_count(zip_t* zf) { return zip_get_num_entries(zf, 0); }

// A name as a message shows it: a long one cut on a character boundary.
std::string shown(const std::string& stored) {
    // Names up to 120 bytes (96 + 24) are shown whole; a longer one is cut at byte 96, moved back
    // past UTF-8 continuation bytes (10xxxxxx) so no character is split.
    constexpr size_t keep = 96;
    if (stored.size() <= keep + 24) return stored;
    size_t cut = keep;
    while (cut > 0 && (static_cast<unsigned char>(stored[cut]) & 0xC0) == 0x80) --cut;
    return i18n::t("addons.zip.name_cut", {{"start", stored.substr(0, cut)}, {"size", stored.size()}});
}

// One part of a name as Windows compares it: letter case ignored, trailing
// dots and blanks dropped (a part of nothing else kept as it is).
std::string part_key(std::string_view part) {
    size_t end = part.size();
    while (end > 0 && (part[end - 1] == '.' || part[end - 1] == ' ')) --end;
    // Example: "Data. " keys as "data"; "..." has nothing left after trimming, so it keys as
    // itself rather than as an empty part.
    if (end == 0) end = part.size();
    return roster_text::lower(part.substr(0, end));
}

// The names met so far, one node per part: each entry costs a walk along
// its own parts, never a copy of every parent prefix.
struct NameNode {
    // Children are keyed by part_key, so "Foo" and "foo " reach the same node.
    std::map<std::string, std::unique_ptr<NameNode>, std::less<>> kids;
    std::string spelling;  // the part as first met: later spellings land here too
    // dir_entry marks a folder entry ending here and is_file a file entry ending here; the planner
    // refuses any name that would make one node both.
    bool dir_entry = false;
    bool is_file = false;
    std::string file_stored;  // the file entry's name as stored
};

// A file entry to extract, at its name as Windows would resolve it.
struct PlannedFile {
    zip_uint64_t index;
    std::string rel;  // parts joined by '/', in their first spelling
    std::string stored;
};

// Reads names and declared sizes only, never entry data. Returns file entries in archive order;
// folder entries are recorded in the tree but return nothing.
std::vector<PlannedFile> plan_entries(zip_t* zf, const ZipLimits& limits) {
    zip_int64_t n = entry_count(zf);
    // A negative count from libzip is refused like an archive with too many entries.
    if (n < 0 || static_cast<std::uint64_t>(n) > limits.max_entries)
        throw CompanionError(i18n::t("addons.zip.too_many", {{"n", n}, {"max", limits.max_entries}}));
    std::uint64_t total = 0;
    NameNode root;
    std::vector<PlannedFile> out;
    std::vector<std::pair<size_t, size_t>> parts;  // start, length
    for (zip_int64_t i = 0; i < n; ++i) {
        auto idx = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(zf, idx, ZIP_FL_ENC_GUESS);
        std::string stored = raw ? raw : "";
        // Bounds before anything that works per part or per folder level.
        if (stored.size() > MAX_ENTRY_NAME_BYTES)
            throw CompanionError(
                i18n::t("addons.zip.name_long",
                        {{"name", shown(stored)}, {"size", stored.size()}, {"max", MAX_ENTRY_NAME_BYTES}}));
        std::string name = slashed(raw);
        parts.clear();
        // Parts are stored as offsets into name, dropping empty and "." parts: "a//./b/" gives "a"
        // and "b". The loop runs until start passes the end, so the last part is included.
        for (size_t start = 0; start <= name.size();) {
            size_t end = name.find('/', start);
            if (end == std::string::npos) end = name.size();
            std::string_view part(name.data() + start, end - start);
            if (!part.empty() && part != ".") {
                if (part.size() > MAX_ENTRY_PART_BYTES)
                    throw CompanionError(i18n::t(
                        "addons.zip.part_long",
                        {{"name", shown(stored)}, {"size", part.size()}, {"max", MAX_ENTRY_PART_BYTES}}));
                parts.emplace_back(start, part.size());
            }
            start = end + 1;
        }
        // Depth counts only the kept parts, so "a/./b" has depth 2.
        if (parts.size() > MAX_ENTRY_DEPTH)
            throw CompanionError(
                i18n::t("addons.zip.too_deep",
                        {{"name", shown(stored)}, {"depth", parts.size()}, {"max", MAX_ENTRY_DEPTH}}));
        // The safety and symlink checks below run for file entries.
        const bool dir = is_dir_name(name);
        if (!dir) {
            // The last part names the file itself: "a/." would be the folder.
            std::string_view last(name);
            // Takes the text after the last slash: in "a/." that is ".", which the part split
            // dropped, so it is caught here.
            last.remove_prefix(last.rfind('/') == std::string_view::npos ? 0 : last.rfind('/') + 1);
            // parts.empty() catches a name such as "//" that is made only of slashes and would
            // resolve to the destination itself.
            if (!name_is_safe(name) || last == "." || parts.empty() || is_symlink_entry(zf, idx))
                throw CompanionError(i18n::t("addons.zip.unsafe", {{"name", shown(stored)}}));
        }
        NameNode* node = &root;
        std::string rel;
        rel.reserve(name.size());
        // Walks or grows the tree one part at a time; a new node keeps the part's first spelling,
        // so later names differing only in case or trailing dots reuse it.
        for (size_t k = 0; k < parts.size(); ++k) {
            const auto [start, len] = parts[k];
            std::string_view part(name.data() + start, len);
            const bool last = k + 1 == parts.size();
            std::string key = part_key(part);
            auto it = node->kids.find(key);
            if (it == node->kids.end()) {
                auto made = std::make_unique<NameNode>();
                made->spelling = std::string(part);
                it = node->kids.emplace(std::move(key), std::move(made)).first;
            }
            NameNode* child = it->second.get();
            // Reaching a node that already holds a file is a collision. The four throws tell apart
            // a longer name below that file, a folder entry at its name, the same stored name
            // twice, and a different spelling Windows resolves to the same file.
            if (child->is_file) {
                if (!last)
                    throw CompanionError(
                        i18n::t("addons.zip.below_file",
                                {{"name", shown(stored)}, {"file", shown(name.substr(0, start + len))}}));
                if (dir)
                    throw CompanionError(i18n::t("addons.zip.file_and_folder", {{"name", shown(stored)}}));
                if (child->file_stored == stored)
                    throw CompanionError(i18n::t("addons.zip.twice", {{"name", shown(stored)}}));
                throw CompanionError(
                    i18n::t("addons.zip.same_on_windows",
                            {{"name", shown(stored)}, {"other", shown(child->file_stored)}}));
            }
            // rel joins first spellings, so "A/x.lua" then "a/y.lua" both extract under "A".
            if (!rel.empty()) rel += '/';
            rel += child->spelling;
            if (last && !dir) {
                // A file may not land where a folder entry or a longer name was already seen; the
                // opposite order is caught by the is_file test above.
                if (child->dir_entry || !child->kids.empty())
                    throw CompanionError(i18n::t("addons.zip.file_and_folder", {{"name", shown(stored)}}));
                child->is_file = true;
                child->file_stored = stored;
            }
            if (last && dir) child->dir_entry = true;
            node = child;
        }
        // Folder entries add no size and no planned file; extraction creates folders only as
        // parents of files.
        if (dir) continue;
        zip_stat_t st;
        zip_stat_init(&st);
        // Only declared sizes count here; an entry without one passes, and extraction bounds its
        // real bytes.
        if (zip_stat_index(zf, idx, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            total += st.size;
            // The second test catches a single huge size even if adding it wrapped total around.
            if (total > limits.max_total_bytes || st.size > limits.max_total_bytes)
                throw CompanionError(i18n::t("addons.zip.too_large", {{"max", limits.max_total_bytes}}));
        }
        out.push_back({idx, std::move(rel), std::move(stored)});
    }
    return out;
}

}  // namespace

// Lists file entry names, with parts normalised as the planner splits them, but applies none of
// plan_entries' bounds, safety or collision checks and never throws for a name.
std::vector<std::string> zip_file_names(zip_t* zf) {
    std::vector<std::string> names;
    zip_int64_t n = entry_count(zf);
    for (zip_int64_t i = 0; i < n; ++i) {
        std::string name = slashed(zip_get_name(zf, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS));
        if (is_dir_name(name)) continue;
        std::string clean;
        clean.reserve(name.size());
        for (size_t start = 0; start <= name.size();) {
            size_t end = name.find('/', start);
            if (end == std::string::npos) end = name.size();
            std::string_view part(name.data() + start, end - start);
            if (!part.empty() && part != ".") {
                if (!clean.empty()) clean += '/';
                clean += part;
            }
            start = end + 1;
        }
        if (!clean.empty()) names.push_back(std::move(clean));
    }
    return names;
}

// Validates without writing: the plan is built and dropped, throwing CompanionError at the first
// rule an entry breaks.
void check_zip(zip_t* zf, const ZipLimits& limits) { (void)plan_entries(zf, limits); }

namespace {

// What an extraction made, taken away again when it stops part way, so a
// refused archive leaves the destination as it found it.
class Undo {
public:
    Undo() = default;
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;
    // Creates `dir` with its missing parents, remembering the topmost new one.
    void make_dirs(const fs::path& dir) {
        fs::path top;
        std::error_code ec;
        // Climbs from dir while paths are missing; the last missing one is the topmost new folder.
        // Example: with dest/a existing, dir dest/a/b/c gives top dest/a/b, whose removal takes
        // everything made below it.
        for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
            top = p;
            // At the filesystem root the parent equals the path, which would otherwise loop
            // forever.
            if (p == p.parent_path()) break;
        }
        fs::create_directories(dir);
        if (!top.empty()) made_.push_back(top);
    }
    void made(const fs::path& file) { made_.push_back(file); }
    // Called once extraction succeeded, so the destructor removes nothing.
    void keep() { made_.clear(); }
    ~Undo() {
        std::error_code ec;
        // Newest first, so files go before the folders made earlier; errors are ignored because
        // this runs while an exception unwinds.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove_all(*it, ec);
    }

private:
    std::vector<fs::path> made_;
};

[[noreturn]] void throw_file_error(const char* what, const fs::path& p) {
    // errno is read first; zero becomes EIO so the thrown code never reads as success.
    int e = errno;
    throw fs::filesystem_error(what, p, std::error_code(e ? e : EIO, std::generic_category()));
}

void extract_entries(zip_t* zf, const std::vector<PlannedFile>& files, const fs::path& dest,
                     const ZipLimits& limits, Undo& undo) {
    // A bomb lies about its sizes: no entry may inflate past what it
    // declares, and the whole archive past the sum of the declarations.
    std::uint64_t declared_total = 0;
    zip_int64_t n = entry_count(zf);
    // Sums the declared sizes of all entries, folder entries included.
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zf, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            declared_total += st.size;
    }
    // Example: declarations summing to 3 MB under a 1 MiB limit give a bound of 1 MiB;
    // declarations of 200 KB give 200 KB.
    std::uint64_t bound = std::min(declared_total, limits.max_total_bytes);
    std::uint64_t written = 0;
    // One 256 KiB buffer is reused for every entry.
    std::vector<char> buf(1 << 18);
    fs::path last_parent;
    for (const PlannedFile& f : files) {
        const zip_uint64_t idx = f.index;
        const std::string& stored = f.stored;
        fs::path target = dest / fs::u8path(f.rel);
        fs::path parent = target.parent_path();
        // Files come in archive order, so consecutive files in one folder create it only once.
        if (parent != last_parent) {
            undo.make_dirs(parent);
            last_parent = parent;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry without a declared size may inflate up to the whole limit.
        std::uint64_t entry_declared = limits.max_total_bytes;
        if (zip_stat_index(zf, idx, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) entry_declared = st.size;
        // zip_fclose closes the entry on every exit, throws included.
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> zfile(zip_fopen_index(zf, idx, 0), zip_fclose);
        if (!zfile)
            throw CompanionError(
                i18n::t("addons.zip.cannot_read", {{"name", shown(stored)}, {"err", zip_strerror(zf)}}));
        std::error_code ec;
        // Only files that did not exist are recorded for removal; an existing file is truncated
        // and written over in place.
        bool is_new = !fs::exists(fs::symlink_status(target, ec));
        // Cleared so throw_file_error reports this open's failure and not an older errno.
        errno = 0;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) throw_file_error("cannot create", target);
        if (is_new) undo.made(target);
        std::uint64_t entry_written = 0;
        for (;;) {
            zip_int64_t got = zip_fread(zfile.get(), buf.data(), buf.size());
            if (got < 0)
                throw CompanionError(
                    i18n::t("addons.zip.cannot_read",
                            {{"name", shown(stored)}, {"err", zip_file_strerror(zfile.get())}}));
            if (got == 0) break;
            entry_written += static_cast<std::uint64_t>(got);
            written += static_cast<std::uint64_t>(got);
            // Both limits are tested before the chunk is written, so an over-long entry never
            // writes its excess.
            if (entry_written > entry_declared)
                throw CompanionError(
                    i18n::t("addons.zip.over_declared", {{"name", shown(stored)}, {"size", entry_declared}}));
            if (written > bound) throw CompanionError(i18n::t("addons.zip.over_bound", {{"max", bound}}));
            out.write(buf.data(), got);
        }
        errno = 0;
        out.close();
        // close flushes the stream, so a write failure such as a full disk shows up here.
        if (!out) throw_file_error("cannot write", target);
    }
}

}  // namespace

void safe_extract_zip(zip_t* zf, const fs::path& dest_in, const ZipLimits& limits) {
    const std::vector<PlannedFile> files = plan_entries(zf, limits);
    // weakly_canonical resolves existing parts of the path, so Undo and the relative names in
    // messages use the real location.
    fs::path dest = fs::weakly_canonical(fs::absolute(dest_in));
    Undo undo;
    try {
        undo.make_dirs(dest);
        extract_entries(zf, files, dest, limits, undo);
    } catch (const fs::filesystem_error& err) {
        throw CompanionError(i18n::t("addons.zip.cannot_unpack",
                                     {{"name", shown(path_text(err.path1().lexically_relative(dest)))},
                                      {"err", err.code().message()}}));
    }
    undo.keep();
}

// Builds an archive in memory from name and data pairs; entry data is read from items at
// zip_close, which is why items stay alive for the whole call.
std::string build_zip(const std::vector<ZipItem>& items) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src) throw std::runtime_error("cannot create zip buffer");
    // The extra reference keeps src alive after zip_close, which would otherwise free it with the
    // archive, so the finished bytes can be read back.
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!za) {
        zip_source_free(src);
        throw std::runtime_error("cannot open zip buffer");
    }
    for (const auto& it : items) {
        zip_source_t* data = zip_source_buffer(za, it.data.data(), it.data.size(), 0);
        zip_int64_t idx = data ? zip_file_add(za, it.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            // A source that zip_file_add refused still belongs to us and is freed before the
            // archive is dropped.
            if (data) zip_source_free(data);
            zip_discard(za);
            zip_source_free(src);
            throw std::runtime_error("cannot add zip entry " + it.name);
        }
        // Marks the entry as a Unix symbolic link (mode 0120777 in the top 16 bits), the form
        // is_symlink_entry refuses on extraction.
        if (it.symlink)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(0120777u) << 16);
    }
    if (zip_close(za) != 0) {
        zip_discard(za);
        zip_source_free(src);
        throw std::runtime_error("cannot write zip");
    }
    std::string out;
    if (zip_source_open(src) == 0) {
        // Seeks to the end to learn the size, then reads from the start; if the source cannot be
        // opened the result is an empty string.
        zip_source_seek(src, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(src);
        zip_source_seek(src, 0, SEEK_SET);
        out.resize(static_cast<size_t>(size > 0 ? size : 0));
        zip_int64_t got = out.empty() ? 0 : zip_source_read(src, out.data(), out.size());
        // A short or failed read shrinks the result to what was actually read.
        out.resize(static_cast<size_t>(got > 0 ? got : 0));
        zip_source_close(src);
    }
    zip_source_free(src);
    return out;
}

}  // namespace kx
