// What the process's allocator has handed out and not taken back. The
// software OpenGL driver's textures are plain process memory, so this is how
// a test sees whether one was freed. Under the address sanitizer, its
// allocator's count, freed blocks held in quarantine left out.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime has it; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace Tev::Test {

inline size_t liveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace Tev::Test
