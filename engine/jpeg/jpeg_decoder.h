// The decoder of baseline JPEG images embedded in linked graph binaries:
// header parsing, the restart-segment index and the decoding of bands of
// MCU rows straight into four-byte or 16-bit grey pixels. The bytes are
// untrusted: every read stays inside the stream and every size is checked.
// One decoder state is shared by the jobs of one image: the header step and
// the index run once on one thread, then band jobs on several workers only
// read it (besides the atomic failure flag) and write disjoint rows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sorbex {

// Entries of one Huffman lookup table: indexed by the next 16 bits of the
// stream, each holds the code length (high byte, 0 for no code) and the
// symbol (low byte).
constexpr size_t jpeg_huffman_entries = 65536;
constexpr size_t jpeg_huffman_tables = 4; // DC 0-1, AC 0-1 at id + 2
constexpr size_t jpeg_huffman_bytes = jpeg_huffman_entries * jpeg_huffman_tables * sizeof(uint16_t);

struct jpeg_component {
    uint8_t id = 0;
    uint8_t h = 1; // sampling factors
    uint8_t v = 1;
    uint8_t quant = 0;
    uint8_t dc_table = 0;
    uint8_t ac_table = 2;
};

struct jpeg_frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t components = 0;
    jpeg_component component[3];
    uint32_t mcu_width = 8; // pixels
    uint32_t mcu_height = 8;
    uint32_t mcu_columns = 0;
    uint32_t mcu_rows = 0;
    bool subsampled = false; // chroma at half size in both directions
};

// Where the decoded pixels go: `bytes_per_pixel` 4 writes blue, green, red,
// alpha (or red first with `red_first`), 2 writes 16-bit grey; the selector
// 1 writes only the alpha byte, from the image's first component.
struct jpeg_target {
    uint8_t* pixels = nullptr;
    size_t row_pitch = 0;
    uint32_t width = 0; // pixels beyond these are not written
    uint32_t height = 0;
    unsigned bytes_per_pixel = 4;
    bool red_first = false;
    unsigned selector = 0; // 0 colour, 1 alpha
};

struct jpeg_decoder {
    const uint8_t* stream = nullptr;
    size_t size = 0;
    jpeg_frame frame;
    bool frame_seen = false;
    uint32_t quant[4][64] = {}; // natural order
    uint8_t quant_defined = 0;  // bit per table
    uint8_t huffman_defined = 0;
    uint16_t* huffman = nullptr; // jpeg_huffman_tables x jpeg_huffman_entries, caller's memory
    uint32_t restart_interval = 0;
    size_t entropy_start = 0;
    // Restart index: offsets of the entropy data of each segment (the first
    // is entropy_start), in caller's memory.
    uint32_t* segments = nullptr;
    uint32_t segment_capacity = 0;
    uint32_t segment_count = 0;
    // Set by any band that met broken entropy data.
    std::atomic<bool> failed{false};
};

// Sign-extension table: entry n = 1 - 2^n.
const int32_t* jpeg_extend_table();

// Reads markers up to the first scan; 0, or -1 for an unsupported or broken
// stream. `decoder.huffman` must point at jpeg_huffman_bytes of memory.
int jpeg_parse_header(jpeg_decoder& decoder, const uint8_t* stream, size_t size);

// Records the start of every restart segment into `decoder.segments` (at
// most segment_capacity). Without a restart interval there is one segment.
void jpeg_index_restarts(jpeg_decoder& decoder);

// Segments an image can have at most, so callers can size the index: one
// per MCU, plus one.
uint64_t jpeg_segment_capacity_for(uint32_t width, uint32_t height);

// Decodes MCU rows [first, end) into the target; false when the entropy
// data is broken or ends early (the rows are then incomplete).
bool jpeg_decode_rows(const jpeg_decoder& decoder, const jpeg_target& target, uint32_t firstRow, uint32_t endRow);

// The band of parts [part, partEnd) out of `parts` equal parts of the image:
// MCU rows m x part / parts to m x partEnd / parts. Without restart segments
// only the band that starts at part 0 decodes, the whole image. Sets the
// decoder's failure flag on broken data.
void jpeg_decode_band(jpeg_decoder& decoder, const jpeg_target& target, uint32_t part, uint32_t partEnd,
                      uint32_t parts);

// Inverse DCT of one 8x8 block of dequantised coefficients (natural order)
// into 8-bit samples with the given row pitch.
void jpeg_inverse_dct(const int32_t* coefficients, uint8_t* out, size_t pitch);

// The same transform before its rounding: samples level-shifted and clamped
// to 0..255 but not rounded (row pitch in floats). The decoder converts
// colour from these, so each channel is rounded once.
void jpeg_inverse_dct_samples(const int32_t* coefficients, float* out, size_t pitch);

// The frame of the first baseline frame header of a stream (FF C0 with
// 8-bit precision, fill bytes skipped), without reading anything else;
// false when there is none.
bool jpeg_find_frame(const uint8_t* stream, size_t size, uint32_t& width, uint32_t& height, uint32_t& components);

// The fewest bytes a Huffman-coded stream needs for a frame of that size: a
// bit at least for each 8 x 8 block of its full-size component (the shortest
// code of a block's first coefficient). A shorter stream declares pixels it
// cannot hold.
uint64_t jpeg_minimum_stream_bytes(uint32_t width, uint32_t height);

} // namespace sorbex
