#include "viewer/memory_release.h"

#include <cstdlib> // defines __GLIBC__ where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillet {

void release_freed_memory()
{
#if defined(__GLIBC__)
    // glibc returns only the top of its main heap by itself; the pages freed inside it and in the
    // arenas of the render threads stay with the process until asked for.
    malloc_trim(0);
#endif
}

} // namespace quillet
