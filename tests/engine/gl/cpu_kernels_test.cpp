// CPU kernel batches on a real worker pool: how kernels are classified, how a
// flushed batch is cut into jobs, that every tile is covered once, and that a
// chain of tileable kernels passes its intermediate tiles through scratch.
#include "engine/threads/cpu_features.h"
#include "engine/gl/cpu_kernels.h"
#include "engine/threads/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace sorbex;

namespace {

void* poolAllocate(void*, size_t size, size_t alignment)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 become 128.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void poolRelease(void*, void* block) { std::free(block); }

// Element (x, y) of a tiled plane, as the layout defines it: tiles of 16 x 16
// elements stored one after another, rows of tiles across the plane.
size_t tiledIndex(unsigned log2Width, unsigned x, unsigned y)
{
    // A row of tiles holds 2^(log2Width + 4) elements. For log2Width 6, element (16, 32) lies two
    // tile rows down and one tile across: 2 * 1024 + 256 = 2304.
    return (size_t(y >> 4) << (log2Width + 4)) + size_t(x >> 4) * 256 + (y & 15) * 16 + (x & 15);
}

// Collects the calls of one kernel. Jobs on several pool threads append to it, hence the lock; the
// test reads it unlocked only after the pool has been waited for.
struct RangeLog {
    std::mutex lock;
    std::vector<kernel_call> calls;
    int setups = 0;
};

// Stores a copy of each range call and counts setup calls apart, so the list ends up with one
// entry per job.
void recordingKernel(kernel_call& call)
{
    auto* log = static_cast<RangeLog*>(call.kernel->state);
    std::lock_guard<std::mutex> guard(log->lock);
    if (call.mode == kernel_mode_setup)
        ++log->setups;
    else
        log->calls.push_back(call);
}

// Tile kernels of 8-bit planes: add the kernel's parameter, or double.
void addKernel(kernel_call& call)
{
    // One call handles one tile of 16 x 16 = 256 bytes, and the sum wraps modulo 256.
    for (int i = 0; i < 256; ++i)
        call.output[i] = uint8_t(call.inputs[0][i] + call.kernel->parameter0);
}
void doubleKernel(kernel_call& call)
{
    for (int i = 0; i < 256; ++i)
        call.output[i] = uint8_t(call.inputs[0][i] * 2);
}

// Gives each test a freshly started pool and stops it afterwards, so no worker outlives the test
// that used it.
class CpuKernels : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool_allocator allocator;
        allocator.allocate = poolAllocate;
        allocator.release = poolRelease;
        pool.start(4, allocator);
    }
    void TearDown() override { pool.stop(); }
    worker_pool pool;
};

TEST(CpuKernelPlanes, ElementSizesAndTileOffsets)
{
    // Expected bits per element, indexed by format code; code 13 is the first one past the table
    // and must give 0.
    const unsigned bits[13] = {8, 16, 32, 64, 16, 32, 64, 128, 4, 8, 8, 4, 8};
    for (unsigned code = 0; code < 13; ++code) {
        EXPECT_EQ(plane_element_bits(uint8_t(code)), bits[code]) << code;
        EXPECT_EQ(plane_element_bits(uint8_t(code | 32)), bits[code]) << "only the low 5 bits count";
    }
    EXPECT_EQ(plane_element_bits(13), 0u);
    plane_desc p;
    p.log2_width = 6;
    // 34 is 32 + 2, so the low five bits select code 2 and each element takes 4 bytes.
    p.format = 34; // 32-bit elements
    EXPECT_EQ(plane_tile_offset(p, 0, 0), 0u);
    // The tile row comes before the tile column. Column 3 starts at element x = 48, index 3 * 256
    // = 768, or byte 3072.
    EXPECT_EQ(plane_tile_offset(p, 0, 3), tiledIndex(6, 48, 0) * 4);
    EXPECT_EQ(plane_tile_offset(p, 2, 1), tiledIndex(6, 16, 32) * 4);
}

TEST(CpuKernelTable, TheJpegKernelNeedsSse2)
{
    reset_kernel_table(cpu_sse | cpu_sse2);
    EXPECT_EQ(kernel_function(kernel_kind_jpeg), &jpeg_decode_job);
    reset_kernel_table(cpu_sse);
    EXPECT_NE(kernel_function(kernel_kind_jpeg), &jpeg_decode_job);
    EXPECT_NE(kernel_function(kernel_kind_jpeg), nullptr) << "the empty kernel takes its place";
    // The table is shared by the whole process, so it is rebuilt for the real processor before
    // other tests use it. The checks above are EXPECTs, which do not return early, so this line is
    // reached even when they fail.
    reset_kernel_table(cpu_feature_bits());
}

TEST(CpuKernelTable, ClassificationFollowsTheOutputShape)
{
    struct Case {
        uint16_t kind;
        uint8_t log2Width, log2Height, flags;
    } cases[] = {{0x100, 8, 5, kernel_over_columns}, {0x100, 5, 8, kernel_over_rows}, {0x100, 6, 6, kernel_over_rows},
                 {kernel_kind_jpeg, 9, 4, kernel_over_rows}};
    // A wider output is split over columns, while a taller or square one goes over rows. The JPEG
    // kernel goes over rows even at 512 x 16.
    for (const Case& c : cases) {
        cpu_kernel k;
        k.kind = c.kind;
        // Starting with all bits set shows that classification replaces the flags instead of
        // adding to them.
        k.flags = 0xFF;
        k.output.log2_width = c.log2Width;
        k.output.log2_height = c.log2Height;
        classify_kernel(k);
        EXPECT_EQ(k.flags, c.flags) << int(c.log2Width) << "x" << int(c.log2Height);
    }
}

TEST_F(CpuKernels, RangeKernelsSplitAlongTheirAxisIntoAtMostFourJobs)
{
    struct Case {
        uint8_t log2Width, log2Height;
        bool columns;
        uint32_t jobs;
    } cases[] = {
        {8, 5, true, 4},  // 16 x 2 tiles: split the 16 columns four ways
        {5, 8, false, 4}, // 2 x 16 tiles: rows
        {4, 5, false, 2}, // 1 x 2 tiles: only two rows to share
        {4, 4, false, 1},
        {3, 3, false, 1}, // smaller than a tile
    };
    // The expected job count is the smaller of four and the number of tiles along the split axis,
    // so 1 x 2 tiles give two jobs.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.log2Width) << "x" << int(c.log2Height));
        RangeLog log;
        cpu_kernel k;
        k.function = recordingKernel;
        k.kind = 0x100;
        k.output.log2_width = c.log2Width;
        k.output.log2_height = c.log2Height;
        k.state = &log;
        kernel_batch batch;
        queue_kernel(batch, pool, k);
        // The jobs use k and log, which live on this stack frame, so they must finish before
        // anything is read or goes out of scope.
        pool.help_and_wait();
        // Setup runs once for the kernel, however many jobs it is cut into.
        EXPECT_EQ(log.setups, 1);
        EXPECT_EQ(batch.length, 0u) << "a kernel that is not tileable is flushed at once";
        ASSERT_EQ(log.calls.size(), c.jobs);
        EXPECT_EQ(k.job_count, c.jobs);
        EXPECT_EQ(k.done_count.load(), c.jobs);
        // Sides shorter than a tile still count as one: log2 size 3 gives max(3 - 4, 0) = 0, hence
        // 1 << 0 = 1.
        const uint32_t columns = 1u << std::max(int(c.log2Width) - 4, 0), rows = 1u << std::max(int(c.log2Height) - 4, 0);
        std::vector<int> covered(size_t(columns) * rows, 0);
        for (const kernel_call& call : log.calls) {
            EXPECT_EQ(call.mode, uint32_t(kernel_mode_range));
            if (c.columns) {
                EXPECT_EQ(call.row_end - call.row_begin, rows) << "every job has all rows";
            } else {
                EXPECT_EQ(call.column_end - call.column_begin, columns) << "every job has all columns";
            }
            for (uint32_t r = call.row_begin; r < call.row_end; ++r)
                for (uint32_t col = call.column_begin; col < call.column_end; ++col)
                    ++covered[r * columns + col];
        }
        // A count of 0 would be a gap between jobs and a count of 2 an overlap, so demanding
        // exactly 1 rules out both.
        EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }));
    }
}

TEST_F(CpuKernels, ATileChainPassesItsTilesThroughScratch)
{
    const unsigned lw = 6, lh = 5;
    const size_t count = size_t(1) << (lw + lh);
    std::vector<uint8_t> source(count), middle(count, 0xEE), result(count, 0);
    for (size_t i = 0; i < count; ++i)
        source[i] = uint8_t(i * 7 + 1);
    auto plane = [&](std::vector<uint8_t>& memory) {
        plane_desc p;
        p.base = memory.data();
        p.log2_width = uint8_t(lw);
        p.log2_height = uint8_t(lh);
        p.format = 0;
        return p;
    };
    cpu_kernel add, twice;
    add.function = addKernel;
    add.parameter0 = 3;
    add.flags = kernel_tileable;
    add.inputs[0] = plane(source);
    add.output = plane(middle);
    twice.function = doubleKernel;
    // The consuming flag links this kernel to the one before it: its input names the middle plane,
    // but the data arrives through the scratch tile.
    twice.flags = kernel_tileable | kernel_consumes_previous;
    twice.inputs[0] = plane(middle);
    twice.output = plane(result);
    add.next = &twice;

    kernel_batch batch;
    // The batch is assembled by hand, so first, last, length and output have to agree with the
    // chain linked through next, and the flush must be called explicitly.
    batch.first = &add;
    batch.last = &twice;
    batch.length = 2;
    batch.output = twice.output;
    flush_kernel_batch(batch, pool);
    pool.help_and_wait();
    EXPECT_EQ(add.done_count.load(), add.job_count);
    EXPECT_EQ(add.job_count, 4u) << "four tile columns and two tile rows: the columns are split";
    for (unsigned y = 0; y < (1u << lh); ++y)
        for (unsigned x = 0; x < (1u << lw); ++x) {
            const size_t at = tiledIndex(lw, x, y);
            // Byte arithmetic wraps in the kernels, and the cast repeats that here: a source byte
            // of 127 gives 130, then 260, stored as 4.
            ASSERT_EQ(result[at], uint8_t((source[at] + 3) * 2)) << x << "," << y;
        }
    EXPECT_TRUE(std::all_of(middle.begin(), middle.end(), [](uint8_t b) { return b == 0xEE; }))
        << "the first kernel's output stays in the job's scratch tiles";
}

} // namespace
