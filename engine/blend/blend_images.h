// Image records of the blending engines, moved between the private context
// and memory: output textures read back into pixel records, and host image
// input records (pixels in memory, or an OpenGL texture of the caller's
// context read back through it) uploaded as textures of the private context.
// Every function runs with the private context current.
#pragma once

#include "engine/blend/SorbexBlend.h"

#include <cstdint>
#include <string>

struct engine_context;

namespace sorbex::blend {

// Reads the texture `name` (all its mip levels) into a pixel record whose
// memory comes from the engine's allocator. `apiFormat` is the output's
// format code: a four-channel texture of an RGBx or RGB output is reported
// as RGBx. Block-compressed textures are delivered decompressed as 8-bit
// RGBA. False when the memory cannot be had or GL reports an error.
bool read_output(const engine_context& context, uint32_t name, uint8_t apiFormat, SorbexTexture& out);

// A texture of the private context holding the image of a host input
// record, 0 when the record names nothing readable, `why` then saying what
// was wrong (it completes "image input N ..."). `upload_host_texture` reads
// a texture record, its first field alone: the name of a texture of the
// caller's context, read back with that context current. `upload_pixels`
// reads the first 16 bytes of a pixel record (SorbexImageInput: pixels,
// sizes, format, channel order).
uint32_t upload_host_texture(const void* record, std::string& why);
uint32_t upload_pixels(const void* record, std::string& why);

} // namespace sorbex::blend
