/*
 * Runs image kernels as jobs on the worker pool, and decodes JPEG streams into planes and textures
 * with them. queue_kernel prepares a kernel and puts it in a batch, chained to the one before or
 * alone; flush_kernel_batch cuts the batch into jobs and submits them without waiting for their
 * end. run_job then calls the kernel functions, tile by tile for a chain or once for a range.
 * Kernels, their state and the batch must therefore outlive the next wait on the pool.
 * jpeg_input_to_texture checks its streams, decodes colour and then alpha into CPU memory, and
 * copies the result to the GPU.
 */
#include "engine/gl/cpu_kernels.h"

#include "engine/threads/cpu_features.h"
#include "engine/handle/engine_context.h"
#include "engine/gl/texture_pool.h"
#include "engine/jpeg/jpeg_decoder.h"
#include "engine/threads/worker_pool.h"

#include <algorithm>
#include <cstring>

namespace sorbex {

namespace {

constexpr uint8_t element_bits[13] = {8, 16, 32, 64, 16, 32, 64, 128, 4, 8, 8, 4, 8};

constexpr unsigned kernel_table_size = 64;
// Indexed by the high byte of a kernel's kind. Atomic, so that a lookup may overlap a refill on
// another thread.
std::atomic<kernel_fn> g_kernel_table[kernel_table_size];

// Stands in table entries that have no kernel, so they can be called; decode_jpeg_into compares
// against it to learn that no decoder is installed.
void empty_kernel(kernel_call&) {}

unsigned ceil_log2(uint32_t v)
{
    unsigned n = 0;
    // Rounds up: 16 gives 4, 17 gives 5, and both 0 and 1 give 0. The 64-bit shift keeps the
    // comparison valid for values near 2^32.
    while (n < 32 && (uint64_t(1) << n) < v)
        ++n;
    return n;
}

// Tiles are 16 pixels a side: a log2 size of 7 (128 pixels) gives 3, so 8 tiles, and 16 pixels or
// fewer count as one tile.
unsigned tiles_log2(uint8_t log2Size) { return log2Size > 4 ? log2Size - 4u : 0u; }

void run_job(kernel_job& job)
{
    cpu_kernel& first = *job.kernel;
    // Each tile goes through the whole chain before the next one starts, so results between
    // kernels need only two scratch tiles per job.
    if (first.flags & kernel_tileable) {
        for (uint32_t row = job.row_begin; row < job.row_end; ++row)
            for (uint32_t column = job.column_begin; column < job.column_end; ++column) {
                const uint8_t* previous = nullptr;
                unsigned turn = 0;
                for (cpu_kernel* k = &first; k; k = k->next) {
                    kernel_call call;
                    call.mode = kernel_mode_tile;
                    call.kernel = k;
                    call.row_begin = row;
                    call.row_end = row + 1;
                    call.column_begin = column;
                    call.column_end = column + 1;
                    for (unsigned i = 0; i < 3; ++i)
                        if (k->inputs[i].base)
                            call.inputs[i] = k->inputs[i].base + plane_tile_offset(k->inputs[i], row, column);
                    if (previous)
                        call.inputs[0] = previous;
                    // Only the last kernel writes to its output plane; the output planes of
                    // earlier ones are not filled. The scratch tiles alternate, so a kernel never
                    // writes the tile it is reading from the one before.
                    if (k->next) {
                        call.output = job.scratch[turn];
                        turn ^= 1;
                    } else {
                        call.output = k->output.base + plane_tile_offset(k->output, row, column);
                    }
                    if (k->function)
                        k->function(call);
                    previous = call.output;
                }
            }
    } else {
        // A range call carries no input or output pointers: the function takes its planes from
        // call.kernel. Running `first` alone is enough, because queue_kernel chains tileable
        // kernels only.
        kernel_call call;
        call.mode = kernel_mode_range;
        call.kernel = &first;
        call.row_begin = job.row_begin;
        call.row_end = job.row_end;
        call.column_begin = job.column_begin;
        call.column_end = job.column_end;
        if (first.function)
            first.function(call);
    }
    // Counted once per job on the chain's first kernel, so it reaches job_count when the last job
    // is done.
    first.done_count.fetch_add(1);
}

} // namespace

unsigned plane_element_bits(uint8_t format)
{
    // Only the low five bits select the size: format 33 gives code 1 and 16 bits, format 34 gives
    // code 2 and 32 bits. Codes from 13 up give 0, which callers can test for.
    const unsigned code = format & 31u;
    return code < 13 ? element_bits[code] : 0;
}

size_t plane_tile_offset(const plane_desc& plane, uint32_t row, uint32_t column)
{
    // A tile is 256 elements stored together, and a row of tiles is 16 rows of the plane. For a
    // width of 64 (log2 6), row 1 and column 2 give 1024 + 512 = 1536 elements, or 6144 bytes at
    // 32 bits. Multiplying before dividing by 8 keeps 4-bit formats exact.
    const uint64_t element = (uint64_t(row) << (plane.log2_width + 4)) + uint64_t(column) * 256;
    return size_t(element * plane_element_bits(plane.format) / 8);
}

void reset_kernel_table(uint32_t cpuFeatures)
{
    for (auto& entry : g_kernel_table)
        entry.store(empty_kernel, std::memory_order_relaxed);
    // Without SSE2 the entry stays empty_kernel, and decode_jpeg_into returns 0.
    if (cpuFeatures & cpu_sse2)
        g_kernel_table[kernel_kind_jpeg >> 8].store(jpeg_decode_job, std::memory_order_relaxed);
}

kernel_fn kernel_function(uint16_t kind)
{
    const unsigned index = kind >> 8;
    return index < kernel_table_size ? g_kernel_table[index].load(std::memory_order_relaxed) : nullptr;
}

void classify_kernel(cpu_kernel& kernel)
{
    // Replaces the flags as a whole, so this has to come before the setup call, whose own changes
    // would otherwise be lost. The longer axis is the one to split; a square plane goes by rows.
    kernel.flags = kernel.output.log2_height < kernel.output.log2_width ? kernel_over_columns : kernel_over_rows;
    if (kernel.kind == kernel_kind_jpeg)
        kernel.flags = kernel_over_rows;
}

void queue_kernel(kernel_batch& batch, worker_pool& pool, cpu_kernel& kernel)
{
    classify_kernel(kernel);
    kernel_call setup;
    // Runs on the queuing thread before any job of this kernel exists. Setup may change the flags,
    // which is why they are read only afterwards.
    setup.mode = kernel_mode_setup;
    setup.kernel = &kernel;
    if (kernel.function)
        kernel.function(setup);
    kernel.next = nullptr;

    const bool tileable = (kernel.flags & kernel_tileable) != 0;
    bool joins = false;
    // A kernel joins only if it reads the plane the batch ends in and both sides work by tiles.
    // Otherwise the batch is flushed first, and the kernel starts a new one.
    if (tileable && batch.length > 0 && (batch.first->flags & kernel_tileable) &&
        (kernel.flags & kernel_consumes_previous))
        for (const plane_desc& input : kernel.inputs)
            if (input.base && input.base == batch.output.base)
                joins = true;
    if (!joins && batch.length > 0)
        flush_kernel_batch(batch, pool);
    if (joins) {
        batch.last->next = &kernel;
        batch.last = &kernel;
        ++batch.length;
    } else {
        batch.first = batch.last = &kernel;
        batch.length = 1;
    }
    batch.output = kernel.output;
    // A tileable kernel stays queued in the hope of a successor, so the caller has to flush after
    // its last one.
    if (!tileable || batch.length >= max_kernel_chain)
        flush_kernel_batch(batch, pool);
}

void flush_kernel_batch(kernel_batch& batch, worker_pool& pool)
{
    // Earlier jobs must be over first: they use batch.jobs, which is refilled below, and may still
    // be writing planes that this batch reads.
    pool.help_and_wait();
    if (batch.length == 0 || !batch.first)
        return;
    cpu_kernel& first = *batch.first;
    const unsigned members = std::max(pool.size(), 1u);
    const unsigned c = ceil_log2(std::min(members, max_kernel_jobs));
    const unsigned a = tiles_log2(batch.output.log2_width), b = tiles_log2(batch.output.log2_height);
    bool splitColumns = false;
    if (first.flags & kernel_tileable)
        splitColumns = b < a;
    else
        splitColumns = (first.flags & kernel_over_columns) != 0;
    const unsigned axisLog2 = splitColumns ? a : b;
    // Both counts are powers of two, so the shares are equal and none is empty. Six members round
    // up to 8 jobs if max_kernel_jobs allows, but a plane 64 pixels high has 4 tile rows and gets
    // 4 jobs when split by rows.
    const uint32_t jobs = 1u << std::min(c, axisLog2);
    const uint32_t columns = 1u << a, rows = 1u << b;

    first.job_count = jobs;
    // Must be reset before the first submit, since a job may finish while later ones are still
    // being queued.
    first.done_count.store(0);
    for (uint32_t j = 0; j < jobs; ++j) {
        kernel_job& job = batch.jobs[j];
        job.kernel = &first;
        job.row_begin = 0;
        job.row_end = rows;
        job.column_begin = 0;
        job.column_end = columns;
        if (splitColumns) {
            job.column_begin = columns * j / jobs;
            job.column_end = columns * (j + 1) / jobs;
        } else {
            job.row_begin = rows * j / jobs;
            job.row_end = rows * (j + 1) / jobs;
        }
    }
    // Jobs go to the members in turn, the queuing thread's own member 0
    // first: it runs its share while it waits. A job that gets no item runs
    // right here.
    for (uint32_t j = 0; j < jobs; ++j) {
        const unsigned member = j % members;
        pool_item* item = pool.started() ? pool.get_item(member) : nullptr;
        if (!item) {
            run_job(batch.jobs[j]);
            continue;
        }
        item->function = kernel_tile_job;
        item->argument = &batch.jobs[j];
        pool.submit(item);
    }
    // Empties the list only. The jobs may still be running and keep using batch.jobs and the
    // kernels.
    batch.first = batch.last = nullptr;
    batch.length = 0;
}

void kernel_tile_job(pool_item* item)
{
    run_job(*static_cast<kernel_job*>(item->argument));
}

void jpeg_decode_job(kernel_call& call)
{
    cpu_kernel& kernel = *call.kernel;
    auto* decoder = static_cast<jpeg_decoder*>(kernel.state);
    if (!decoder)
        return;
    // Setup parses the header once into the decoder that the bands share. A failure is only
    // recorded there; the range calls then return at once, and decode_jpeg_into reports it.
    if (call.mode == kernel_mode_setup) {
        if (jpeg_parse_header(*decoder, kernel.data, kernel.data_length) != 0) {
            decoder->failed = true;
            return;
        }
        jpeg_index_restarts(*decoder);
        return;
    }
    if (call.mode != kernel_mode_range || decoder->failed.load())
        return;
    const plane_desc& plane = kernel.output;
    jpeg_target target;
    target.pixels = plane.base;
    target.bytes_per_pixel = plane_element_bits(plane.format) / 8;
    target.width = 1u << plane.log2_width;
    target.height = 1u << plane.log2_height;
    target.row_pitch = size_t(target.width) * target.bytes_per_pixel;
    target.selector = unsigned(kernel.parameter0);
    // The band's bounds count rows of 16-pixel tiles, and the last argument is their total for the
    // plane.
    jpeg_decode_band(*decoder, target, call.row_begin, call.row_end, 1u << tiles_log2(plane.log2_height));
}

size_t jpeg_scratch_bytes(uint32_t width, uint32_t height)
{
    // Matches the layout decode_jpeg_into sets up: the Huffman part first, the uint32_t segments
    // right after it.
    return jpeg_huffman_bytes + size_t(jpeg_segment_capacity_for(width, height)) * sizeof(uint32_t);
}

uint32_t decode_jpeg_into(worker_pool& pool, const uint8_t* bytes, size_t length, uint8_t* scratch,
                          size_t scratchBytes, unsigned selector, const plane_desc& destination)
{
    uint32_t width = 0, height = 0, components = 0;
    if (!jpeg_find_frame(bytes, length, width, height, components))
        return 0;
    const unsigned bits = plane_element_bits(destination.format);
    if (!scratch || !destination.base || (bits != 32 && bits != 16) || destination.log2_width > 15 ||
        destination.log2_height > 15 || scratchBytes < jpeg_scratch_bytes(width, height))
        return 0;
    reset_kernel_table(cpu_feature_bits());
    const kernel_fn function = kernel_function(kernel_kind_jpeg);
    if (!function || function == empty_kernel)
        return 0;

    jpeg_decoder decoder;
    decoder.huffman = reinterpret_cast<uint16_t*>(scratch);
    decoder.segments = reinterpret_cast<uint32_t*>(scratch + jpeg_huffman_bytes);
    // Cannot wrap below zero, as scratchBytes was checked against jpeg_scratch_bytes above. Any
    // surplus in the buffer goes to the segments.
    const uint64_t capacity = (scratchBytes - jpeg_huffman_bytes) / sizeof(uint32_t);
    decoder.segment_capacity = uint32_t(std::min<uint64_t>(capacity, UINT32_MAX));

    cpu_kernel kernel;
    kernel.function = function;
    kernel.kind = kernel_kind_jpeg;
    kernel.output = destination;
    kernel.data = bytes;
    kernel.data_length = length;
    kernel.parameter0 = selector;
    kernel.parameter1 = reinterpret_cast<uintptr_t>(destination.base);
    kernel.state = &decoder;

    kernel_batch batch;
    // This already submits the jobs, since the kernel is not tileable. They point at the locals
    // decoder, kernel and batch, so the wait below has to finish before the function returns, and
    // before `failed` is read.
    queue_kernel(batch, pool, kernel);
    flush_kernel_batch(batch, pool);
    pool.help_and_wait();
    return decoder.failed.load() ? 0 : 2;
}

uint32_t decode_jpeg_into(gl_render_context& render, const uint8_t* bytes, size_t length, uint8_t* scratch,
                          size_t scratchBytes, unsigned selector, const plane_desc& destination)
{
    return decode_jpeg_into(render.engine->pool, bytes, length, scratch, scratchBytes, selector, destination);
}

uint32_t jpeg_input_to_texture(gl_render_context& render, const uint8_t* colour, size_t colourLength,
                               const uint8_t* alpha, size_t alphaLength, texture_view** out, std::string* why)
{
    *out = nullptr;
    const auto refuse = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return 0u;
    };
    const auto sizeText = [](uint32_t w, uint32_t h) { return std::to_string(w) + " x " + std::to_string(h) + " pixels"; };
    uint32_t width = 0, height = 0, components = 0;
    if (!jpeg_find_frame(colour, colourLength, width, height, components) || (components != 1 && components != 3) ||
        width == 0 || height == 0)
        return refuse("holds no frame of one or three components that the engine decodes");
    // The texture is sized from the frame header: a stream too short for the
    // blocks it declares is refused before anything is allocated for it (a
    // material of 1,698 bytes declaring 16384 x 16384 pixels made the
    // program take a gigabyte for a black texture).
    if (colourLength < jpeg_minimum_stream_bytes(width, height))
        return refuse("declares " + sizeText(width, height) + ", more than its " + std::to_string(colourLength) +
                      " bytes can hold");
    // Rounded up to powers of two and to at least one tile: 100 x 20 pixels get a texture of 128 x
    // 32.
    const unsigned log2Width = std::max(ceil_log2(width), 4u), log2Height = std::max(ceil_log2(height), 4u);
    if (int32_t(std::max(log2Width, log2Height)) > render.state->max_texture_level)
        return refuse("declares " + sizeText(width, height) + ", more than the largest texture holds");
    const bool grey = components == 1;

    size_t scratchBytes = jpeg_scratch_bytes(width, height);
    uint32_t alphaWidth = 0, alphaHeight = 0, alphaComponents = 0;
    const bool withAlpha = !grey && alpha && alphaLength > 0;
    // An alpha stream without a readable frame is not refused here; its decode below returns 0,
    // and the whole input is then refused. A grey image ignores its alpha stream.
    if (withAlpha && jpeg_find_frame(alpha, alphaLength, alphaWidth, alphaHeight, alphaComponents)) {
        if (alphaLength < jpeg_minimum_stream_bytes(alphaWidth, alphaHeight))
            return refuse("has an alpha image that declares " + sizeText(alphaWidth, alphaHeight) + ", more than its " +
                          std::to_string(alphaLength) + " bytes can hold");
        // One scratch buffer serves both decodes in turn, so it takes the larger need.
        scratchBytes = std::max(scratchBytes, jpeg_scratch_bytes(alphaWidth, alphaHeight));
    }

    texture_desc desc;
    desc.log2_width = uint8_t(log2Width);
    desc.log2_height = uint8_t(log2Height);
    desc.dimension = 2;
    desc.format = grey ? format_r16 : format_rgba8;
    desc.usage = usage_cpu_memory_too;
    desc.mip_count = 1;
    texture_view* cpu = texture_pool_acquire(*render.textures, desc, grey ? 1u : 4u, nullptr, 0);
    if (!cpu)
        return refuse("could not be given memory for its " + sizeText(width, height));
    uint8_t* pixels = cpu->texture->memory;
    uint8_t* scratch = static_cast<uint8_t*>(engine_allocate(*render.engine, scratchBytes, 16));
    uint32_t result = 0;
    if (pixels && scratch) {
        // Beyond the image the texture is transparent black.
        std::memset(pixels, 0, level_bytes(desc.format, log2Width, log2Height, 0));
        plane_desc plane;
        plane.base = pixels;
        plane.log2_width = uint8_t(log2Width);
        plane.log2_height = uint8_t(log2Height);
        // Has to agree with desc.format in bytes per pixel: 33 means 16 bits for grey, 34 means 32
        // bits for colour.
        plane.format = grey ? 33 : 34;
        result = decode_jpeg_into(render, colour, colourLength, scratch, scratchBytes, 0, plane);
        // Runs over the same pixels after the colour, with no clearing in between; selector 1
        // tells the decoder which of the two it is writing.
        if (result == 2 && withAlpha)
            result = decode_jpeg_into(render, alpha, alphaLength, scratch, scratchBytes, 1, plane);
    }
    if (scratch)
        engine_release(*render.engine, scratch);
    if (result == 2)
        *out = texture_copy_to_gpu(render, usage_sampled | usage_filter, *cpu);
    // The CPU copy goes back whether or not the decode and the upload worked; only *out survives.
    texture_pool_release(*render.textures, cpu);
    if (*out)
        return 2;
    // pixels and scratch are only compared with null here, as their memory has already been given
    // back.
    if (!pixels || !scratch)
        return refuse("could not be given memory for its " + sizeText(width, height));
    return refuse(result == 2 ? "could not be copied to a texture" : "does not decode");
}

} // namespace sorbex
