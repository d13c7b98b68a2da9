// Joins a list of triangles into one triangle strip. The parts of the strip
// are stitched together with degenerate triangles, so one draw call covers
// exactly the given triangles.
#pragma once

#include <cstdint>
#include <vector>

namespace Tev::Cooker::Detail::Svg {

enum class PrimitiveType { List, Strip, Fan };

struct PrimitiveGroup {
    PrimitiveType type = PrimitiveType::Strip;
    std::vector<std::uint16_t> indices;
};

// `indices` holds triangles, three indices each. On success `groups` holds
// one strip group, or none when no triangle has three distinct corners.
// False when the count is not a multiple of three. With `validate` the strip
// is checked to cover every input triangle (false when it does not).
bool GenerateStrips(const std::uint16_t* indices, unsigned count, std::vector<PrimitiveGroup>& groups,
                    bool validate = false);

} // namespace Tev::Cooker::Detail::Svg
