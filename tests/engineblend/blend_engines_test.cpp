// The same linked graphs rendered on the statically linked blending engine
// (engine type 0), the blending engine library (type 1) and the OpenGL engine
// library (type 2), all three in this process: the blending engines' pixel
// records must hold what the OpenGL engine's textures hold, within 1/255,
// whichever form the host image input takes.
#include "BlendEngines.h"

#include "../engine/BinaryBuilder.h"
#include "../engine/GlPixels.h"
#include "../engine/GlTestContext.h"

#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TEV_TEST_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define TEV_TEST_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define TEV_TEST_POISON(address, size) ((void)(address), (void)(size))
#define TEV_TEST_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

using namespace Tev::Test;

namespace {

constexpr int imageSize = 16; // log2 4 both ways, the size of every node below
constexpr uint32_t mippedOutput = 6;

float halfToFloat(uint16_t h)
{
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                : std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -value : value;
}

// One mip level of a blending engine's pixel record as float RGBA; a
// one-channel level reads (v, 0, 0, 1), as OpenGL reads a red texture.
std::vector<float> recordLevel(const SorbexTexture& t, unsigned level)
{
    const unsigned channels = ((t.pixelFormat >> 2) & 3) == 3 ? 1 : 4;
    const unsigned component = (t.pixelFormat >> 4) & 5; // 0 8-bit, 1 16-bit, 4 float, 5 half
    const size_t bytes = component == 0 ? 1 : component == 4 ? 4 : 2;
    const auto* p = static_cast<const uint8_t*>(t.pixels);
    size_t w = t.width, h = t.height;
    for (unsigned l = 0; l < level; ++l) {
        p += w * h * channels * bytes;
        w = std::max<size_t>(1, w / 2);
        h = std::max<size_t>(1, h / 2);
    }
    std::vector<float> out(w * h * 4, 0.0f);
    for (size_t i = 0; i < w * h; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            const uint8_t* v = p + (i * channels + c) * bytes;
            uint16_t u16;
            float f;
            switch (component) {
            case 0: out[i * 4 + c] = v[0] / 255.0f; break;
            case 1: std::memcpy(&u16, v, 2); out[i * 4 + c] = u16 / 65535.0f; break;
            case 4: std::memcpy(&f, v, 4); out[i * 4 + c] = f; break;
            default: std::memcpy(&u16, v, 2); out[i * 4 + c] = halfToFloat(u16); break;
            }
        }
        if (channels == 1)
            out[i * 4 + 3] = 1.0f;
    }
    return out;
}

// Level 1 of a texture of the current context as float RGBA, or nothing when
// it has no such level.
std::vector<float> textureLevelOne(GLuint name)
{
    glBindTexture(GL_TEXTURE_2D, name);
    GLint maxLevel = 0, width = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &width);
    std::vector<float> out;
    if (maxLevel >= 1 && width > 0) {
        out.resize(size_t(width) * size_t(width) * 4);
        glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_FLOAT, out.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

struct Output {
    std::vector<float> level0;
    std::vector<float> level1;
    uint8_t pixelFormat = 0xFF;
    unsigned mipmaps = 0;
};

// What the callbacks of the engine being driven see.
struct RenderLog {
    EngineLibrary* lib = nullptr;
    int type = 0;
    engine_context* context = nullptr;
    // Keep the pixel records instead of releasing them at once.
    bool keepRecords = false;
    std::map<uint32_t, Output> outputs;
    std::vector<SorbexTexture> kept;
    std::vector<std::string> failures;
    int locks = 0;
    int unlocks = 0;
    const void* unlockedValue = nullptr;
};
RenderLog* g_log = nullptr;

void onOutput(engine_handle* handle, uint32_t index, void*)
{
    RenderLog& log = *g_log;
    Output out;
    if (log.type == 2) {
        uint32_t name = 0;
        if (log.lib->sorbexHandleGetOutputs(handle, 0, index, 1, &name) != 0 || name == 0) {
            log.failures.push_back("no texture for output " + std::to_string(index));
            return;
        }
        out.level0 = readRgbaFloat(name, size_t(imageSize) * imageSize);
        out.level1 = textureLevelOne(name);
        GLuint gl = name;
        glDeleteTextures(1, &gl);
    } else {
        SorbexTexture t{};
        t.platform = SORBEX_PLATFORM_BLEND;
        const uint32_t code = log.lib->sorbexHandleGetOutputs(handle, 0, index, 1, &t);
        if (code != 0 || !t.pixels) {
            log.failures.push_back("no pixels for output " + std::to_string(index) + ": " + std::to_string(code));
            return;
        }
        if (t.width != imageSize || t.height != imageSize || t.channelOrder != SORBEX_CHANNEL_ORDER_RGBA)
            log.failures.push_back("record of output " + std::to_string(index) + " describes other pixels");
        out.level0 = recordLevel(t, 0);
        if (t.mipmapCount > 1)
            out.level1 = recordLevel(t, 1);
        out.pixelFormat = t.pixelFormat;
        out.mipmaps = t.mipmapCount;
        if (log.keepRecords) {
            log.kept.push_back(t);
        } else {
            if (log.lib->sorbexContextTextureRelease(log.context, reinterpret_cast<uint32_t*>(&t)) != 0 || t.pixels)
                log.failures.push_back("record of output " + std::to_string(index) + " not released");
        }
    }
    log.outputs[index] = out;
}

void onLock(engine_handle*, void*, uint32_t, const void**, uint32_t*)
{
    ++g_log->locks;
}

void onUnlock(engine_handle*, void*, uint32_t, const void* value)
{
    ++g_log->unlocks;
    g_log->unlockedValue = value;
}

// The host image turned a quarter, blurred, blended with itself and made a
// distance field of, the outputs in every pixel format class the interface
// offers, and one output with all its mip levels.
BinaryBuilder passChain()
{
    BinaryBuilder b = passChainNodes();
    b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, 1});  // 32-bit float RGBA
    b.outputs.push_back({2, 0, 1, false, SORBEX_TYPE_IMAGE, 2});   // 8-bit RGBA
    b.outputs.push_back({3, 80, 1, false, SORBEX_TYPE_IMAGE, 3});  // half float RGBA
    b.outputs.push_back({4, 16, 1, false, SORBEX_TYPE_IMAGE, 4});  // 16-bit RGBA
    b.outputs.push_back({5, 12, 1, false, SORBEX_TYPE_IMAGE, 2});  // 8-bit luminance
    b.outputs.push_back({mippedOutput, 64, 0, false, SORBEX_TYPE_IMAGE, 3});
    return b;
}

// Pixel values that 8-bit and float forms hold alike: multiples of 1/255.
std::vector<uint8_t> imageBytes()
{
    std::mt19937 random(71);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(size_t(imageSize) * imageSize * 4);
    for (auto& b : bytes)
        b = uint8_t(byte(random));
    return bytes;
}

enum class InputForm { GlTexture, FloatPixels, BgraBytes, ReversedBytes };

// A host's image input record of `size` bytes, followed by bytes the host
// does not own: filled with a pattern no engine takes for a texture record's
// or a pixel record's fields, and poisoned for the address sanitizer, so
// that an engine reading past the record renders wrong or is reported.
class HostRecord {
public:
    HostRecord(const void* record, size_t size)
        : m_record(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + size)
        , m_bytes(size + beyond, filler)
        , m_size(size)
    {
        std::copy(m_record.begin(), m_record.end(), m_bytes.begin());
        TEV_TEST_POISON(m_bytes.data() + size, beyond);
    }
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;
    ~HostRecord() { TEV_TEST_UNPOISON(m_bytes.data() + m_size, beyond); }
    const void* data() const { return m_bytes.data(); }
    // The record and the bytes past it as the host wrote them: the engine
    // writes neither (the sanitizer build sees no write past the record, and
    // none within it).
    bool untouched() const
    {
        TEV_TEST_UNPOISON(m_bytes.data() + m_size, beyond);
        const bool same = std::equal(m_record.begin(), m_record.end(), m_bytes.begin())
                          && std::all_of(m_bytes.begin() + std::ptrdiff_t(m_size), m_bytes.end(),
                                         [](uint8_t b) { return b == filler; });
        TEV_TEST_POISON(m_bytes.data() + m_size, beyond);
        return same;
    }

private:
    static constexpr size_t beyond = 64;
    static constexpr uint8_t filler = 0xA5;
    std::vector<uint8_t> m_record;
    std::vector<uint8_t> m_bytes;
    size_t m_size;
};

class BlendEngines : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GlTestContext::makeCurrent().empty());
        testContext = eglGetCurrentContext();
        bytes = imageBytes();
        for (uint8_t b : bytes)
            floats.push_back(b / 255.0f);
        for (size_t p = 0; p < bytes.size(); p += 4) {
            const uint8_t* s = &bytes[p];
            bgra.insert(bgra.end(), {s[2], s[1], s[0], s[3]});
            reversed.insert(reversed.end(), {s[3], s[2], s[1], s[0]});
        }
        glGenTextures(1, &hostTexture);
        glBindTexture(GL_TEXTURE_2D, hostTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, imageSize, imageSize, 0, GL_RGBA, GL_FLOAT, floats.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        binary = std::make_unique<AlignedBytes>(passChain().build());
        for (int type = 0; type < 3; ++type) {
            EngineLibrary& lib = engineOfType(type);
            ASSERT_TRUE(lib.missing.empty()) << "engine type " << type << ": " << lib.missing;
            engine_version_record version{};
            lib.sorbexGetCurrentVersionImpl(&version, 0x10009);
            static uint8_t platformData[16] = {};
            ASSERT_EQ(lib.sorbexContextInitImpl(&contexts[type], platformData, 0x10009,
                                                int32_t(version.platformAgain)),
                      0u)
                << "engine type " << type;
            for (auto [slot, function] :
                 {std::pair<uint32_t, sorbex_callback>{2, reinterpret_cast<sorbex_callback>(&onOutput)},
                  {9, reinterpret_cast<sorbex_callback>(&onLock)},
                  {10, reinterpret_cast<sorbex_callback>(&onUnlock)}})
                ASSERT_EQ(lib.sorbexContextSetCallback(contexts[type], slot, function), 0u);
        }
    }

    void TearDown() override
    {
        ASSERT_TRUE(GlTestContext::makeCurrent().empty());
        for (auto& [type, handle] : handles)
            EXPECT_EQ(engineOfType(type).sorbexHandleRelease(handle), 0u);
        for (int type = 0; type < 3; ++type) {
            if (contexts[type]) {
                EXPECT_EQ(engineOfType(type).sorbexContextRelease(contexts[type]), 0u);
            }
        }
        glDeleteTextures(1, &hostTexture);
        g_log = nullptr;
    }

    // The host image input record of a form: pixels in memory (platform 0) or
    // the test's texture (platform 12).
    SorbexImageInput inputRecord(InputForm form)
    {
        SorbexImageInput t{};
        t.width = imageSize;
        t.height = imageSize;
        t.mipmapCount = 1;
        t.channelOrder = SORBEX_CHANNEL_ORDER_RGBA;
        switch (form) {
        case InputForm::GlTexture:
            t.textureName = hostTexture;
            t.platform = SORBEX_PLATFORM_OGL3;
            break;
        case InputForm::FloatPixels:
            t.pixels = floats.data();
            t.pixelFormat = 64;
            break;
        case InputForm::BgraBytes:
            t.pixels = bgra.data();
            t.channelOrder = SORBEX_CHANNEL_ORDER_BGRA;
            break;
        case InputForm::ReversedBytes:
            t.pixels = reversed.data();
            t.channelOrder = 0x1B; // red in byte 3, green in 2, blue in 1, alpha in 0
            break;
        }
        return t;
    }

    // Every output of the graph rendered on an engine type with `input` as the
    // image input's value, pushed as pixels when the record is the
    // framework's description of pixels (platform 0), on the calling thread.
    std::map<uint32_t, Output> render(int type, const SorbexImageInput* input, RenderLog& log)
    {
        const bool pixels = input && input->platform == SORBEX_PLATFORM_BLEND;
        return render(type, input, pixels ? uint32_t(SORBEX_IMAGE_PIXELS) : 0u, log);
    }

    // The same with the host's record of any layout and the push's flags.
    std::map<uint32_t, Output> render(int type, const void* input, uint32_t pushFlags, RenderLog& log)
    {
        EngineLibrary& lib = engineOfType(type);
        log.lib = &lib;
        log.type = type;
        log.context = contexts[type];
        g_log = &log;
        engine_handle* h = nullptr;
        EXPECT_EQ(lib.sorbexHandleInit(&h, contexts[type], binary->data(), binary->size(), nullptr), 0u);
        if (!h)
            return {};
        handles.push_back({type, h});
        EXPECT_EQ(lib.sorbexHandlePushSetInput(h, pushFlags, 0, SORBEX_TYPE_IMAGE, input, nullptr), 0u);
        EXPECT_EQ(lib.sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(lib.sorbexHandleStart(h, 0), 0u);
        EXPECT_EQ(log.failures, std::vector<std::string>());
        lastHandle = h;
        return log.outputs;
    }

    // The reference: the OpenGL engine reading the test's texture.
    std::map<uint32_t, Output> reference()
    {
        RenderLog log;
        const SorbexImageInput input = inputRecord(InputForm::GlTexture);
        return render(2, &input, log);
    }

    static void expectSamePixels(const std::map<uint32_t, Output>& actual, const std::map<uint32_t, Output>& wanted)
    {
        ASSERT_EQ(actual.size(), wanted.size());
        for (const auto& [index, want] : wanted) {
            const Output& got = actual.at(index);
            ASSERT_EQ(got.level0.size(), want.level0.size()) << "output " << index;
            ASSERT_EQ(got.level1.size(), want.level1.size()) << "output " << index;
            for (size_t i = 0; i < want.level0.size(); ++i)
                ASSERT_NEAR(got.level0[i], want.level0[i], 1.0f / 255.0f) << "output " << index << " value " << i;
            for (size_t i = 0; i < want.level1.size(); ++i)
                ASSERT_NEAR(got.level1[i], want.level1[i], 1.0f / 255.0f) << "output " << index << " level 1 value " << i;
        }
    }

    EGLContext testContext = EGL_NO_CONTEXT;
    std::vector<uint8_t> bytes, bgra, reversed;
    std::vector<float> floats;
    GLuint hostTexture = 0;
    std::unique_ptr<AlignedBytes> binary;
    engine_context* contexts[3] = {nullptr, nullptr, nullptr};
    std::vector<std::pair<int, engine_handle*>> handles;
    engine_handle* lastHandle = nullptr;
};

} // namespace

TEST_F(BlendEngines, EveryEngineTypeRendersTheSamePixels)
{
    const std::map<uint32_t, Output> wanted = reference();
    ASSERT_EQ(wanted.size(), 6u);
    // The first output is the host image turned a quarter: real drawing.
    for (int y = 0; y < imageSize; ++y)
        for (int x = 0; x < imageSize; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(wanted.at(0).level0[size_t(y * imageSize + x) * 4 + size_t(c)],
                          floats[size_t(x * imageSize + 15 - y) * 4 + size_t(c)]);
    ASSERT_EQ(wanted.at(5).level1.size(), size_t(8 * 8 * 4));

    const struct {
        int type;
        InputForm form;
        const char* name;
    } cases[] = {
        {0, InputForm::GlTexture, "type 0, the caller's texture read back"},
        {0, InputForm::FloatPixels, "type 0, float pixels"},
        {0, InputForm::ReversedBytes, "type 0, 8-bit pixels in reversed order"},
        {1, InputForm::FloatPixels, "type 1, float pixels"},
        {1, InputForm::BgraBytes, "type 1, 8-bit BGRA pixels"},
        {1, InputForm::GlTexture, "type 1, the caller's texture read back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderLog log;
        const SorbexImageInput input = inputRecord(c.form);
        const std::map<uint32_t, Output> got = render(c.type, &input, log);
        expectSamePixels(got, wanted);
        // The host's context is current again, untouched by the engine's own.
        EXPECT_EQ(eglGetCurrentContext(), testContext);
        // Each output comes in the pixel format it was linked with; the
        // luminance output as one channel, the mipmapped one with all levels.
        const uint8_t formats[6] = {64, 0, 80, 16, 12, 64};
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(got.at(i).pixelFormat, formats[i]) << "output " << i;
        EXPECT_EQ(got.at(5).mipmaps, 5u);
        EXPECT_EQ(got.at(0).mipmaps, 1u);
        // The host's lock and unlock bracket the read, and the host gets its
        // own record back, which stays the input's value.
        EXPECT_EQ(log.locks, 1);
        EXPECT_EQ(log.unlocks, 1);
        EXPECT_EQ(log.unlockedValue, &input);
        input_summary summary{};
        ASSERT_EQ(engineOfType(c.type).sorbexHandleGetInputDesc(lastHandle, 0, &summary), 0u);
        const void* stored = nullptr;
        std::memcpy(&stored, summary.value, sizeof stored);
        EXPECT_EQ(stored, &input);
    }
}

// A host written to the interface keeps a texture name as its record's first
// field and may own nothing past it; a CPU image is told by the push's flag,
// and its record is read no further than its pixel fields. Texture records
// of 56 bytes (the framework's), 24 (the engines' texture record) and 8 (the
// name and a word of the host's) render alike on every engine type, and so
// do pixel records of 56 and 24 bytes on the blending engines; the OpenGL
// engine refuses pixels in words. Nothing past a record is read (what lies
// there would make the input unreadable, and the sanitizer build reports it).
TEST_F(BlendEngines, AnImageInputRecordIsReadAsThePushSaysAndNoFurther)
{
    const std::map<uint32_t, Output> wanted = reference();
    ASSERT_EQ(wanted.size(), 6u);

    const SorbexImageInput frameworkTexture = inputRecord(InputForm::GlTexture);
    const SorbexImageInput frameworkPixels = inputRecord(InputForm::FloatPixels);
    SorbexTexture shortTexture{};
    shortTexture.textureName = hostTexture;
    shortTexture.width = imageSize;
    shortTexture.height = imageSize;
    shortTexture.platform = SORBEX_PLATFORM_OGL3;
    SorbexTexture shortPixels{};
    shortPixels.pixels = floats.data();
    shortPixels.width = imageSize;
    shortPixels.height = imageSize;
    shortPixels.pixelFormat = 64;
    shortPixels.channelOrder = SORBEX_CHANNEL_ORDER_RGBA;
    shortPixels.mipmapCount = 1;
    shortPixels.platform = SORBEX_PLATFORM_BLEND;
    const struct {
        uint32_t name;
        uint32_t hostWord;
    } nameAlone = {hostTexture, 0x5EC0DEu};

    const struct {
        const void* record;
        size_t size;
        bool pixels;
        const char* name;
    } records[] = {
        {&frameworkTexture, sizeof frameworkTexture, false, "56-byte texture record"},
        {&shortTexture, sizeof shortTexture, false, "24-byte texture record"},
        {&nameAlone, sizeof nameAlone, false, "8-byte record holding the texture name"},
        {&frameworkPixels, sizeof frameworkPixels, true, "56-byte pixel record"},
        {&shortPixels, sizeof shortPixels, true, "24-byte pixel record"},
    };
    static_assert(sizeof(SorbexTexture) == 24 && sizeof(nameAlone) == 8, "the record sizes the table names");
    for (const auto& r : records) {
        const HostRecord host(r.record, r.size);
        for (int type = 0; type < 3; ++type) {
            SCOPED_TRACE(std::string(r.name) + " on engine type " + std::to_string(type));
            RenderLog log;
            ::testing::internal::CaptureStderr();
            const std::map<uint32_t, Output> got =
                render(type, host.data(), r.pixels ? uint32_t(SORBEX_IMAGE_PIXELS) : 0u, log);
            const std::string said = ::testing::internal::GetCapturedStderr();
            if (r.pixels && type == 2) {
                EXPECT_TRUE(got.empty()) << got.size() << " output(s) delivered";
                EXPECT_NE(said.find("image input 0 (uid 5) holds pixels in memory, which this engine does not read"),
                          std::string::npos)
                    << said;
            } else {
                expectSamePixels(got, wanted);
                EXPECT_EQ(said.find("image input"), std::string::npos) << said;
            }
            // The host's lock and unlock bracket the read of its own record,
            // which the engine reads and leaves as it was.
            EXPECT_EQ(log.locks, 1);
            EXPECT_EQ(log.unlocks, 1);
            EXPECT_EQ(log.unlockedValue, host.data());
            EXPECT_TRUE(host.untouched());
        }
    }
}

// A cache transfer to the handle of a relinked graph moves the image input's
// record with what it holds: the new handle reads the moved pixel record as
// pixels, as the old one did, with no push of its own.
TEST_F(BlendEngines, APixelRecordMovedByACacheTransferStaysPixels)
{
    const std::map<uint32_t, Output> wanted = reference();
    const SorbexImageInput pixels = inputRecord(InputForm::FloatPixels);
    // Version 1.0 of the mapping record: no node results, the value of the
    // image input (slot 16) moved to the same slot.
    const uint32_t mapping[] = {0x434D4150u, 0x10000u, 1, 0, 0, 1, 0, 0, 0, 16, 16};
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE("engine type " + std::to_string(type));
        RenderLog log;
        render(type, &pixels, log);
        engine_handle* source = lastHandle;
        EngineLibrary& lib = engineOfType(type);
        engine_handle* relinked = nullptr;
        ASSERT_EQ(lib.sorbexHandleInit(&relinked, contexts[type], binary->data(), binary->size(), nullptr), 0u);
        handles.push_back({type, relinked});
        ASSERT_EQ(lib.sorbexHandleTransferCache(relinked, source, mapping), 0u);
        log.outputs.clear();
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(lib.sorbexHandlePushOutputs(relinked, 0, nullptr, 0, nullptr), 0u);
        ASSERT_EQ(lib.sorbexHandleStart(relinked, 0), 0u);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("image input"), std::string::npos) << said;
        expectSamePixels(log.outputs, wanted);
    }
}

// An image input an engine cannot read fails the outputs that show it, with
// a line on the standard error stream saying why, instead of rendering as
// transparent black and being delivered: the caller's texture on a blending
// engine while the caller has no context current, pixels in memory on the
// OpenGL engine, a texture record naming no texture or a deleted one, a
// record of pixels pushed without the flag that says so, and unreadable
// pixels.
TEST_F(BlendEngines, AnInputTheEngineCannotReadFailsItsOutputsAndSaysWhy)
{
    SorbexImageInput noTexture = inputRecord(InputForm::GlTexture);
    noTexture.textureName = 0;
    SorbexImageInput deleted = inputRecord(InputForm::GlTexture);
    GLuint gone = 0;
    glGenTextures(1, &gone);
    glBindTexture(GL_TEXTURE_2D, gone);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &gone);
    deleted.textureName = gone;
    const std::string deletedSays = "names OpenGL texture " + std::to_string(gone) +
                                    ", which is no texture of the caller's context";
    SorbexImageInput noPixels = inputRecord(InputForm::FloatPixels);
    noPixels.pixels = nullptr;
    const SorbexImageInput floats = inputRecord(InputForm::FloatPixels);
    const SorbexImageInput texture = inputRecord(InputForm::GlTexture);
    const std::string withoutFlag = "a record holding pixels in memory is read as pixels only when pushed with "
                                    "SORBEX_IMAGE_PIXELS";
    const struct {
        int type;
        const SorbexImageInput* input;
        bool withoutContext;
        std::string says;
        bool flagless = false; // pushed with flags 0 whatever it holds
    } cases[] = {
        {0, &texture, true, "no OpenGL context of the caller is current"},
        {1, &texture, true, "no OpenGL context of the caller is current"},
        {2, &floats, false, "holds pixels in memory, which this engine does not read"},
        {1, &noTexture, false, "names no OpenGL texture (texture name 0)"},
        {2, &noTexture, false, "names no OpenGL texture (texture name 0)"},
        {0, &deleted, false, deletedSays},
        {1, &deleted, false, deletedSays},
        {2, &deleted, false, deletedSays},
        // Its first field, the low half of the pixel pointer, names no
        // texture: refused in words, no texture of that name read or made.
        {0, &floats, false, withoutFlag, true},
        {1, &floats, false, withoutFlag, true},
        {1, &floats, true, withoutFlag, true},
        {0, &noPixels, false, "no pixel pointer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("engine type ") + std::to_string(c.type) + ": " + c.says);
        RenderLog log;
        if (c.withoutContext)
            GlTestContext::releaseCurrent();
        ::testing::internal::CaptureStderr();
        const std::map<uint32_t, Output> got =
            c.flagless ? render(c.type, c.input, 0u, log) : render(c.type, c.input, log);
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(GlTestContext::makeCurrent().empty());
        EXPECT_TRUE(got.empty()) << got.size() << " output(s) delivered";
        EXPECT_NE(said.find("image input 0 (uid 5) "), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // The outputs stay failed: nothing to fetch, and the host's lock and
        // unlock still bracket the attempt.
        SorbexTexture fetched{};
        fetched.platform = c.type == 2 ? SORBEX_PLATFORM_OGL3 : SORBEX_PLATFORM_BLEND;
        EXPECT_EQ(engineOfType(c.type).sorbexHandleGetOutputs(lastHandle, 0, 1, 1, &fetched),
                  uint32_t(SORBEX_GRAPHICS_FAILED));
        EXPECT_EQ(log.locks, 1);
        EXPECT_EQ(log.unlocks, 1);
        EXPECT_EQ(log.unlockedValue, c.input);
        if (c.flagless) {
            EXPECT_FALSE(glIsTexture(GLuint(c.input->textureName))) << "a texture made of the pointer's low half";
        }
    }
}

// A grey image, as a one-channel texture of the caller or as 8-bit luminance
// pixels, reaches the colour node of every engine type as (L, L, L, 1).
TEST_F(BlendEngines, AGreyImageReadsAsGreyOnEveryEngineType)
{
    std::vector<uint8_t> grey(size_t(imageSize) * imageSize);
    for (size_t p = 0; p < grey.size(); ++p)
        grey[p] = bytes[p * 4];
    GLuint greyTexture = 0;
    glGenTextures(1, &greyTexture);
    glBindTexture(GL_TEXTURE_2D, greyTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, imageSize, imageSize, 0, GL_RED, GL_UNSIGNED_BYTE, grey.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);

    SorbexImageInput texture{};
    texture.width = imageSize;
    texture.height = imageSize;
    texture.mipmapCount = 1;
    texture.channelOrder = SORBEX_CHANNEL_ORDER_RGBA;
    SorbexImageInput pixels = texture;
    texture.textureName = greyTexture;
    texture.platform = SORBEX_PLATFORM_OGL3;
    pixels.pixels = grey.data();
    pixels.pixelFormat = 12;

    const struct {
        int type;
        const SorbexImageInput* input;
        const char* name;
    } cases[] = {
        {2, &texture, "type 2, the caller's texture"},
        {0, &texture, "type 0, the caller's texture read back"},
        {1, &texture, "type 1, the caller's texture read back"},
        {0, &pixels, "type 0, luminance pixels"},
        {1, &pixels, "type 1, luminance pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderLog log;
        const std::map<uint32_t, Output> got = render(c.type, c.input, log);
        ASSERT_EQ(got.count(0), 1u);
        const std::vector<float>& turned = got.at(0).level0;
        ASSERT_EQ(turned.size(), grey.size() * 4);
        for (int y = 0; y < imageSize; ++y) {
            for (int x = 0; x < imageSize; ++x) {
                const float want = grey[size_t(x * imageSize + 15 - y)] / 255.0f;
                const float* px = &turned[size_t(y * imageSize + x) * 4];
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(px[ch], want, 0.5f / 255.0f) << "pixel " << x << ", " << y << " channel " << ch;
                ASSERT_EQ(px[3], 1.0f) << "pixel " << x << ", " << y;
            }
        }
    }
    glDeleteTextures(1, &greyTexture);
}
