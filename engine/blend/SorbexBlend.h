/* What the blending engines add to the flat engine interface: they export
 * the same functions as the OpenGL engine, but report the "blend" platform
 * (SORBEX_PLATFORM_BLEND) and hand image outputs back as pixels in memory,
 * described by the engine interface's texture record (SorbexTexture). */
#ifndef SORBEX_BLEND_H
#define SORBEX_BLEND_H

#include "engine/api/SorbexEngine.h"

#endif /* SORBEX_BLEND_H */
