#pragma once

namespace quillet {

// Hands the memory that the allocator keeps free back to the system, where the C library can
// (glibc's malloc_trim); elsewhere does nothing.
void release_freed_memory();

} // namespace quillet
