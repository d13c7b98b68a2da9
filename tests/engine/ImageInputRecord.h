// The image input record of an OpenGL texture of the test's context, as a
// host pushes it or lends it from its image-lock callback.
#pragma once

#include "engine/api/SorbexEngine.h"

#include <cstdint>

namespace Tev::Test {

inline SorbexImageInput textureRecord(uint32_t name)
{
    SorbexImageInput record{};
    record.textureName = name;
    record.platform = SORBEX_PLATFORM_OGL3;
    return record;
}

} // namespace Tev::Test
