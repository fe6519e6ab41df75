#pragma once

namespace kx {

// Gives memory freed by finished work back to the system. A program that
// runs for hours in the tray frees most of what each sync allocated, but the
// C library keeps it in per-thread pools; without this its resident size
// creeps up with every worker thread that ever ran a job.
void return_free_memory();

}  // namespace kx
