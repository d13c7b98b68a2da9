// Pixel formats of the engine: the one-byte format code and the texture
// descriptor, the sizes and OpenGL equivalents that follow from them, the
// half-float routines, the CPU pixel converter and the CPU mip downsampler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorbex {

enum pixel_format : uint8_t {
    format_none = 0,
    format_r8 = 1,
    format_rg8 = 2,
    format_rgba8 = 4,
    format_r16 = 9,
    format_rg16 = 10,
    format_rgba16 = 12,
    format_r16f = 17,
    format_rg16f = 18,
    format_rgba16f = 20,
    format_r32f = 25,
    format_rg32f = 26,
    format_rgba32f = 28,
    format_bc1 = 0x23,
    format_dxt2 = 0x44,
    format_bc2 = 0x64,
    format_dxt4 = 0x84,
    format_bc3 = 0xA4,
    format_bc4 = 0xC1,
    format_bc5 = 0xC2,
    format_block3 = 0xE3,
};

enum component_type : unsigned { component_unorm8 = 0, component_unorm16 = 1, component_half = 2, component_float = 3 };

constexpr int32_t channel_order_identity = 228; // R, G, B, A
constexpr int32_t channel_order_bgra = 198;     // B, G, R, A in memory

inline bool is_compressed(uint8_t format) { return format >= 32; }
inline unsigned channel_count(uint8_t format) { return format & 7; }
inline unsigned component_of(uint8_t format) { return (format >> 3) & 3; }

size_t bytes_per_unit(uint8_t format);
unsigned bits_per_pixel(uint8_t format);
// Pixels (or 4x4 blocks) per row at a mip level, at least 1.
uint32_t units_along(uint8_t format, unsigned log2Size, unsigned level);
// Row pitch of CPU texture memory: max(row bytes, 4).
size_t level_row_pitch(uint8_t format, unsigned log2Width, unsigned level);
size_t level_bytes(uint8_t format, unsigned log2Width, unsigned log2Height, unsigned level);
// Bytes before level n (all levels are stored largest first).
size_t level_offset(uint8_t format, unsigned log2Width, unsigned log2Height, unsigned level);
// min(max(log2 w, log2 h) + 1, mipCount or 255 when 0).
unsigned levels_used(unsigned log2Width, unsigned log2Height, unsigned mipCount);

int32_t default_channel_order(uint8_t format);

struct gl_format {
    uint32_t internal_format = 0;
    uint32_t internal_format_srgb = 0;
    uint32_t layout = 0;
    uint32_t type = 0;
};
// The OpenGL equivalents; all zero for formats with none.
gl_format gl_format_of(uint8_t format);

// API pixel format codes of image results and inputs.
uint8_t api_format_from_internal(uint8_t format);

// 8-byte descriptor of a pooled texture, compared and hashed as one u64.
struct texture_desc {
    uint8_t log2_width = 0;
    uint8_t log2_height = 0;
    uint8_t dimension = 2;
    uint8_t format = 0;
    uint8_t usage = 0;
    uint8_t mip_count = 0;
    uint8_t pool_key = 0;
    uint8_t colour_space = 0;

    uint64_t key() const;
    unsigned levels() const { return levels_used(log2_width, log2_height, mip_count); }
    size_t cpu_bytes() const { return level_offset(format, log2_width, log2_height, levels()); }
};

enum usage_bits : uint8_t {
    usage_render_target = 0x01,
    usage_sampled = 0x02,
    usage_gpu_mips = 0x04,
    usage_cpu_memory = 0x08,
    usage_cpu_memory_too = 0x10,
    usage_blend = 0x20,
    usage_filter = 0x40,
    usage_keep_channels = 0x80,
};

// Half floats on raw 16-bit patterns (IEEE binary16).
float half_to_float(uint16_t half);
uint16_t float_to_half(float value);
uint16_t half_to_unorm16(uint16_t half);
uint8_t half_to_unorm8(uint16_t half);
uint16_t float_to_unorm16(float value);
uint8_t float_to_unorm8(float value);
uint16_t half_average2(uint16_t a, uint16_t b);
uint16_t half_average4(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
uint16_t unorm8_to_half_fast(uint8_t value);
uint16_t unorm16_to_half_fast(uint16_t value);
float unorm8_to_float(uint8_t value);
float unorm16_to_float(uint16_t value);

// A view on pixels in CPU memory.
struct pixel_region {
    uint8_t log2_width = 0;
    uint8_t log2_height = 0;
    uint8_t format = 0;
    uint8_t colour_space = 0;
    uint64_t row_pitch = 0; // 0: tightly packed
    int32_t channel_order = 0; // 0: the format's default
};

// Converts source pixels into the destination (both regions the same size;
// the smaller is used). Masks select channels, bit 0 red to bit 3 alpha: 15
// converts all four, another mask one channel (its lowest bit). Returns false
// for block-compressed formats, which it cannot convert.
bool convert_pixels(void* destination, const pixel_region& destinationRegion, unsigned destinationMask,
                    const void* source, const pixel_region& sourceRegion, unsigned sourceMask);

// Box-filters level n (source) into level n + 1 (destination).
bool downsample_level(void* destination, const pixel_region& destinationRegion, const void* source,
                      const pixel_region& sourceRegion, unsigned mask);

// Fills levels 1 and up of a texture's CPU memory from level 0.
bool build_cpu_mips(uint8_t* memory, const texture_desc& desc, unsigned mask);

} // namespace sorbex
