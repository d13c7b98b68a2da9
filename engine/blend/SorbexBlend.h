/* What the blending engines add to the flat engine interface: they export
 * the same functions as the OpenGL engine, but report the "blend" platform
 * and hand image outputs back as pixels in memory, described by the texture
 * record below. */
#ifndef SORBEX_BLEND_H
#define SORBEX_BLEND_H

#include "engine/SorbexEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Platform codes of the version record and of texture records. */
enum {
    SORBEX_PLATFORM_BLEND = 0,
    SORBEX_PLATFORM_OGL3 = 12
};

/* Channel orders of 8-bit four-channel pixels: two bits per destination
 * channel (red in bits 0-1) naming the byte that holds it. */
enum {
    SORBEX_CHANNEL_ORDER_RGBA = 228,
    SORBEX_CHANNEL_ORDER_BGRA = 198
};

/* The texture record of an image output, and of an image input value.
 * Platform 12: textureName is an OpenGL texture of the caller's context.
 * Platform 0: pixels holds level 0 and then each further mip level, rows
 * tightly packed, in pixelFormat (the interface's pixel format code). An
 * output's pixels belong to the engine until sorbexContextTextureRelease. */
typedef struct SorbexTexture {
    union {
        uint32_t textureName;
        void* pixels;
    };
    uint16_t width;
    uint16_t height;
    uint8_t pixelFormat;
    uint8_t channelOrder;
    uint8_t mipmapCount;
    uint8_t reserved0;
    uint32_t platform;
    uint32_t reserved1;
} SorbexTexture;

#ifdef __cplusplus
}
#endif

#endif /* SORBEX_BLEND_H */
