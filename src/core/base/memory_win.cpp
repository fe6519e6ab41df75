#include "core/base/memory.hpp"

namespace kx {

// The Windows heap decommits freed pages on its own.
void return_free_memory() {}

}  // namespace kx
