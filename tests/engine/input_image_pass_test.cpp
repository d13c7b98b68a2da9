/*
 * Runs the input image node pass on a hand-built handle and checks both the pixels it produces and
 * the lock and unlock calls it makes to the host. A test fills an `input_image_record`, the
 * fixture wraps it in a node and runs the pass, and the result is read back from GL. The callbacks
 * write to the global `g_log`, which also supplies the texture that the lock lends. SetUp resets
 * that log, so its counts add up over all passes of one test.
 */
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/engine_handle.h"
#include "engine/passes/input_image_pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

// The last two pairs expect 0, the answer for node formats that have no request format.
TEST(InputImageLock, RequestFormatsFollowTheNodeFormat)
{
    struct Case {
        uint8_t format, api;
    };
    for (const Case& c : {Case{1, 12}, Case{9, 28}, Case{12, 16}, Case{17, 92}, Case{20, 80}, Case{25, 76},
                          Case{28, 64}, Case{4, 0}, Case{18, 0}})
        EXPECT_EQ(lock_request_format(c.format), c.api) << int(c.format);
}

// What the callbacks saw, and what the lock hands back.
struct CallbackLog {
    int locks = 0, unlocks = 0;
    // 99 is no valid index here, so a callback that did not run cannot pass for input 0.
    uint32_t lockInput = 99, unlockInput = 99;
    void* lockJob = nullptr;
    image_lock_request request;
    const void* unlockValue = nullptr;
    // Set by a test before the pass: the pointer the lock hands out, or null for a host that has
    // no texture.
    const void* lend = nullptr;
};
CallbackLog g_log;

void lockCallback(engine_handle*, void* job, uint32_t input, const void** value, uint32_t* request)
{
    ++g_log.locks;
    g_log.lockInput = input;
    g_log.lockJob = job;
    // The request arrives as plain words and is copied whole, so a test can check it after the
    // pass has returned.
    std::memcpy(static_cast<void*>(&g_log.request), request, sizeof g_log.request);
    *value = g_log.lend;
}

void unlockCallback(engine_handle*, void*, uint32_t input, const void* value)
{
    ++g_log.unlocks;
    g_log.unlockInput = input;
    g_log.unlockValue = value;
}

class InputImagePass : public Tev::Test::GlEngineFixture {
protected:
    // Sizes are base-2 logarithms: 4 and 3 mean 16 by 8, or 128 pixels, and pack into the header's
    // size byte as 0x43.
    static constexpr unsigned lw = 4, lh = 3;
    static constexpr size_t pixelCount = size_t(1) << (lw + lh);

    void SetUp() override
    {
        GlEngineFixture::SetUp();
        g_log = CallbackLog{};
        // Two image inputs with uids 7 and 9, no affected nodes.
        const uint32_t uids[2] = {7, 9};
        // A record takes 8 bytes: header at 0, slot at 2, uid at 4. The second therefore starts at
        // byte 8, with slot 18 and uid 9.
        for (int i = 0; i < 2; ++i) {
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
        // The lock callback receives the user data of the job at the head of the list; pointing it
        // at the job itself gives the tests a known value to compare.
        handle.jobs_head = &job;
        job.user_data = &job;
        context->callbacks[9] = reinterpret_cast<sorbex_callback>(lockCallback);
        context->callbacks[10] = reinterpret_cast<sorbex_callback>(unlockCallback);
    }
    void TearDown() override
    {
        // Both pointers refer to fixture members, and `job` is destroyed before `handle` because
        // it is declared after it, so they are detached here.
        handle.jobs_head = nullptr;
        handle.input_records = nullptr;
        context->callbacks[9] = context->callbacks[10] = nullptr;
        GlEngineFixture::TearDown();
    }

    // The node's result (kept until the end of the test).
    texture_view* runView(input_image_record& record, uint8_t kind, uint8_t depth)
    {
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

    // Like `runView`, but returns the pixels as floats, four per pixel. The record is passed by
    // pointer and must outlive the pass.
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
        // Filled with -1 so that pixels left unwritten cannot be mistaken for the black that some
        // tests expect. ASSERT macros cannot be used in a function returning a value, hence
        // ADD_FAILURE below.
        std::vector<float> out(4 * pixelCount, -1.0f);
        if (view)
            texture_read_back(*render, *view, out.data(), floatRegion(4, lw, lh), 15);
        else
            ADD_FAILURE() << "no result";
        return out;
    }

    uint8_t inputBytes[16] = {};
    const uint8_t* inputPointers[2] = {};
    engine_handle handle;
    render_job job;
};

TEST_F(InputImagePass, AHostTextureIsCopiedAndLockedAroundTheCopy)
{
    const std::vector<float> pixels = randomFloats(4 * pixelCount, 51);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 16, 8, 0, GL_RGBA, GL_FLOAT, pixels.data());
    const uint32_t lent[2] = {name, 0};
    g_log.lend = lent;

    const void* value = nullptr;
    input_image_record record{};
    record.host_input = 1;
    // The record holds the address of the host's value pointer, not the value; it starts null, so
    // the pass has to ask through the lock callback.
    record.value = &value;
    record.uid = 9;
    const std::vector<float> out = run(record, 33, 3);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], pixels[i]) << i;
    EXPECT_EQ(g_log.locks, 1);
    // Uid 9 is the second record, so the callbacks get its index 1 and not the uid.
    EXPECT_EQ(g_log.lockInput, 1u);
    EXPECT_EQ(g_log.lockJob, &job);
    EXPECT_EQ(g_log.request.pointer, nullptr);
    EXPECT_EQ(g_log.request.width, 16u);
    EXPECT_EQ(g_log.request.height, 8u);
    EXPECT_EQ(g_log.request.api_format, 64);
    EXPECT_EQ(g_log.request.one, 1);
    EXPECT_EQ(g_log.unlocks, 1);
    EXPECT_EQ(g_log.unlockInput, 1u);
    // The unlock gets back the very pointer that the lock handed out.
    EXPECT_EQ(g_log.unlockValue, lent);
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
    // The table has two records, so 2 stands for "not found".
    EXPECT_EQ(g_log.lockInput, 2u);
    EXPECT_EQ(g_log.unlocks, 0);

    // Raw embedded pixels, tightly packed in the node's format: the fallback
    // of a host input without a texture, and the image of a plain node.
    std::vector<uint8_t> raw(4 * pixelCount);
    // 37 is odd, so 256 successive bytes are all different: 11, 48, 85 and so on, wrapping from
    // 233 to 14. Shifted or swapped bytes show up in the comparison.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(i * 37 + 11);
    // With 1 the host is asked first and lends nothing, as `g_log.lend` is still null; with 0 the
    // embedded image is used directly. Both must give the same bytes.
    for (int32_t host : {1, 0}) {
        input_image_record embedded{};
        embedded.host_input = host;
        embedded.value = &value;
        embedded.uid = 7;
        embedded.embedded_data = raw.data();
        embedded.embedded_size = raw.size();
        texture_view* view = runView(embedded, 33, 0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->texture->desc.format, 4);
        std::vector<uint8_t> out(raw.size());
        // Reads the texture as bytes rather than through `run`, so the comparison is exact and
        // free of float conversion.
        glBindTexture(GL_TEXTURE_2D, view->texture->name);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        EXPECT_EQ(out, raw) << "host switch " << host;
    }

    // Raw pixels fewer than the node needs are not read: black.
    input_image_record shortRaw{};
    shortRaw.embedded_data = raw.data();
    // One byte short: 511 where 16 by 8 pixels of 4 bytes need 512.
    shortRaw.embedded_size = raw.size() - 1;
    for (float v : run(shortRaw, 33, 0))
        ASSERT_EQ(v, 0.0f);

    // Embedded data that is no JPEG: black.
    input_image_record jpeg{};
    // The bytes start with 11 and 48, not with the FF D8 that opens a JPEG, so decoding fails.
    jpeg.embedded_kind = embedded_jpeg;
    jpeg.embedded_data = raw.data();
    jpeg.embedded_size = raw.size();
    for (float v : run(jpeg, 33, 0))
        ASSERT_EQ(v, 0.0f);

    // A value pointer that a host set before the pass is unlocked even when
    // the node does not show the host input.
    const uint32_t unused[2] = {0, 0};
    value = unused;
    input_image_record plain{};
    plain.value = &value;
    plain.uid = 7;
    run(plain, 33, 0);
    // The first unlock of this test, as the earlier passes all had a null value; uid 7 is record
    // 0.
    EXPECT_EQ(g_log.unlocks, 1);
    EXPECT_EQ(g_log.unlockInput, 0u);
    EXPECT_EQ(g_log.unlockValue, unused);
}

} // namespace
