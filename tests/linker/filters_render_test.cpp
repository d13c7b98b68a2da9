// One cooked assembly with a node of every filter type the linker maps onto
// a single engine kind, each node an output: linked by the library, rendered
// by the engine library from two float host images, and every output
// compared with a CPU reference of the filter.
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "CpuReferences.h"
#include "GlPixels.h"
#include "GraphKit.h"
#include "HostImages.h"
#include "LinkerLibrary.h"

#include "../bytecode/ProgramWriter.h"
#include "engine/api/SorbexEngine.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace LinkerTest;
using namespace Tev::Test::Cpu;

namespace {

constexpr float s = 1.0f / 16.0f; // 2^(log2 16 - 8): the neighbourhood filters' unit
constexpr uint32_t kFloatColour = 64u << 4 | 1, kFloatGrey = 76u << 4 | 1;

// One row of the table: filterGraph turns the record into a node with an output, and the test
// judges the pixels by either the reference or the check.
struct FilterCase {
    std::string name;
    // Chooses the output's float format and how much is compared: four channels for colour, only
    // the first for grey.
    bool colour;
    // The record, reading node 0 (image a) and node 1 (image b).
    std::vector<Item> record;
    // Called with u and v at pixel centres, from 0 to 1 across the node. It may be null only when
    // check is set, because the test calls it otherwise.
    Reference reference;
    // Log2 of the size the node is computed at: a dynamic size may differ
    // from the record's.
    unsigned log2Side = 4;
    // Without a reference: a check of the whole image, empty when it holds.
    std::function<std::string(const std::vector<float>&, const Inputs&)> check = nullptr;
};

std::vector<uint8_t> constantProgram(std::initializer_list<float> values)
{
    Tev::Test::ProgramWriter p;
    p.constantFloat(values);
    return p.bytes();
}

// The header of a float record of 16 x 16 pixels.
uint32_t head(unsigned opcode, uint32_t extra = 0)
{
    return recordHeader(opcode, 4, 4, 3, extra);
}

Item f(float v) { return floatWord(v); }

// A case's position counts: case i becomes output 100 + i in filterGraph and is fetched from the
// engine as output i. The records read only nodes 0 and 1, so a new case leaves the others' inputs
// alone.
std::vector<FilterCase> filterCases()
{
    std::vector<FilterCase> cases;
    const uint32_t pixelSize = 1u << 26; // one inline pixel size in the size area

    // "gradient": float keys with midpoints (linear), and packed 8-bit keys
    // with midpoints on a colour node that repeats.
    cases.push_back({"gradient grey, float keys",
                     false,
                     {word(head(0, 3u << 24)), word(0), word(2), data(floatBytes({0.0f, 0.2f, -1.0f, 1.0f, 0.9f, -1.0f}))},
                     [](float u, float v, const Inputs& in) {
                         const float g = 0.2f + 0.7f * in.a.height(u, v);
                         return Vec4{g, g, g, g};
                     }});
    cases.push_back({"gradient colour, packed keys, repeating",
                     true,
                     {word(head(1, 1u << 24 | 1u << 26)), word(0), word(2),
                      data({0x00, 0x00, 255, 0, 51, 255, 0x00, 0x80, 0xFF, 0xFF, 0, 204, 102, 0, 0x00, 0x80})},
                     [](float u, float v, const Inputs& in) {
                         // k is 1/255 as a float, which brings the key colours to the range 0 to
                         // 1: 51 becomes 0.2, 102 becomes 0.4 and 204 becomes 0.8.
                         const float k = 0.003921569f;
                         return mix({255 * k, 0, 51 * k, 255 * k}, {0, 204 * k, 102 * k, 0}, in.a.height(u, v));
                     }});
    // From its low byte up, the word picks channels 4, 5, 6 and 3. Numbers 0 to 3 belong to the
    // first input and 4 to 7 to the second, so colour comes from b and alpha from a.
    cases.push_back({"shuffle", true, {word(head(7, 1u << 24)), word(0x03060504u), word(0), word(1)},
                     [](float u, float v, const Inputs& in) {
                         const Vec4 a = in.a.sample(u, v), b = in.b.sample(u, v);
                         return Vec4{b[0], b[1], b[2], a[3]};
                     }});
    cases.push_back({"warp grey, pixel size and intensity",
                     false,
                     {word(head(14, pixelSize | 1u << 29)), word(0), word(1), f(1.5f), f(0.5f), f(2.0f)},
                     [](float u, float v, const Inputs& in) {
                         const auto g = in.b.gradient(u, v);
                         const float d = 1.0f / imageSize;
                         // The offset in texels is intensity times pixel size times s, and d turns
                         // it into u and v. A slope of 1 along x moves the sample by 2 * 1.5 / 16
                         // = 0.1875 texel, along y by 0.0625.
                         return in.a.sample(u + 2.0f * 1.5f * s * d * g[0], v + 2.0f * 0.5f * s * d * g[1]);
                     }});
    // Tiling applies to the slope as well as to the displaced sample, so the reference passes 3 to
    // both calls.
    cases.push_back({"warp colour, tiling both ways", true,
                     {word(head(15, 3u << 24 | 1u << 29)), word(0), word(1), f(24.0f)},
                     [](float u, float v, const Inputs& in) {
                         const auto g = in.b.gradient(u, v, 3);
                         const float d = 1.0f / imageSize;
                         return in.a.sample(u + 24.0f * s * d * g[0], v + 24.0f * s * d * g[1], 3);
                     }});
    // Bits 1, 3, 5 and 7 of the flag word each announce one inline value, and the floats follow in
    // the same order. The reference widens the grey levels 0.9 and 0.2 to colours with zero alpha.
    cases.push_back({"emboss grey, every value inline",
                     false,
                     {word(head(16)), word(1u << 1 | 1u << 3 | 1u << 5 | 1u << 7), word(0), word(1), f(40.0f),
                      f(0.125f), f(0.9f), f(0.2f)},
                     emboss(40.0f, 0.125f, {0.9f, 0.9f, 0.9f, 0}, {0.2f, 0.2f, 0.2f, 0})});
    // With no flag set the record carries no floats, so the reference spells out what the linker
    // has to supply: 5, 0, white and black.
    cases.push_back({"emboss colour, defaults", true, {word(head(17)), word(0), word(0), word(1)},
                     emboss(5.0f, 0.0f, {1, 1, 1, 0}, {0, 0, 0, 0})});
    cases.push_back({"motion blur grey",
                     false,
                     {word(head(18, pixelSize)), word(1u | 1u << 2), word(0), word(1), f(0.75f), f(1.25f), f(30.0f),
                      f(0.2f)},
                     turnedWarp(0.75f, 1.25f, 30.0f, 0.2f, 0)});
    cases.push_back({"motion blur colour, defaults, tiling", true,
                     {word(head(19, 3u << 24)), word(0), word(0), word(1)}, turnedWarp(1, 1, 1, 0, 3)});
    // The radius is the record's value times s, less half a texel: 24 / 16 - 0.5 = 1, and in the
    // next case 56 / 16 - 0.5 = 3.
    cases.push_back({"blur grey, radius 1", false, {word(head(20, 1u << 28)), word(0), f(24.0f)}, blurred(1.0)});
    cases.push_back({"blur colour, radius 3", true, {word(head(21, 1u << 28)), word(0), f(56.0f)}, blurred(3.0)});
    // The angle is in turns, so 0.25 points the blur along y, and 64 / 16 - 0.5 gives the 3.5
    // passed to box. The next case leaves the angle out and falls back to the x axis.
    cases.push_back({"directional blur grey, along y",
                     false,
                     {word(head(22)), word(1u | 1u << 2), word(0), f(64.0f), f(0.25f)},
                     [](float u, float v, const Inputs& in) {
                         return box([&](int tx, int ty) { return in.a.texel(tx, ty, false, false); }, texelOf(u),
                                    texelOf(v), 3.5, false);
                     }});
    cases.push_back({"directional blur colour, along x, default angle",
                     true,
                     {word(head(23)), word(1u), word(0), f(64.0f)},
                     [](float u, float v, const Inputs& in) {
                         return box([&](int tx, int ty) { return in.a.texel(tx, ty, false, false); }, texelOf(u),
                                    texelOf(v), 3.5, true);
                     }});
    cases.push_back({"directional warp grey", false,
                     {word(head(24)), word(1u << 1 | 1u << 3), word(0), word(1), f(20.0f), f(0.1f)},
                     directionalWarp(1, 1, 20.0f, 0.1f)});
    // The pixel size is announced in the header, not in the flag word, and its two floats come
    // before the flagged ones.
    cases.push_back({"directional warp colour, pixel size", true,
                     {word(head(25, pixelSize)), word(1u << 1 | 1u << 3), word(0), word(1), f(2.0f), f(0.5f),
                      f(30.0f), f(0.6f)},
                     directionalWarp(2.0f, 0.5f, 30.0f, 0.6f)});
    // Only bit 3 is set, so the single float is the second value, the 0.3 that ends the
    // reference's arguments, and the first takes its default of 10.
    cases.push_back({"directional warp colour, default intensity", true,
                     {word(head(25)), word(1u << 3), word(0), word(1), f(0.3f)},
                     directionalWarp(1, 1, 10.0f, 0.3f)});
    // The reference takes one strength per axis, pixel size times intensity: 0.5 * 0.8 = 0.4 and
    // 1.0 * 0.8 = 0.8.
    cases.push_back({"sharpen grey, pixel size", false,
                     {word(head(26, pixelSize | 1u << 28)), word(0), f(0.5f), f(1.0f), f(0.8f)}, sharpen(0.4f, 0.8f)});
    cases.push_back({"sharpen colour, defaults", true, {word(head(27)), word(0)}, sharpen(1.0f, 1.0f)});
    cases.push_back({"hsl", true,
                     {word(head(29, 1u << 24 | 1u << 26 | 1u << 28)), word(0), f(0.5f + 1.0f / 12.0f), f(0.6f),
                      f(0.4f)},
                     [](float u, float v, const Inputs& in) {
                         return hslReference(in.a.sample(u, v), 0.5f + 1.0f / 12.0f, 0.6f, 0.4f);
                     }});
    cases.push_back({"normal, inverted y, height in alpha", true,
                     {word(head(37)), word(1u | 1u << 2 | 1u << 4), word(0), f(3.0f)},
                     [](float u, float v, const Inputs& in) {
                         const auto g = in.a.gradient(u, v);
                         // Only x is negated: y keeps the slope's sign because the record inverts
                         // it. A flat height gives (0, 0, 1), which the mapping below stores as
                         // 0.5, 0.5, 1.
                         float n[3] = {-g[0] * 3.0f * s, g[1] * 3.0f * s, 1.0f};
                         const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                         return Vec4{n[0] / len * 0.5f + 0.5f, n[1] / len * 0.5f + 0.5f, n[2] / len * 0.5f + 0.5f,
                                     in.a.height(u, v)};
                     }});
    cases.push_back({"dynamic gradient grey", false, {word(head(38, 1u << 25)), word(0), word(1), f(1.0f / 3.0f)},
                     [](float u, float v, const Inputs& in) { return imageGradient(u, v, in, 0, 1.0f / 3.0f, false); }});
    cases.push_back({"dynamic gradient colour, along y, repeating", true,
                     {word(head(39, 1u << 24 | 1u << 25 | 1u << 27)), word(0), word(1), f(0.6f)},
                     [](float u, float v, const Inputs& in) { return imageGradient(u, v, in, 1, 0.6f, true); }});
    {
        std::vector<uint8_t> one;
        appendCurve(one, {{0.0f, 0.2f}, {1.0f, 0.8f}});
        cases.push_back({"curve grey", false, {word(head(44)), word(0), word(2), data(one)},
                         [](float u, float v, const Inputs& in) {
                             const float c = 0.2f + 0.6f * in.a.sample(u, v)[0];
                             return Vec4{c, c, c, c};
                         }});
        std::vector<uint8_t> five;
        appendCurve(five, {{0.0f, 0.2f}, {1.0f, 0.8f}});
        for (int i = 0; i < 3; ++i)
            appendCurve(five, {});
        // Curves go by position: the first acts on red, green and blue together, the three empty
        // ones change nothing, and this last one turns alpha into 1 - alpha. The empty ones must
        // stay to keep it in alpha's place.
        appendCurve(five, {{0.0f, 1.0f}, {1.0f, 0.0f}});
        cases.push_back({"curve colour, alpha inverted", true, {word(head(45)), word(0), word(4), data(five)},
                         [](float u, float v, const Inputs& in) {
                             const Vec4 t = in.a.sample(u, v);
                             return Vec4{0.2f + 0.6f * t[0], 0.2f + 0.6f * t[1], 0.2f + 0.6f * t[2], 1.0f - t[3]};
                         }});
    }
    cases.push_back({"distance grey", false, {word(head(42)), word(1u << 2), word(0), f(100.0f)},
                     [](float u, float v, const Inputs& in) {
                         const int x = texelOf(u), y = texelOf(v);
                         double best = 1e30;
                         for (int sy = 0; sy < imageSize; ++sy)
                             for (int sx = 0; sx < imageSize; ++sx) {
                                 const Vec4 t = in.a.texel(sx, sy, false, false);
                                 if ((t[0] + t[1] + t[2]) / 3.0f > 0.5f)
                                     best = std::min(best, std::hypot(double(sx - x), double(sy - y)));
                             }
                         // Distances are measured in units of 100 * s = 6.25 texels and subtracted
                         // from 1: a seed itself gives 1, a texel 5 away gives 0.2. Nothing is
                         // clamped, so beyond 6.25 texels the value would be negative.
                         const float d = float(1.0 - best * 16.0 / 100.0);
                         return Vec4{d, d, d, d};
                     }});
    {
        // The braces end at the null reference, so log2Side keeps its default of 4 and check is
        // assigned afterwards; the test then skips the per-pixel comparison for this case.
        FilterCase c{"distance colour, nearest seed's colour of the source", true,
                     {word(head(43)), word(1u | 1u << 2), word(0), word(1), f(100.0f)}, nullptr};
        c.check = nearestSeedColours;
        cases.push_back(c);
    }
    {
        // A dynamic size of 8 x 8 (log2 3 both ways) on a 16 x 16 record.
        FilterCase c{"hsl at a dynamic size", true,
                     {word(head(29, 0x10000)), word(0), program(constantProgram({3.0f, 3.0f}))},
                     [](float u, float v, const Inputs& in) { return in.a.sample(u, v); }};
        // Must agree with the 3 and 3 the program yields: the test reads back 8 x 8 pixels because
        // of this value, and filterGraph marks the output as dynamic because it is not 4.
        c.log2Side = 3;
        cases.push_back(c);
    }
    // Blend alpha modes: straight colours merged by the source's alpha, and
    // copy laid over by the source's alpha; source a, destination b.
    cases.push_back({"blend multiply, straight alpha", true,
                     {word(head(3)), word(3u | 1u << 4 | 2u << 11), word(1), word(0), f(0.7f)},
                     multiplyStraightAlpha(0.7f)});
    cases.push_back({"blend copy, premultiplied alpha", true,
                     {word(head(3)), word(0u | 1u << 4 | 3u << 11), word(1), word(0), f(0.8f)},
                     [](float u, float v, const Inputs& in) {
                         const Vec4 a = in.a.sample(u, v), b = in.b.sample(u, v);
                         // The weight is opacity times source alpha. A source alpha of 0.5 gives
                         // 0.4, and over a destination alpha of 0.5 the resulting alpha is 0.4 +
                         // 0.5 * 0.6 = 0.7.
                         const float k = 0.8f * a[3];
                         Vec4 out;
                         for (size_t c = 0; c < 3; ++c)
                             out[c] = b[c] + (a[c] - b[c]) * k;
                         out[3] = k + b[3] * (1.0f - k);
                         return out;
                     }});
    return cases;
}

// The graph: image inputs 1 (a) and 2 (b) shown by nodes 0 and 1, then one
// node per case, output 100 + case.
AssemblyBuilder filterGraph(const std::vector<FilterCase>& cases)
{
    AssemblyBuilder b;
    b.inputs.push_back({1, 5, {}});
    b.inputs.push_back({2, 5, {}});
    // These two nodes come before every case, because the records name them by index as 0 and 1.
    b.addNode({word(recordHeader(33, 4, 4, 3)), word(1)});
    b.addNode({word(recordHeader(33, 4, 4, 3)), word(2)});
    for (size_t i = 0; i < cases.size(); ++i) {
        const uint32_t node = b.addNode(cases[i].record);
        const uint32_t dynamic = cases[i].log2Side != 4 ? 0x10000 : 0;
        // Uids rise with the case, and a linked binary lists its outputs by uid, so the engine's
        // output i is case i.
        b.outputs.push_back({uint32_t(100 + i), (cases[i].colour ? kFloatColour : kFloatGrey) | dynamic, node});
    }
    return b;
}

TEST(FilterRender, EveryFilterTypeMatchesItsReference)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    Tev::Test::EngineLibrary& engine = Tev::Test::EngineLibrary::instance();
    const std::vector<FilterCase> cases = filterCases();
    LinkerSession linker(12);
    ASSERT_EQ(linker.push(filterGraph(cases).build()), 0);
    // The linker's binary stays valid, and 16-byte aligned, until the next link.
    const void* binary = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(LinkerLibrary::instance().sorbexLinkerHandleLink(linker.handle, &binary, &size), 0);

    engine_context* context = nullptr;
    ASSERT_TRUE(Tev::Test::openDeviceContext(context));
    HostImages images;
    // Input 0 of the binary (uid 1) shows a and input 1 (uid 2) shows b, the order that nodes 0
    // and 1 and the references rely on.
    images.imageOfInput = {0, 1};
    images.inputs.a.pixels = Tev::Test::randomFloats(size_t(4) * imageSize * imageSize, 17);
    images.inputs.b.pixels = Tev::Test::randomFloats(size_t(4) * imageSize * imageSize, 29);
    images.lendTo(context);
    engine_handle* handle = nullptr;
    EXPECT_EQ(engine.sorbexHandleInit(&handle, context, binary, size, nullptr), 0u);
    // A failed init is reported without leaving the test, so that the textures and the context are
    // still released below.
    if (handle) {
        // No list and a count of 0 stand for every output; the loop then fetches them one at a
        // time.
        EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
        for (size_t i = 0; i < cases.size(); ++i) {
            const FilterCase& c = cases[i];
            SCOPED_TRACE(c.name);
            uint32_t name = 0;
            ASSERT_EQ(engine.sorbexHandleGetOutputs(handle, 0, uint32_t(i), 1, &name), 0u);
            ASSERT_NE(name, 0u);
            const int side = 1 << c.log2Side;
            const std::vector<float> pixels = Tev::Test::takeRgbaFloat(name, size_t(side) * side);
            if (c.check) {
                EXPECT_EQ(c.check(pixels, images.inputs), "");
                continue;
            }
            float worst = 0.0f;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const Vec4 want = c.reference((x + 0.5f) / side, (y + 0.5f) / side, images.inputs);
                    for (int ch = 0; ch < (c.colour ? 4 : 1); ++ch)
                        worst = std::max(worst,
                                         std::fabs(pixels[size_t(y * side + x) * 4 + size_t(ch)] - want[size_t(ch)]));
                }
            // Only the largest error of the image is judged. Rounding to 8 bits could alone add
            // about 0.002, more than this bound, so the outputs have to be float.
            EXPECT_LE(worst, 1e-3f);
        }
        EXPECT_EQ(engine.sorbexHandleRelease(handle), 0u);
    }
    // Teardown goes from the user to the used: first the handle, then the lent textures, then the
    // context.
    images.releaseTextures();
    EXPECT_EQ(engine.sorbexContextRelease(context), 0u);
}

} // namespace
