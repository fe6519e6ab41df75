#include "support/build_paths.hpp"

namespace kx::testing::build_paths {
const char* const source_dir = KX_BUILD_SOURCE_DIR;
const char* const binary_dir = KX_BUILD_BINARY_DIR;
const char* const korvane_exe = KX_BUILD_KORVANE_EXE;
const char* const devsite_exe = KX_BUILD_DEVSITE_EXE;
}  // namespace kx::testing::build_paths
