#pragma once
// Zip archives held in memory, and their safe extraction.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// libzip's handle, declared here so that <zip.h> stays in archive.cpp.
struct zip;
typedef struct zip zip_t;

namespace kx {

// Bounds an addon archive must stay within: anything beyond is taken for a
// zip bomb and refused before (declared sizes) or during (bytes written)
// extraction.
struct ZipLimits {
    std::uint64_t max_total_bytes = 1ull << 30;  // 1 GiB unpacked
    std::uint64_t max_entries = 20000;
};

// Names an addon's files may have. The game folder itself takes some 60 to
// 100 characters of a Windows path, its file system 255 per part; real
// addons stay far below (a library five folders down, ~100 bytes). Longer
// or deeper names are refused before any work per folder level.
inline constexpr std::size_t MAX_ENTRY_NAME_BYTES = 512;
inline constexpr std::size_t MAX_ENTRY_DEPTH = 32;  // parts of a name
inline constexpr std::size_t MAX_ENTRY_PART_BYTES = 255;

// An archive opened over bytes the caller keeps alive for its lifetime.
// Throws CompanionError ("Zip rejected: not a zip archive ...") when the
// bytes are not a zip archive.
class ZipArchive {
public:
    explicit ZipArchive(std::string_view bytes);
    // An archive read from the file as needed, not held in memory.
    explicit ZipArchive(const std::filesystem::path& file);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    zip_t* get() const { return zf_; }

private:
    zip_t* zf_ = nullptr;
};

// File entry names with backslashes turned into slashes and empty or `.`
// parts dropped; empty names and directory entries left out.
std::vector<std::string> zip_file_names(zip_t* zf);

// Checks every entry before anything is written: entry count and declared
// size against `limits`, names too long or too deep, and names that are the
// same file or folder once read the way Windows reads them (letter case,
// `.` parts, doubled or back slashes, trailing dots and blanks) (all
// CompanionError "Zip rejected: ..."), and names or links that would land
// outside the destination (CompanionError "Unsafe zip entry blocked:
// {entry as stored}"). Names in messages are cut when long. Linear in the
// total length of the names.
void check_zip(zip_t* zf, const ZipLimits& limits = {});

// Checks the archive, then extracts every file entry below `dest`
// (created when missing), streaming each entry; stops an entry as soon as
// it inflates past its declared size, and the archive once it passes the
// sum of declared sizes (or the bound in `limits`). Every failure is a
// CompanionError ("Zip rejected: ..."), after the files and folders it had
// made are removed again.
void safe_extract_zip(zip_t* zf, const std::filesystem::path& dest, const ZipLimits& limits = {});

// One entry of an archive built in memory.
struct ZipItem {
    std::string name;  // stored exactly as given
    std::string data;
    bool symlink = false;  // marked as a Unix symbolic link whose target is `data`
};
// A zip archive of `items` (deflated), for the stand-in site, tests and
// benchmarks. Throws std::runtime_error.
std::string build_zip(const std::vector<ZipItem>& items);

}  // namespace kx
