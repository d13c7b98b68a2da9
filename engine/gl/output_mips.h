// Mip chains of outputs delivered through CPU memory: level 0 read back (or
// converted) from the result and every lower level box-filtered from the
// one above on the CPU. Render thread only.
#pragma once

#include "engine/gl/texture_pool.h"

namespace sorbex {

// Fills every level of the output's CPU memory from the source's level 0;
// false when the output has no CPU memory or a format the CPU cannot
// convert.
bool finish_cpu_output(gl_render_context& render, gpu_texture& output, const texture_view& source,
                       unsigned sourceMask);

} // namespace sorbex
