#include "core/roster/data_file.hpp"

#include "core/config/files.hpp"

namespace kx {

void write_data_lua(const std::filesystem::path& path, std::string_view content) {
    write_file_atomic(path, content);
}

}  // namespace kx
