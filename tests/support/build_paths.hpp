#pragma once
// Where this build's programs and folders are. They are constants of one
// source file, not compile definitions of every test: a path that differs in
// each clone would make every test source miss the compiler cache.
namespace kx::testing::build_paths {
extern const char* const source_dir;
extern const char* const binary_dir;
extern const char* const korvane_exe;
extern const char* const devsite_exe;  // empty when the build has no stand-in site
}  // namespace kx::testing::build_paths

#define KX_SOURCE_DIR (::kx::testing::build_paths::source_dir)
#define KX_BINARY_DIR (::kx::testing::build_paths::binary_dir)
#define KX_KORVANE_EXE (::kx::testing::build_paths::korvane_exe)
