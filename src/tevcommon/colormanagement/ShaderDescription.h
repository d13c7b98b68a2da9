// What a GPU colour function is generated for: its name and the edge length of
// the 3D lookup table it samples.
#pragma once

#include <cstdint>
#include <string>

namespace Tev::ColorManagement {

struct ShaderDescription {
    std::string functionName;
    int32_t lut3DEdgeLength = 32;
};

} // namespace Tev::ColorManagement
