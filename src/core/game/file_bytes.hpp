#pragma once
// Whole-file reads for large game files (SavedVariables can reach tens of
// megabytes), and a fast byte search over them.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kx::roster_io {

// The bytes of one file, read whole at once. Large files go into memory
// backed by huge pages where the system offers them, which makes reading a
// 50 MB file several times faster than page-by-page allocation.
class FileBytes {
public:
    // nullopt when the file cannot be opened or read; `err` then holds the reason.
    static std::optional<FileBytes> read(const std::filesystem::path& p, std::string* err = nullptr);
    std::string_view view() const { return {data_, size_}; }

    FileBytes(FileBytes&&) noexcept;
    FileBytes& operator=(FileBytes&&) noexcept;
    ~FileBytes();

private:
    FileBytes() = default;
    void release();
    char* data_ = nullptr;
    size_t size_ = 0;
    void* map_ = nullptr;  // anonymous mapping, when used
    size_t map_len_ = 0;
    std::unique_ptr<char[]> heap_;
};

// Offset of the first `needle` at or after `from`, npos when none.
size_t find_bytes(std::string_view hay, std::string_view needle, size_t from = 0);

}  // namespace kx::roster_io
