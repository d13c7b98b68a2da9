// Mip chains of outputs: levels filled on the CPU from a GPU or CPU result,
// and chains delivered through the library, each level checked against a
// box reduction of the level above computed here.
#include "ImageInputRecord.h"
#include "BinaryBuilder.h"
#include "BlockImages.h"
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlEngineFixture.h"
#include "GlPixels.h"
#include "GlTestContext.h"

#include "engine/api/SorbexEngine.h"
#include "engine/gl/output_mips.h"
#include "engine/gl/texture_pool.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Tev::Test;
using namespace sorbex;

namespace {

// Level n of a texture's CPU memory as red-first 8-bit pixels (the memory
// holds blue, green, red, alpha).
RgbaImage cpuLevel(const gpu_texture& texture, unsigned level)
{
    const texture_desc& d = texture.desc;
    RgbaImage image;
    // Each side halves on its own and stops at 1: level 4 of a 32x8 texture is 2x1, because 8 >> 4
    // would be 0.
    image.width = std::max((1u << d.log2_width) >> level, 1u);
    image.height = std::max((1u << d.log2_height) >> level, 1u);
    // All levels lie in one block of memory, so a level is found by its offset from the start. Its
    // pixels are then read as width x height x 4 bytes without row padding.
    const uint8_t* memory = texture.memory + level_offset(d.format, d.log2_width, d.log2_height, level);
    for (unsigned p = 0; p < image.width * image.height; ++p) {
        const uint8_t* bgra = memory + size_t(p) * 4;
        image.pixels.insert(image.pixels.end(), {bgra[2], bgra[1], bgra[0], bgra[3]});
    }
    return image;
}

// The tolerance is in byte steps. A failed ASSERT here leaves this helper but not the calling
// test, so the caller goes on to its next comparison.
void expectWithin(const RgbaImage& actual, const RgbaImage& expected, int tolerance, const std::string& what)
{
    // Sizes are compared first, because the loop below indexes both pixel arrays by the expected
    // length.
    ASSERT_EQ(actual.width, expected.width) << what;
    ASSERT_EQ(actual.height, expected.height) << what;
    for (size_t i = 0; i < expected.pixels.size(); ++i)
        ASSERT_NEAR(actual.pixels[i], expected.pixels[i], tolerance) << what << " byte " << i;
}

} // namespace

// Adds one helper to the engine fixture: it obtains an output texture with CPU memory, which the
// tests then pass to finish_cpu_output and read back directly.
class CpuOutputMips : public GlEngineFixture {
protected:
    // A mipCount of 0 asks for the full chain down to 1x1. The result can be null, so each test
    // asserts on it before use.
    texture_view* cpuOutput(uint8_t format, unsigned log2w, unsigned log2h, uint8_t mipCount)
    {
        texture_desc d = desc(format, log2w, log2h, 144);
        d.mip_count = mipCount;
        // The channel count comes from the format, so the same helper serves RGBA, one-channel
        // float and block formats.
        return keep(texture_pool_acquire(*render->textures, d, channel_count(format) | channel_request_exclusive,
                                         nullptr, 0));
    }
};

TEST_F(CpuOutputMips, EightBitChainsFromGpuAndCpuResultsReduceLevelByLevel)
{
    // A 32x8 image has six levels: 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1. The last two are reached
    // after the height has already stopped at 1, so the non-square shape covers that case as well.
    const RgbaImage image = naturalImage(32, 8, 21);
    pixel_region region;
    region.log2_width = 5;
    region.log2_height = 3;
    region.format = format_rgba8;
    region.row_pitch = 32 * 4;
    region.channel_order = channel_order_identity;
    texture_view* gpu = keep(texture_upload(*render, 0x03, image.pixels.data(), region, 15));
    ASSERT_NE(gpu, nullptr);
    // The same pixels as a CPU-only result, stored blue first.
    texture_view* cpu = keep(texture_pool_acquire(*render->textures, desc(format_rgba8, 5, 3, usage_cpu_memory),
                                                  4 | channel_request_exclusive, nullptr, 0));
    ASSERT_NE(cpu, nullptr);
    // Uploading to the GPU takes the pixels red first, but CPU memory holds blue first, so red and
    // blue are swapped by hand. Without the swap the two sources would hold different images and
    // level 0 could not match for both.
    for (size_t p = 0; p < image.pixels.size() / 4; ++p) {
        const uint8_t* rgba = &image.pixels[p * 4];
        const uint8_t bgra[4] = {rgba[2], rgba[1], rgba[0], rgba[3]};
        std::memcpy(cpu->texture->memory + p * 4, bgra, 4);
    }
    // Both sources must give the same result, whether the pixels have to be read back from the GPU
    // or are already in memory.
    for (const texture_view* source : {gpu, cpu}) {
        texture_view* out = cpuOutput(format_rgba8, 5, 3, 0);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(finish_cpu_output(*render, *out->texture, *source, 15));
        const std::string from = source == gpu ? "GPU source" : "CPU source";
        // Level 0 is a plain copy of 8-bit data, so no deviation is allowed.
        expectWithin(cpuLevel(*out->texture, 0), image, 0, from + " level 0");
        // Each level is compared with a reduction of the output's own previous level, not of the
        // source image. Rounding therefore does not add up along the chain, and one step of
        // tolerance is enough at every level.
        for (unsigned n = 1; n < 6; ++n)
            expectWithin(cpuLevel(*out->texture, n), boxReduce(cpuLevel(*out->texture, n - 1)), 1,
                         from + " level " + std::to_string(n));
    }
}

TEST_F(CpuOutputMips, OneChannelFloatChainTakesTheViewsChannel)
{
    // The region is four channels of 16x4 pixels, which makes 256 floats.
    const std::vector<float> pixels = randomFloats(4 * 16 * 4, 8);
    texture_view* source = keep(texture_upload(*render, 0x03, pixels.data(), floatRegion(4, 4, 2), 15));
    ASSERT_NE(source, nullptr);
    // The view is copied so that its channel mask can change while the kept view stays as it was.
    // Both refer to the same texture.
    texture_view green = *source;
    // Mask 2 is bit 1, green. The one-channel output must therefore hold the second float of each
    // source pixel, index p * 4 + 1.
    green.channel_mask = 2;
    texture_view* out = cpuOutput(format_r32f, 4, 2, 3);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(finish_cpu_output(*render, *out->texture, green, 2));
    const auto* level0 = reinterpret_cast<const float*>(out->texture->memory);
    for (unsigned p = 0; p < 64; ++p)
        ASSERT_FLOAT_EQ(level0[p], pixels[p * 4 + 1]) << "pixel " << p;
    // Each lower level averages 2x2 pixels of the one above.
    unsigned w = 16, h = 4;
    // The three levels are 16x4, 8x2 and 4x1. The loop ends before a level of height 1 has to be
    // reduced, so the 2x2 block read below always lies inside the level above.
    for (unsigned n = 1; n < 3; ++n) {
        const auto* above = reinterpret_cast<const float*>(out->texture->memory + level_offset(format_r32f, 4, 2, n - 1));
        const auto* below = reinterpret_cast<const float*>(out->texture->memory + level_offset(format_r32f, 4, 2, n));
        for (unsigned y = 0; y < h / 2; ++y)
            for (unsigned x = 0; x < w / 2; ++x) {
                // For pixel (1, 0) of level 1 this averages columns 2 and 3 of rows 0 and 1 in the
                // 16-wide level above.
                const float mean = (above[2 * y * w + 2 * x] + above[2 * y * w + 2 * x + 1] +
                                    above[(2 * y + 1) * w + 2 * x] + above[(2 * y + 1) * w + 2 * x + 1]) /
                                   4;
                ASSERT_NEAR(below[y * (w / 2) + x], mean, 1e-6f) << "level " << n << " pixel " << x << "," << y;
            }
        w /= 2;
        h /= 2;
    }
}

// Each case breaks one condition, so a refusal can be traced to it. The source is a valid 4x4
// upload throughout.
TEST_F(CpuOutputMips, RefusesOutputsItCannotFill)
{
    const std::vector<float> pixels = randomFloats(4 * 16, 9);
    texture_view* source = keep(texture_upload(*render, 0x03, pixels.data(), floatRegion(4, 2, 2), 15));
    ASSERT_NE(source, nullptr);
    texture_view* gpuOnly = keep(texture_pool_acquire(*render->textures, desc(format_rgba8, 2, 2, 0x03), 4, nullptr, 0));
    ASSERT_NE(gpuOnly, nullptr);
    EXPECT_FALSE(finish_cpu_output(*render, *gpuOnly->texture, *source, 15)) << "no CPU memory";
    // The block texture has the source's size and comes from the CPU output helper, which leaves
    // its format as the reason for the refusal.
    texture_view* block = cpuOutput(format_bc1, 2, 2, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(finish_cpu_output(*render, *block->texture, *source, 15)) << "block format";
    // This output is 8x4 against a 4x4 source: the formats suit each other, but the image would
    // have to be scaled.
    texture_view* otherSize = cpuOutput(format_rgba8, 3, 2, 1);
    ASSERT_NE(otherSize, nullptr);
    EXPECT_FALSE(finish_cpu_output(*render, *otherSize->texture, *source, 15)) << "size differs";
}

namespace {

GLuint g_lentTexture = 0;
// The record is at namespace scope because lend hands out its address, which has to stay valid
// after the callback returns. Each test refills it before opening a context.
SorbexImageInput g_lent{};

// Supplies the lent image when the engine asks with an empty value. A call that arrives with a
// value already set is left unchanged.
void lend(engine_handle*, void*, uint32_t, const void** value, uint32_t*)
{
    if (!*value)
        *value = &g_lent;
}

std::vector<float> readFloatLevel(GLuint name, unsigned level, unsigned width, unsigned height)
{
    std::vector<float> out(size_t(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    // An RGBA float pixel takes 16 bytes, so rows have no padding under any GL pack alignment and
    // the vector is exactly large enough.
    glGetTexImage(GL_TEXTURE_2D, GLint(level), GL_RGBA, GL_FLOAT, out.data());
    // The 2D binding is left at 0, not at what it was before, so callers must bind again before
    // further texture queries.
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

} // namespace

// A 64x32 image delivered as 8-bit outputs with a full chain and with three
// levels, and as a float output with a full chain.
TEST(MipChainOutputs, DeliveredLevelsAreBoxReductionsOfTheLevelAbove)
{
    EngineLibrary& lib = EngineLibrary::instance();
    ASSERT_TRUE(lib.missing.empty()) << lib.missing;
    // A GL context must be current before the image is uploaded and before the engine opens its
    // own context on it.
    const std::string error = GlTestContext::makeCurrent();
    ASSERT_TRUE(error.empty()) << error;
    const RgbaImage image = naturalImage(64, 32, 4);
    g_lentTexture = uploadImage(image);
    g_lent = Tev::Test::textureRecord(g_lentTexture);

    engine_context* context = nullptr;
    ASSERT_TRUE(Tev::Test::openDeviceContext(context));
    lib.sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(lend));
    BinaryBuilder graph;
    graph.initialValues = {0, 0};
    BinaryInput input;
    input.type = SORBEX_TYPE_IMAGE;
    // The slot number links the input to the node below, which lists 16 as its source.
    input.valueSlot = 16;
    input.uid = 70;
    input.affected = {0};
    graph.inputs.push_back(input);
    // The arguments 6 and 5 are the log2 of the 64x32 image, so the node works at the size of the
    // input and level 0 can be compared pixel by pixel.
    graph.nodes.push_back({nodeRecord(33, 6, 5, 0x08, 0x00, {16}), {}, false});
    graph.outputs.push_back({1, 0, 0, false, SORBEX_TYPE_IMAGE, 0});  // 8-bit, every level
    graph.outputs.push_back({2, 0, 3, false, SORBEX_TYPE_IMAGE, 0});  // 8-bit, three levels
    graph.outputs.push_back({3, 64, 0, false, SORBEX_TYPE_IMAGE, 0}); // float, every level
    const AlignedBytes bytes(graph.build());
    engine_handle* h = nullptr;
    ASSERT_EQ(lib.sorbexHandleInit(&h, context, bytes.data(), bytes.size(), nullptr), 0u);
    const uint32_t wanted[3] = {0, 1, 2};
    // The order matters: outputs are requested by their index in the graph, the start call renders
    // them, and the names are then fetched in that same order.
    ASSERT_EQ(lib.sorbexHandlePushOutputs(h, 0, wanted, 3, nullptr), 0u);
    ASSERT_EQ(lib.sorbexHandleStart(h, 0), 0u);
    uint32_t names[3] = {};
    ASSERT_EQ(lib.sorbexHandleGetOutputs(h, 0, 0, 3, names), 0u);

    // A full chain for 64x32 has 7 levels, 64 down to 1 along the longer side. The second output
    // asked for 3.
    const unsigned levelCounts[2] = {7, 3};
    for (unsigned o = 0; o < 2; ++o) {
        ASSERT_NE(names[o], 0u) << "output " << o;
        glBindTexture(GL_TEXTURE_2D, names[o]);
        GLint maxLevel = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
        // GL counts levels from 0, so the limit is one less than the count: 6 and 2. A larger
        // limit would include levels that were not delivered and leave the texture incomplete for
        // mipmapped sampling.
        EXPECT_EQ(maxLevel, GLint(levelCounts[o]) - 1) << "output " << o;
        expectWithin(readLevel(names[o], 0), image, 0, "output " + std::to_string(o) + " level 0");
        for (unsigned n = 1; n < levelCounts[o]; ++n)
            expectWithin(readLevel(names[o], n), boxReduce(readLevel(names[o], n - 1)), 1,
                         "output " + std::to_string(o) + " level " + std::to_string(n));
    }

    ASSERT_NE(names[2], 0u);
    std::vector<float> above = readFloatLevel(names[2], 0, 64, 32);
    // The input is 8-bit, so each float must be its byte divided by 255.
    for (size_t i = 0; i < above.size(); ++i)
        ASSERT_NEAR(above[i], image.pixels[i] / 255.0f, 1e-6f) << "float level 0 value " << i;
    unsigned w = 64, h2 = 32;
    for (unsigned n = 1; n < 7; ++n) {
        // From level 5, which is 2x1, only the width still shrinks, so the last level is 1x1.
        const unsigned nw = std::max(w / 2, 1u), nh = std::max(h2 / 2, 1u);
        const std::vector<float> below = readFloatLevel(names[2], n, nw, nh);
        for (unsigned y = 0; y < nh; ++y)
            for (unsigned x = 0; x < nw; ++x)
                for (unsigned c = 0; c < 4; ++c) {
                    float sum = 0;
                    unsigned count = 0;
                    // The block is 2x2 while both sides exceed 1 and shrinks to 2x1 once the
                    // height is 1. Counting the samples keeps the mean correct in both cases.
                    for (unsigned j = 0; j < (h2 > 1 ? 2u : 1u); ++j)
                        for (unsigned i = 0; i < (w > 1 ? 2u : 1u); ++i, ++count)
                            sum += above[((size_t(y) * (h2 > 1 ? 2 : 1) + j) * w + x * (w > 1 ? 2 : 1) + i) * 4 + c];
                    ASSERT_NEAR(below[(size_t(y) * nw + x) * 4 + c], sum / float(count), 1e-5f)
                        << "float level " << n << " pixel " << x << "," << y;
                }
        // The delivered level becomes the reference for the next one, so errors do not build up
        // over the chain.
        above = below;
        w = nw;
        h2 = nh;
    }
    for (uint32_t name : names) {
        // The test deletes the delivered textures itself, before it releases the handle. Releasing
        // the handle is expected to succeed afterwards.
        GLuint owned = name;
        glDeleteTextures(1, &owned);
    }
    EXPECT_EQ(lib.sorbexHandleRelease(h), 0u);
    EXPECT_EQ(lib.sorbexContextRelease(context), 0u);
    // The lent texture belongs to the test and is deleted last, once neither the handle nor the
    // context can refer to it.
    glDeleteTextures(1, &g_lentTexture);
}

// A format the GPU can sample but neither render to nor build mips for is
// read back, reduced on the CPU and uploaded as a whole chain.
TEST(MipChainOutputs, FormatsTheGpuCannotRenderAreReducedOnTheCpu)
{
    EngineLibrary& lib = EngineLibrary::instance();
    ASSERT_TRUE(lib.missing.empty()) << lib.missing;
    const std::string error = GlTestContext::makeCurrent();
    ASSERT_TRUE(error.empty()) << error;
    const RgbaImage image = naturalImage(16, 8, 12);
    g_lentTexture = uploadImage(image);
    g_lent = Tev::Test::textureRecord(g_lentTexture);

    engine_context* context = nullptr;
    ASSERT_TRUE(Tev::Test::openDeviceContext(context));
    // Four-channel 16-bit: sampled and filtered only.
    const int index = format_caps_index(format_rgba16);
    // A negative index would make the next line write outside the capability array, so the test
    // stops here.
    ASSERT_GE(index, 0);
    // Opening the context has filled in the capabilities, so they are overwritten after that and
    // before the handle exists. Rendering is withheld, which forces the route through the CPU
    // whatever the driver supports.
    context->gl.render.caps.bytes[index] = usage_sampled | usage_filter;
    lib.sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(lend));
    BinaryBuilder graph;
    graph.initialValues = {0, 0};
    BinaryInput input;
    input.type = SORBEX_TYPE_IMAGE;
    input.valueSlot = 16;
    input.uid = 70;
    input.affected = {0};
    graph.inputs.push_back(input);
    // The node size follows the smaller image: 4 and 3 are the log2 of 16x8.
    graph.nodes.push_back({nodeRecord(33, 4, 3, 0x08, 0x00, {16}), {}, false});
    graph.outputs.push_back({1, 16, 0, false, SORBEX_TYPE_IMAGE, 0}); // 16-bit RGBA, every level
    const AlignedBytes bytes(graph.build());
    engine_handle* h = nullptr;
    ASSERT_EQ(lib.sorbexHandleInit(&h, context, bytes.data(), bytes.size(), nullptr), 0u);
    const uint32_t wanted[1] = {0};
    ASSERT_EQ(lib.sorbexHandlePushOutputs(h, 0, wanted, 1, nullptr), 0u);
    ASSERT_EQ(lib.sorbexHandleStart(h, 0), 0u);
    uint32_t name = 0;
    ASSERT_EQ(lib.sorbexHandleGetOutputs(h, 0, 0, 1, &name), 0u);
    ASSERT_NE(name, 0u);

    glBindTexture(GL_TEXTURE_2D, name);
    GLint internal = 0, maxLevel = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    // The format must still be 16-bit RGBA. Replacing it with a renderable one would also give a
    // plausible chain, but not by the route under test.
    EXPECT_EQ(internal, GL_RGBA16);
    // The levels are 16x8, 8x4, 4x2, 2x1 and 1x1, so the last index is 4.
    EXPECT_EQ(maxLevel, 4);
    unsigned w = 16, h2 = 8;
    std::vector<uint16_t> above(size_t(w) * h2 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_SHORT, above.data());
    // A byte widens to 16 bits by a factor of 257, since 255 x 257 = 65535; byte 128 becomes
    // 32896.
    for (size_t i = 0; i < above.size(); ++i)
        ASSERT_NEAR(above[i], image.pixels[i] * 257, 1) << "level 0 value " << i;
    for (unsigned n = 1; n <= 4; ++n) {
        const unsigned nw = std::max(w / 2, 1u), nh = std::max(h2 / 2, 1u);
        std::vector<uint16_t> below(size_t(nw) * nh * 4);
        glGetTexImage(GL_TEXTURE_2D, GLint(n), GL_RGBA, GL_UNSIGNED_SHORT, below.data());
        for (unsigned y = 0; y < nh; ++y)
            for (unsigned x = 0; x < nw; ++x)
                for (unsigned c = 0; c < 4; ++c) {
                    // The factors come from the level above. Going from 2x1 to 1x1, fx is 2 and fy
                    // is 1, and the sum of two samples is divided by 2.
                    const unsigned fx = w > 1 ? 2 : 1, fy = h2 > 1 ? 2 : 1;
                    unsigned sum = 0;
                    for (unsigned j = 0; j < fy; ++j)
                        for (unsigned i = 0; i < fx; ++i)
                            sum += above[((size_t(y) * fy + j) * w + x * fx + i) * 4 + c];
                    // The mean is kept as a double, so the tolerance of one 16-bit step covers the
                    // engine's rounding without adding rounding here.
                    ASSERT_NEAR(below[(size_t(y) * nw + x) * 4 + c], double(sum) / (fx * fy), 1.0)
                        << "level " << n << " pixel " << x << "," << y;
                }
        above = below;
        w = nw;
        h2 = nh;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint owned = name;
    glDeleteTextures(1, &owned);
    EXPECT_EQ(lib.sorbexHandleRelease(h), 0u);
    EXPECT_EQ(lib.sorbexContextRelease(context), 0u);
    glDeleteTextures(1, &g_lentTexture);
}
