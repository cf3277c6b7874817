#include "core/platform/free_memory.h"

// Any C library header tells which C library this is (__GLIBC__).
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace movola {

bool FreeMemory::returnToSystem() {
#if defined(__GLIBC__)
    // Also the free pages inside the heap, not only its top (glibc 2.8 and later).
    return ::malloc_trim(0) != 0;
#else
    return false;
#endif
}

} // namespace movola
