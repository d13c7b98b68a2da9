// The per-handle cache of loaded fonts, keyed by the hash of the font bytes
// and a face index, and the checked glyph access the text layout uses. Used
// from several threads: the host's thread (font inputs) and the rendering
// thread (text nodes) both hold the handle's font lock around
// font_cache_get; font_cache_release and font_cache_transfer run while the
// handle does not render. An entry is never removed while its cache lives,
// so a found entry and its glyph functions need no lock afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

struct engine_context;

namespace sorbex {

// Room for the parser's font info inside an entry (checked in the source).
constexpr size_t font_info_bytes = 256;

struct font_entry {
    alignas(16) unsigned char info[font_info_bytes];
    float scale = 0.0f; // 1 / (ascent - descent)
    uint32_t hash = 0;
    uint32_t face_index = 0;
    uint32_t owned_copy = 0; // 1: `bytes` is this entry's own copy
    uint32_t valid = 0;      // 1: the font was checked and initialised
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    font_entry* next = nullptr;

    // What the checks found, in bytes from the start of `bytes`.
    int32_t ascent = 0, descent = 0, line_gap = 0;
    uint32_t glyph_count = 0;
    uint32_t hmetric_count = 0;
    uint32_t hmtx = 0;
    uint32_t cmap = 0, cmap_end = 0, index_map = 0;
    uint32_t loca = 0, glyf = 0, glyf_end = 0;
    uint32_t long_loca = 0;
};

struct font_slot_block;

struct font_cache {
    font_entry* head = nullptr;           // newest first
    font_slot_block* blocks = nullptr;    // 16 entry slots each
    unsigned used_in_first_block = 16;    // slots taken in `blocks`
};

// MurmurHash3 (x86, 32-bit) of the font bytes with seed 0.
uint32_t font_hash(const void* bytes, size_t length);

// The entry for (hash, face index), loaded when absent and bytes are given;
// null when the font cannot be checked or initialised, or when no bytes are
// given and no entry exists. With `copy` the entry keeps its own copy of the
// bytes (unless another face of the same file lends them), so the caller may
// free them; without it the bytes must outlive the cache.
font_entry* font_cache_get(font_cache& cache, const engine_context& context, const void* bytes, size_t length,
                           bool copy, uint32_t hash, uint32_t faceIndex);
// Releases owned copies and every entry block; the cache is empty after.
void font_cache_release(font_cache& cache, const engine_context& context);
// Moves every entry that owns its bytes, and the entries that borrow those
// bytes, from `source` to `destination`.
void font_cache_transfer(const engine_context& context, font_cache& destination, font_cache& source);

// Glyph access of a valid entry; every read is checked against the font.
uint32_t font_glyph_index(const font_entry& font, uint32_t codepoint);
int32_t font_advance(const font_entry& font, uint32_t glyph);
int32_t font_kern(const font_entry& font, uint32_t glyph1, uint32_t glyph2);

struct glyph_box {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// The glyph's box in font units (all zero for an empty or damaged glyph).
glyph_box font_glyph_box(const font_entry& font, uint32_t glyph);

// Draws the glyph's coverage into 8-bit pixels, keeping the larger of the
// old and new coverage so neighbouring glyphs never erase each other. A font
// point (x, y) lands on pixel position (m[0] x + m[2] y + origin[0],
// m[1] x + m[3] y + origin[1]), relative to `pixels`; only pixels inside
// clip (x0, y0, x1, y1; x1 and y1 excluded) are written. Damaged glyphs draw
// nothing.
void font_draw_glyph(const font_entry& font, uint32_t glyph, const float m[4], const double origin[2],
                     uint8_t* pixels, size_t pitch, const int32_t clip[4]);

} // namespace sorbex
