/*
 * Follows the picture of an image-input node from its two sources, a texture lent by the host
 * through callbacks or data embedded in the binary, to the pixels of the result. One fixture
 * assembles a handle by hand and runs the pass directly, with global callbacks noting what was
 * locked and unlocked. The next builds a whole binary with a resource area and renders it through
 * the library's exports. The last stops after decoding, to check which resource offsets and
 * lengths are accepted. Where no usable image is found, the expected picture is transparent black.
 */
#include "ImageInputRecord.h"
#include "BinaryBuilder.h"
#include "DeviceContext.h"
#include "EngineFixture.h"
#include "EngineLibrary.h"
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/api/SorbexEngine.h"
#include "engine/handle/engine_handle.h"
#include "engine/binary/node_decoder.h"
#include "engine/passes/input_image_pass.h"
#include "engine/gl/texture_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

// JPEG streams written and decoded by libjpeg-turbo (jpeg_decoder_test.cpp).
namespace jpeg_test {
// These declarations have to match the definitions parameter for parameter; a differing list shows
// up only when linking.
std::vector<uint8_t> testPicture(int width, int height, int components, unsigned seed);
std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t>& pixels, int width, int height, int components, int lumaH,
                                int lumaV, unsigned restartInterval, int quality, bool progressive);
std::vector<uint8_t> referenceDecode(const std::vector<uint8_t>& jpeg, int& width, int& height, int& components);
} // namespace jpeg_test

namespace {

TEST(InputImageLock, RequestFormatsFollowTheNodeFormat)
{
    struct Case {
        uint8_t format, api;
    };
    // Formats 4 and 18 are expected to give 0. The host texture test below sees 64 in its request,
    // the number listed here for format 28.
    for (const Case& c : {Case{1, 12}, Case{9, 28}, Case{12, 16}, Case{17, 92}, Case{20, 80}, Case{25, 76},
                          Case{28, 64}, Case{4, 0}, Case{18, 0}})
        EXPECT_EQ(lock_request_format(c.format), c.api) << int(c.format);
}

// What the callbacks saw, and what the lock hands back.
struct CallbackLog {
    // `lend` is set by a test and handed out by the lock callback; the other members are filled in
    // by the callbacks. The input numbers start at 99, outside the two-entry table, so that a
    // callback that did not run cannot pass for input 0.
    int locks = 0, unlocks = 0;
    uint32_t lockInput = 99, unlockInput = 99;
    void* lockJob = nullptr;
    image_lock_request request;
    const void* unlockValue = nullptr;
    const void* lend = nullptr;
};
// The callbacks are plain functions with no fixture to reach, so the log is global. SetUp resets
// it, which keeps counts from leaking between tests.
CallbackLog g_log;

void lockCallback(engine_handle*, void* job, uint32_t input, const void** value, uint32_t* request)
{
    ++g_log.locks;
    g_log.lockInput = input;
    g_log.lockJob = job;
    // The request is copied out whole, so the test can look at it after the pass has returned
    // without relying on the engine's own buffer.
    std::memcpy(static_cast<void*>(&g_log.request), request, sizeof g_log.request);
    *value = g_log.lend;
}

void unlockCallback(engine_handle*, void*, uint32_t input, const void* value)
{
    ++g_log.unlocks;
    g_log.unlockInput = input;
    g_log.unlockValue = value;
}

// Runs the image-input pass on a hand-made handle: two input records, a single job and both
// callbacks in place, with no binary loaded.
class InputImagePass : public Tev::Test::GlEngineFixture {
protected:
    static constexpr unsigned lw = 4, lh = 3;
    static constexpr size_t pixelCount = size_t(1) << (lw + lh);

    void SetUp() override
    {
        // The base class must go first, because the handle and the callback table below both need
        // its context.
        GlEngineFixture::SetUp();
        g_log = CallbackLog{};
        // Two image inputs with uids 7 and 9, no affected nodes.
        const uint32_t uids[2] = {7, 9};
        for (int i = 0; i < 2; ++i) {
            // An input record takes eight bytes here: a 16-bit header holding 5 in its top four
            // bits, a 16-bit slot (16, then 18) and the 32-bit uid. The pass looks inputs up by
            // uid, and the callbacks receive the index.
            const uint16_t header = uint16_t(5u << 12), slot = uint16_t(16 + 2 * i);
            std::memcpy(inputBytes + i * 8, &header, 2);
            std::memcpy(inputBytes + i * 8 + 2, &slot, 2);
            std::memcpy(inputBytes + i * 8 + 4, &uids[i], 4);
            inputPointers[i] = inputBytes + i * 8;
        }
        handle.context = context;
        handle.binary.input_count = 2;
        handle.binary.input_records = inputBytes;
        handle.binary.input_records_size = sizeof inputBytes;
        handle.input_records = inputPointers;
        handle.input_pixels = inputPixels;
        // The job becomes the head of the handle's list, and its user data is its own address, so
        // a test can tell that the lock callback was given this job's user data.
        handle.jobs_head = &job;
        job.user_data = &job;
        context->callbacks[9] = reinterpret_cast<sorbex_callback>(lockCallback);
        context->callbacks[10] = reinterpret_cast<sorbex_callback>(unlockCallback);
    }
    void TearDown() override
    {
        // These pointers lead to members of the fixture and not to memory that the handle owns, so
        // they are taken out before the handle is destroyed. The callbacks go while the context is
        // still there.
        handle.jobs_head = nullptr;
        handle.input_records = nullptr;
        handle.input_pixels = nullptr;
        context->callbacks[9] = context->callbacks[10] = nullptr;
        GlEngineFixture::TearDown();
    }

    // The node's result (kept until the end of the test).
    texture_view* runView(input_image_record& record, uint8_t kind, uint8_t depth)
    {
        // Kind, size and depth are overwritten here, but the region fields are left alone, so a
        // test may set a region before running.
        record.header.kind = kind;
        record.header.size = uint8_t(lw << 4 | lh);
        record.header.depth = depth;
        scheduler_node node;
        node.params = reinterpret_cast<uint8_t*>(&record);
        node_result results[1];
        node_pass_state state{context, &handle, results};
        run_node_pass(state, node, 0);
        return keep(results[0].view);
    }

    std::vector<float> run(input_image_record& record, uint8_t kind, uint8_t depth)
    {
        record.header.kind = kind;
        record.header.size = uint8_t(lw << 4 | lh);
        record.header.depth = depth;
        scheduler_node node;
        node.params = reinterpret_cast<uint8_t*>(&record);
        node_result results[1];
        node_pass_state state{context, &handle, results};
        run_node_pass(state, node, 0);
        texture_view* view = keep(results[0].view);
        // The buffer starts at -1 so that pixels left unread cannot be mistaken for the
        // transparent black several tests expect. A missing view is also recorded as a failure.
        std::vector<float> out(4 * pixelCount, -1.0f);
        if (view)
            texture_read_back(*render, *view, out.data(), floatRegion(4, lw, lh), 15);
        else
            ADD_FAILURE() << "no result";
        return out;
    }

    uint8_t inputBytes[16] = {};
    const uint8_t* inputPointers[2] = {};
    uint8_t inputPixels[2] = {}; // both inputs pushed as texture records
    engine_handle handle;
    render_job job;
};

TEST_F(InputImagePass, AHostTextureIsCopiedAndLockedAroundTheCopy)
{
    const std::vector<float> pixels = randomFloats(4 * pixelCount, 51);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The texture is given float storage and the node float depth, so the copy can be compared
    // exactly.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 16, 8, 0, GL_RGBA, GL_FLOAT, pixels.data());
    const SorbexImageInput lent = Tev::Test::textureRecord(name);
    g_log.lend = &lent;

    // The record points at this variable, which holds the pointer lent by the host. It starts out
    // null, meaning that nothing has been lent yet.
    const void* value = nullptr;
    input_image_record record{};
    record.host_input = 1;
    record.value = &value;
    // Uid 9 is the second record, so both callbacks should be told input 1.
    record.uid = 9;
    const std::vector<float> out = run(record, 33, 3);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], pixels[i]) << i;
    EXPECT_EQ(g_log.locks, 1);
    EXPECT_EQ(g_log.lockInput, 1u);
    EXPECT_EQ(g_log.lockJob, &job);
    // The request carries the node's size, 16 x 8, as a hint to the host, and a null pointer
    // because nothing has been lent so far.
    EXPECT_EQ(g_log.request.pointer, nullptr);
    EXPECT_EQ(g_log.request.width, 16u);
    EXPECT_EQ(g_log.request.height, 8u);
    EXPECT_EQ(g_log.request.api_format, 64);
    EXPECT_EQ(g_log.request.one, 1);
    EXPECT_EQ(g_log.unlocks, 1);
    EXPECT_EQ(g_log.unlockInput, 1u);
    // Unlocking must hand back the very pointer that was lent, so that the host can tell which
    // image is released.
    EXPECT_EQ(g_log.unlockValue, &lent);
    glDeleteTextures(1, &name);
}

// A grey image lent as a one-channel texture reads as (L, L, L, 1) in a colour
// node, whatever its component type, and as its one channel in a grey node;
// the host's texture keeps its own sampling state.
TEST_F(InputImagePass, AOneChannelHostTextureReadsAsGrey)
{
    const std::vector<float> values = randomFloats(pixelCount, 53);
    std::vector<uint8_t> bytes(pixelCount);
    std::vector<float> grey(pixelCount);
    for (size_t i = 0; i < pixelCount; ++i) {
        // Rounding to a byte first gives the three texture types the same picture: 0.5 becomes 128
        // and then 128 / 255, about 0.502. Half floats below 1 lie at most 2^-11 apart, well
        // within the tolerance of 0.001.
        bytes[i] = uint8_t(std::lround(std::clamp(values[i], 0.0f, 1.0f) * 255.0f));
        grey[i] = bytes[i] / 255.0f;
    }
    struct Case {
        GLint internalFormat;
        GLenum type;
        const void* pixels;
        const char* name;
    };
    for (const Case& c : {Case{GL_R8, GL_UNSIGNED_BYTE, bytes.data(), "R8"},
                          Case{GL_R16F, GL_FLOAT, grey.data(), "R16F"},
                          Case{GL_R32F, GL_FLOAT, grey.data(), "R32F"}}) {
        SCOPED_TRACE(c.name);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // An R8 row is 16 bytes, a multiple of any unpack alignment that GL allows, so the rows
        // are read as tightly packed.
        glTexImage2D(GL_TEXTURE_2D, 0, c.internalFormat, 16, 8, 0, GL_RED, c.type, c.pixels);
        const SorbexImageInput lent = Tev::Test::textureRecord(name);
        g_log.lend = &lent;

        const void* value = nullptr;
        input_image_record colour{};
        colour.host_input = 1;
        colour.value = &value;
        colour.uid = 9;
        const std::vector<float> out = run(colour, 33, 3);
        for (size_t i = 0; i < pixelCount; ++i) {
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(out[i * 4 + size_t(ch)], grey[i], 1e-3f) << "pixel " << i << " channel " << ch;
            ASSERT_EQ(out[i * 4 + 3], 1.0f) << "pixel " << i;
        }

        // Cleared so that the second run also starts with nothing lent and has to ask the host
        // again.
        value = nullptr;
        input_image_record single{};
        single.host_input = 1;
        single.value = &value;
        single.uid = 9;
        texture_view* view = runView(single, 32, 3);
        ASSERT_NE(view, nullptr);
        std::vector<float> one(pixelCount, -1.0f);
        texture_read_back(*render, *view, one.data(), floatRegion(1, lw, lh), 1);
        for (size_t i = 0; i < pixelCount; ++i)
            ASSERT_NEAR(one[i], grey[i], 1e-3f) << "pixel " << i;

        GLint swizzle[4] = {};
        glBindTexture(GL_TEXTURE_2D, name);
        // A new texture maps its channels to themselves. If the pass redirects them to spread grey
        // over the colours, it has to restore that mapping on the host's texture.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        EXPECT_EQ(std::vector<GLint>(swizzle, swizzle + 4), (std::vector<GLint>{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}));
        glDeleteTextures(1, &name);
    }
}

// A node with a region shows its image only inside it, whichever image it
// shows; outside it is transparent black, whatever the texture the pool hands
// out held from an earlier render.
TEST_F(InputImagePass, EveryImageKeepsToTheNodesRegion)
{
    const std::vector<float> pixels = randomFloats(4 * pixelCount, 53);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 16, 8, 0, GL_RGBA, GL_FLOAT, pixels.data());
    const SorbexImageInput lent = Tev::Test::textureRecord(name);
    g_log.lend = &lent;
    // The same floats as raw bytes serve as embedded pixels in the node's float format, so both
    // rounds can be compared with one expected picture.
    std::vector<uint8_t> raw(pixels.size() * 4);
    std::memcpy(raw.data(), pixels.data(), raw.size());

    const int32_t region[4] = {4, 2, 12, 6}; // x0, y0, x1, y1
    const float marker = 0.25f;
    for (bool host : {true, false}) {
        SCOPED_TRACE(host ? "host texture" : "embedded pixels");
        const void* value = nullptr;
        input_image_record record{};
        record.host_input = host ? 1 : 0;
        record.value = &value;
        record.uid = 9;
        if (!host) {
            record.embedded_data = raw.data();
            record.embedded_size = raw.size();
        }
        record.header.kind = 33;
        record.header.size = uint8_t(lw << 4 | lh);
        record.header.depth = 3;
        // The flag is what makes the node heed the four region numbers copied in below.
        record.header.region_flag = 16;
        std::memcpy(record.header.region, region, sizeof region);

        // The pool's next texture of the node's kind holds the marker.
        const texture_desc target = node_target_desc(record.header, 1);
        pass_target marked;
        ASSERT_TRUE(acquire_pass_target(marked, *render, target, nullptr, 0));
        bind_target(marked);
        glClearColor(marker, marker, marker, marker);
        glClear(GL_COLOR_BUFFER_BIT);
        finish_target(marked);
        // Releasing the view returns the texture to the pool with the marker still in it. Pixels
        // that the pass failed to clear would then read 0.25 instead of 0.
        texture_pool_release(*render->textures, marked.view);

        const std::vector<float> out = run(record, 33, 3);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                // The end coordinates are exclusive: columns 4 to 11 and rows 2 to 5 show the
                // image, 32 of the 128 pixels. They are compared at the same index in the source,
                // so the region cuts the image and does not shift or scale it.
                const bool inside = x >= region[0] && x < region[2] && y >= region[1] && y < region[3];
                for (int c = 0; c < 4; ++c) {
                    const size_t i = size_t(y * 16 + x) * 4 + size_t(c);
                    ASSERT_EQ(out[i], inside ? pixels[i] : 0.0f) << x << "," << y << " channel " << c;
                }
            }
    }
    glDeleteTextures(1, &name);
}

TEST_F(InputImagePass, WithoutAHostTextureTheEmbeddedImageOrBlackIsUsed)
{
    // The host lends nothing and nothing is embedded: transparent black, no
    // unlock, and a uid missing from the table gets the table's length.
    const void* value = nullptr;
    input_image_record record{};
    record.host_input = 1;
    record.value = &value;
    record.uid = 12345;
    for (float v : run(record, 33, 3))
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(g_log.locks, 1);
    EXPECT_EQ(g_log.lockInput, 2u);
    EXPECT_EQ(g_log.unlocks, 0);

    // Raw embedded pixels, tightly packed in the node's format: the fallback
    // of a host input without a texture, and the image of a plain node.
    std::vector<uint8_t> raw(4 * pixelCount);
    // The factor 37 is odd, so any 256 bytes in a row hold each byte value once.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(i * 37 + 11);
    for (int32_t host : {1, 0}) {
        input_image_record embedded{};
        embedded.host_input = host;
        embedded.value = &value;
        embedded.uid = 7;
        embedded.embedded_data = raw.data();
        embedded.embedded_size = raw.size();
        // The view is wanted here, and not floats, so that the format can be checked and the bytes
        // compared exactly without a conversion.
        texture_view* view = runView(embedded, 33, 0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->texture->desc.format, 4);
        std::vector<uint8_t> out(raw.size());
        glBindTexture(GL_TEXTURE_2D, view->texture->name);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        EXPECT_EQ(out, raw) << "host switch " << host;
    }

    // Raw pixels fewer than the node needs are not read: black.
    input_image_record shortRaw{};
    shortRaw.embedded_data = raw.data();
    // One byte short of the 512 that a 16 x 8 image of four 8-bit channels needs, the smallest
    // shortfall that has to be noticed.
    shortRaw.embedded_size = raw.size() - 1;
    for (float v : run(shortRaw, 33, 0))
        ASSERT_EQ(v, 0.0f);

    // Embedded data that is no JPEG: black.
    input_image_record jpeg{};
    // The first four bytes, 11, 48, 85 and 122, make the colour length 0x7A55300B when read with
    // the lowest byte first, far more than the 512 bytes given.
    jpeg.embedded_kind = embedded_jpeg;
    jpeg.embedded_data = raw.data();
    jpeg.embedded_size = raw.size();
    for (float v : run(jpeg, 33, 0))
        ASSERT_EQ(v, 0.0f);

    // A value pointer that a host set before the pass is unlocked even when
    // the node does not show the host input.
    const uint32_t unused[2] = {0, 0};
    // The variable is filled before the pass, as if the lock had already taken place. It is only
    // compared as an address here.
    value = unused;
    input_image_record plain{};
    plain.value = &value;
    plain.uid = 7;
    run(plain, 33, 0);
    // The count is for the whole test, so it also shows that none of the runs above, which had
    // nothing lent, called unlock. Uid 7 is input 0.
    EXPECT_EQ(g_log.unlocks, 1);
    EXPECT_EQ(g_log.unlockInput, 0u);
    EXPECT_EQ(g_log.unlockValue, unused);
}

// Appends a resource table (64-bit offsets into the resource area) and the
// resource area to a built binary and points its code record at both.
std::vector<uint8_t> withResources(std::vector<uint8_t> binary, size_t outputCount, size_t nodeCount,
                                   const std::vector<std::vector<uint8_t>>& resources)
{
    // Writes the lowest byte first, over bytes that already exist; it does not grow the binary.
    auto patch32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            binary[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The table holds 64-bit entries, so it starts on a multiple of eight: a binary of 61 bytes is
    // padded to 64.
    binary.resize((binary.size() + 7) / 8 * 8, 0);
    const size_t tableAt = binary.size();
    binary.resize(tableAt + 8 * resources.size(), 0);
    const size_t areaAt = binary.size();
    for (size_t i = 0; i < resources.size(); ++i) {
        // Offsets count from the start of the resource area, not of the binary. Resources of 5 and
        // 3 bytes get the offsets 0 and 8, because each is padded to a multiple of four once it
        // has been added.
        const uint64_t offset = binary.size() - areaAt;
        for (int b = 0; b < 8; ++b)
            binary[tableAt + 8 * i + size_t(b)] = uint8_t(offset >> (8 * b));
        binary.insert(binary.end(), resources[i].begin(), resources[i].end());
        binary.resize((binary.size() + 3) / 4 * 4, 0);
    }
    // The code record comes after 4 bytes, 12 per output, another 4 and 4 per node: byte 24 for
    // one output and one node. The counts passed in must be those the binary was built with, or
    // the patches below would overwrite something else.
    const size_t codeRecordAt = 4 + 12 * outputCount + 4 + 4 * nodeCount;
    patch32(codeRecordAt + 32, uint32_t(tableAt));
    patch32(codeRecordAt + 36, uint32_t(areaAt));
    return binary;
}

void appendU32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// Embedded JPEG data: the colour length, the alpha length when there is an
// alpha switch, then both streams.
std::vector<uint8_t> embeddedJpeg(const std::vector<uint8_t>& colour, const std::vector<uint8_t>* alpha)
{
    std::vector<uint8_t> out;
    appendU32(out, uint32_t(colour.size()));
    // A null alpha leaves the length out altogether, while an empty one writes a length of 0. The
    // alpha switch of the node decides which layout is expected, so the two are not
    // interchangeable. Streams of 100 and 30 bytes with both lengths make 138 bytes.
    if (alpha)
        appendU32(out, uint32_t(alpha->size()));
    out.insert(out.end(), colour.begin(), colour.end());
    if (alpha)
        out.insert(out.end(), alpha->begin(), alpha->end());
    return out;
}

// One image-input node with embedded data rendered through the library's
// exports, its output read back as float RGBA.
class EmbeddedImageRender : public ::testing::Test {
protected:
    static constexpr unsigned lw = 6, lh = 5, width = 1u << lw, height = 1u << lh;

    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so render is not reached
        // without a context.
        ASSERT_TRUE(Tev::Test::openDeviceContext(context));
    }
    void TearDown() override { EXPECT_EQ(lib().sorbexContextRelease(context), 0u); }
    static Tev::Test::EngineLibrary& lib() { return Tev::Test::EngineLibrary::instance(); }

    std::vector<float> render(uint8_t byte2, uint8_t byte3, const std::vector<uint8_t>& resource)
    {
        Tev::Test::BinaryBuilder b;
        b.nodes.push_back({Tev::Test::nodeRecord(33, lw, lh, byte2, byte3, {0}), {}, false});
        b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, 0});
        // The handle is initialised from these bytes, which stay alive until the function returns,
        // after the handle has been released.
        const Tev::Test::AlignedBytes bytes(withResources(b.build(), 1, 1, {resource}));
        const size_t pixelCount = size_t(width) * height;
        std::vector<float> out(4 * pixelCount, -1.0f);
        engine_handle* h = nullptr;
        EXPECT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), nullptr), 0u);
        if (!h)
            return out;
        // The exports are called in the order a host would use: push the outputs, start the
        // render, fetch the output texture, then release the handle. Passing no outputs leaves the
        // engine to supply the texture.
        EXPECT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        uint32_t name = 0;
        EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, 1, &name), 0u);
        if (name) {
            // The pixels are fetched while the handle is still alive.
            out = Tev::Test::takeRgbaFloat(name, pixelCount, -1.0f);
        } else {
            ADD_FAILURE() << "no output texture";
        }
        EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
        return out;
    }

    engine_context* context = nullptr;
};

TEST_F(EmbeddedImageRender, JpegNodesRenderTheDecodedImage)
{
    // The two streams differ on purpose: colour has halved chroma in both directions and restart
    // interval 2, alpha is a single full-size component with interval 4.
    const std::vector<uint8_t> colour =
        jpeg_test::encodeJpeg(jpeg_test::testPicture(width, height, 3, 31), width, height, 3, 2, 2, 2, 90, false);
    const std::vector<uint8_t> alpha =
        jpeg_test::encodeJpeg(jpeg_test::testPicture(width, height, 1, 32), width, height, 1, 1, 1, 4, 90, false);
    int w = 0, h = 0, n = 0;
    const std::vector<uint8_t> rgb = jpeg_test::referenceDecode(colour, w, h, n);
    const std::vector<uint8_t> grey = jpeg_test::referenceDecode(alpha, w, h, n);
    const std::vector<uint8_t> empty;

    struct Case {
        const char* name;
        uint8_t byte2;
        std::vector<uint8_t> resource;
        bool withAlpha;
    } cases[] = {
        {"colour and alpha JPEG", 0x02, embeddedJpeg(colour, &alpha), true},
        {"alpha switch with a 0-byte alpha JPEG", 0x02, embeddedJpeg(colour, &empty), false},
        {"colour JPEG alone", 0x00, embeddedJpeg(colour, nullptr), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> out = render(c.byte2, 0x04, c.resource);
        float worstColour = 0, worstAlpha = 0;
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            for (size_t k = 0; k < 3; ++k)
                worstColour = std::max(worstColour, std::abs(out[4 * i + k] * 255 - rgb[3 * i + k]));
            // Without an alpha stream the picture has to be opaque, also where the switch is on
            // but the stream has no bytes.
            const float expectedAlpha = c.withAlpha ? grey[i] : 255.0f;
            worstAlpha = std::max(worstAlpha, std::abs(out[4 * i + 3] * 255 - expectedAlpha));
        }
        // Against the reference's floating-point decode: colour within 2,
        // grey within 1 (the decoder tests derive both bounds).
        EXPECT_LE(worstColour, 2.01f);
        EXPECT_LE(worstAlpha, 1.01f);
    }
}

TEST_F(EmbeddedImageRender, RawPixelsRenderExactlyAndBrokenJpegsTransparentBlack)
{
    // Raw 8-bit and 16-bit RGBA pixels, red first.
    std::vector<uint8_t> raw8(4 * width * height);
    for (size_t i = 0; i < raw8.size(); ++i)
        raw8[i] = uint8_t(i * 29 + 5);
    // The last byte passed for the node picks how the resource is read in these tests: 0x00 for
    // 8-bit pixels, 0x40 for 16-bit pixels and 0x04 for JPEG.
    std::vector<float> out = render(0x00, 0x00, raw8);
    for (size_t i = 0; i < raw8.size(); ++i)
        ASSERT_NEAR(out[i], raw8[i] / 255.0f, 1e-6f) << i;

    std::vector<uint8_t> raw16(8 * width * height);
    for (size_t i = 0; i < raw16.size() / 2; ++i) {
        // The product is cut to 16 bits, which spreads the values over the range and makes both
        // bytes of a value matter.
        const uint16_t v = uint16_t(i * 2477 + 13);
        std::memcpy(raw16.data() + 2 * i, &v, 2);
    }
    out = render(0x00, 0x40, raw16);
    for (size_t i = 0; i < raw16.size() / 2; ++i) {
        uint16_t v;
        std::memcpy(&v, raw16.data() + 2 * i, 2);
        ASSERT_NEAR(out[i], v / 65535.0f, 1e-6f) << i;
    }

    std::vector<uint8_t> cut =
        jpeg_test::encodeJpeg(jpeg_test::testPicture(width, height, 3, 33), width, height, 3, 1, 1, 0, 90, false);
    // Removing the last 40 bytes cuts into the end of the stream. The length written in front by
    // embeddedJpeg is that of the shortened stream, so the lengths agree and it is left to the
    // decoder to notice the damage.
    cut.resize(cut.size() - 40);
    for (const std::vector<uint8_t>& resource : {embeddedJpeg(cut, nullptr), embeddedJpeg(raw8, nullptr)}) {
        out = render(0x00, 0x04, resource);
        // A stream that breaks off must not leave a partly decoded picture behind: even the alpha
        // has to be 0.
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    }
}

// Builds a binary with a single image-input node and stops at the decoded record, so that bad
// resource tables can be told apart by whether decode_node accepts them.
class EmbeddedImageRecords : public Tev::Test::EngineFixture {
protected:
    // Decodes an image-input node with resource `index` of a binary whose
    // resource area holds `resource`; the table's entry can be replaced.
    bool decode(uint8_t byte3, uint32_t index, const std::vector<uint8_t>& resource, input_image_record& out,
                uint64_t entry = 0, bool replaceEntry = false)
    {
        Tev::Test::BinaryBuilder b;
        b.nodes.push_back({Tev::Test::nodeRecord(33, 4, 3, 0x02, byte3, {index}), {}, false});
        std::vector<uint8_t> bytes = withResources(b.build(), 0, 1, {resource});
        if (replaceEntry) {
            // With no outputs and one node the code record lies at 4 + 4 + 4 = 12, the same sum as
            // in withResources. The table's position is read back from it and the first entry
            // replaced.
            const size_t codeRecordAt = 4 + 4 + 4;
            uint32_t tableAt;
            std::memcpy(&tableAt, bytes.data() + codeRecordAt + 32, 4);
            std::memcpy(bytes.data() + tableAt, &entry, 8);
        }
        // The decoded record points into the binary, and the tests look at embedded_data after
        // this function has returned, so the bytes are held by the fixture.
        binaries.push_back(std::make_unique<Tev::Test::AlignedBytes>(bytes));
        engine_handle* handle = nullptr;
        EXPECT_EQ(handle_init(context, &handle, binaries.back()->data(), binaries.back()->size(), nullptr), 0u);
        if (!handle)
            return false;
        handles.push_back(handle);
        decoded_node d;
        if (!decode_node(*handle, handle->render_frame, 0, d))
            return false;
        std::memcpy(&out, d.bytes, sizeof out);
        return true;
    }
};

TEST_F(EmbeddedImageRecords, ResourcesAreCheckedAgainstTheBinary)
{
    const std::vector<uint8_t> colour(100, 0x11), alpha(30, 0x22);
    std::vector<uint8_t> jpeg = embeddedJpeg(colour, &alpha);
    input_image_record r{};
    ASSERT_TRUE(decode(0x04, 0, jpeg, r));
    EXPECT_EQ(r.embedded_kind, embedded_jpeg);
    // The switch keeps the value 2 of the node's byte 0x02 and is not reduced to 0 or 1.
    EXPECT_EQ(r.alpha_switch, 2);
    EXPECT_EQ(r.host_input, 0);
    ASSERT_NE(r.embedded_data, nullptr);
    // Data and size cover the whole resource, the two length words included, and not just the JPEG
    // streams.
    EXPECT_EQ(r.embedded_size, jpeg.size());
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), r.embedded_data));

    // Raw pixels: 16 x 8 four-channel 8-bit pixels are 512 bytes.
    ASSERT_TRUE(decode(0x00, 0, std::vector<uint8_t>(512, 1), r));
    EXPECT_EQ(r.embedded_size, 512u);
    EXPECT_FALSE(decode(0x00, 0, std::vector<uint8_t>(500, 1), r)) << "raw pixels cut short";

    ASSERT_TRUE(decode(0x04, 0xFFFFFFFFu, jpeg, r)) << "index -1: nothing embedded";
    EXPECT_EQ(r.embedded_data, nullptr);

    // At eight bytes an entry, this index would lie 2^31 bytes into the table.
    EXPECT_FALSE(decode(0x04, 1u << 28, jpeg, r)) << "index beyond the binary";
    EXPECT_FALSE(decode(0x04, 0, jpeg, r, uint64_t(1) << 40, true)) << "offset beyond the binary";
    // In 64 bits this offset acts as -16: added to the start of the area it wraps round to a place
    // 16 bytes before it, inside the binary. A check of the sum alone would let it through.
    EXPECT_FALSE(decode(0x04, 0, jpeg, r, 0xFFFFFFFFFFFFFFF0ull, true)) << "offset that wraps around";
    std::vector<uint8_t> tooLong = jpeg;
    // Bytes 4 to 7 hold the alpha length. Setting the two lowest to 0xFF turns 30 into 65535,
    // while the colour length stays correct.
    tooLong[4] = 0xFF; // alpha length far past the end
    tooLong[5] = 0xFF;
    EXPECT_FALSE(decode(0x04, 0, tooLong, r)) << "JPEG lengths beyond the binary";
}

} // namespace
