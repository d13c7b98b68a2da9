// Tiny default textures of the channel usages, made on first request and kept
// for the life of the process: what the viewport samples for a channel a
// material does not provide. Reached from the viewport's render thread only;
// the cache has no lock.
#pragma once

#include "oglbase/TextureUtils.h"

#include <cstdint>
#include <vector>

namespace Tev::OGLBase {

// The texture type of a base usage kind (the renderable layer's numbering);
// throws a ParameterException for a kind without a default texture.
int defaultTextureType(int baseUsage);

// The description (1 x 1 or 2 x 2, unsigned bytes, nearest filtering) and
// the texels of a type 0 to 11.
TextureDescription getDefaultTextureDescription(int textureType);
std::vector<uint8_t> getDefaultTextureData(int textureType);

// The cached texture of the usage, created with the current context on a miss.
unsigned getDefaultTexture(int baseUsage);
// Forgets the cached names without deleting their textures.
void clearDefaultTextures();

} // namespace Tev::OGLBase
