// CPU kernels over planes of pixels, batched and cut into tile jobs for the
// engine's worker pool, and the path from embedded JPEG bytes to a pooled
// GPU texture. Batches are queued and flushed on the rendering thread (the
// pool's member 0); jobs run on any member and share only the kernel's
// atomic done count.
#pragma once

#include "engine/gl/pixel_format.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sorbex {

class worker_pool;
struct pool_item;
struct gl_render_context;
struct texture_view;

// A plane of tiled memory: 16 x 16 element tiles of 256 elements one after
// another, tile rows of 2^log2_width x 16 elements.
struct plane_desc {
    uint8_t* base = nullptr;
    uint8_t log2_width = 0;
    uint8_t log2_height = 0;
    uint8_t format = 0; // low 5 bits index the element sizes
};

// Bits of one element of a plane format; 0 for codes outside the table.
unsigned plane_element_bits(uint8_t format);
// Byte offset of the tile at tile row `row` and tile column `column`.
size_t plane_tile_offset(const plane_desc& plane, uint32_t row, uint32_t column);

enum kernel_mode : uint32_t { kernel_mode_setup = 1, kernel_mode_range = 2, kernel_mode_tile = 4 };

enum kernel_flag_bits : uint8_t {
    kernel_tileable = 0x01,
    kernel_consumes_previous = 0x02,
    kernel_over_rows = 0x04,
    kernel_over_columns = 0x08,
};

constexpr uint16_t kernel_kind_jpeg = 0x1700;
constexpr unsigned max_kernel_chain = 16;
constexpr unsigned max_kernel_jobs = 4;
constexpr size_t kernel_scratch_tile_bytes = 4096;

struct cpu_kernel;

// What a kernel function is called with. Set-up (mode 1) runs once on the
// queuing thread; mode 2 covers the tile rows and columns of one job; mode
// 4 one tile, whose plane addresses are given.
struct kernel_call {
    uint32_t mode = 0;
    cpu_kernel* kernel = nullptr;
    uint8_t* output = nullptr;
    const uint8_t* inputs[3] = {nullptr, nullptr, nullptr};
    uint32_t row_begin = 0;
    uint32_t row_end = 0;
    uint32_t column_begin = 0;
    uint32_t column_end = 0;
};

using kernel_fn = void (*)(kernel_call& call);

struct cpu_kernel {
    kernel_fn function = nullptr;
    uint16_t kind = 0;
    uint8_t flags = 0;
    plane_desc output;
    plane_desc inputs[3];
    const uint8_t* data = nullptr;
    size_t data_length = 0;
    uint64_t parameter0 = 0; // JPEG: 0 colour, 1 alpha
    uint64_t parameter1 = 0; // JPEG: the destination pixels
    void* state = nullptr;   // the kernel's own working state
    cpu_kernel* next = nullptr;
    uint32_t job_count = 0;
    std::atomic<uint32_t> done_count{0};
};

// One job of a flushed batch: a range of tiles and two scratch tiles for
// the intermediate results of a chain.
struct kernel_job {
    cpu_kernel* kernel = nullptr;
    uint32_t row_begin = 0;
    uint32_t row_end = 0;
    uint32_t column_begin = 0;
    uint32_t column_end = 0;
    alignas(16) uint8_t scratch[2][kernel_scratch_tile_bytes];
};

// A chain of kernels waiting to be cut into jobs. The job records stay in
// use until the pool has finished them; the next flush waits for that.
struct kernel_batch {
    cpu_kernel* first = nullptr;
    cpu_kernel* last = nullptr;
    unsigned length = 0;
    plane_desc output;
    kernel_job jobs[max_kernel_jobs];
};

// Selects the kernels this processor runs (the JPEG kernel needs SSE2).
void reset_kernel_table(uint32_t cpuFeatures);
// The selected function of a kind; null when the table has none.
kernel_fn kernel_function(uint16_t kind);

void classify_kernel(cpu_kernel& kernel);
void queue_kernel(kernel_batch& batch, worker_pool& pool, cpu_kernel& kernel);
void flush_kernel_batch(kernel_batch& batch, worker_pool& pool);
void kernel_tile_job(pool_item* item);

// The JPEG kernel: set-up parses the header and indexes the restart
// segments, each range call decodes its band of the output plane.
void jpeg_decode_job(kernel_call& call);

// Scratch bytes decode_jpeg_into needs for images up to this size.
size_t jpeg_scratch_bytes(uint32_t width, uint32_t height);

// Decodes a JPEG into the destination plane (format 34: four bytes, blue
// first; 33: 16-bit grey) on the pool; pixels outside the plane are not
// written. 2 when the image was decoded, 0 when it has no usable baseline
// frame, the scratch is too small or its data is broken.
uint32_t decode_jpeg_into(worker_pool& pool, const uint8_t* bytes, size_t length, uint8_t* scratch,
                          size_t scratchBytes, unsigned selector, const plane_desc& destination);
uint32_t decode_jpeg_into(gl_render_context& render, const uint8_t* bytes, size_t length, uint8_t* scratch,
                          size_t scratchBytes, unsigned selector, const plane_desc& destination);

// The colour JPEG (with an optional alpha JPEG) as a sampled GPU texture of
// the image's power-of-two size: 8-bit RGBA for colour, 16-bit grey for a
// grey image. 2 with *out set, else 0 with *out null and, when `why` is
// given, why in words that complete "the JPEG image ...".
uint32_t jpeg_input_to_texture(gl_render_context& render, const uint8_t* colour, size_t colourLength,
                               const uint8_t* alpha, size_t alphaLength, texture_view** out,
                               std::string* why = nullptr);

} // namespace sorbex
