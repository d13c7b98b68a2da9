// The bound of a wait that ends on its event, as wide as the build needs to
// tell a hang from slow work.
#pragma once

namespace Tev::Test {

// Under the address sanitizer the 3D view takes seconds for each frame:
// llvmpipe tessellates the sphere's patches on the CPU and grows its output
// buffer one patch at a time, and every such realloc of the sanitizer maps a
// fresh block and copies the buffer whole. Waits on what the view draws are
// then several times as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kHangBoundScale = 10;
#else
constexpr int kHangBoundScale = 1;
#endif

constexpr int hangBound(int milliseconds)
{
    return milliseconds * kHangBoundScale;
}

} // namespace Tev::Test
