// Row kernels that change the component type of packed components, in a scalar
// form and (for eight pairs) a vector form chosen from the processor features.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tev::Surfaces::Detail {

using ComponentRowKernel = void (*)(const uint8_t* source, uint8_t* destination, size_t componentCount);

// The plain per-component rules; null for equal or unknown types.
ComponentRowKernel scalarComponentKernel(uint32_t fromType, uint32_t toType);

// The vector kernel of a pair, or null when the pair has none or this
// processor lacks its feature. It converts whole rows (tails included).
ComponentRowKernel vectorComponentKernel(uint32_t fromType, uint32_t toType);

// Whether the vector kernel of a pair applies to rows with these pitches.
bool vectorKernelApplies(uint32_t fromType, uint32_t toType, int64_t sourcePitch, int64_t destinationPitch);

} // namespace Tev::Surfaces::Detail
