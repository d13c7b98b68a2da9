// Processor feature bits that choose the vector paths of the pixel kernels,
// detected once per process.
#pragma once

#include <cstdint>

namespace Tev::Surfaces {

enum CpuFeature : uint32_t {
    CpuMMX = 0x1,
    CpuSSE = 0x4,
    CpuSSE2 = 0x8,
    CpuSSE3 = 0x10,
    CpuSSSE3 = 0x20,
    CpuSSE41 = 0x40,
    CpuAVX = 0x80,
    CpuAlways = 0x200,
    CpuF16C = 0x400
};

uint32_t cpuFeatures();

} // namespace Tev::Surfaces
