// Shape lists: the reader's checks on damaged lists, the fill members, the
// node pass drawing strips, lines and gradient fills against references
// computed here, mutated lists read next to a guard page, and shape nodes
// and shape-list blend masks rendered from linked binaries through a
// handle.
#include "../../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlEngineFixture.h"
#include "GlPixels.h"
#include "GlTestContext.h"

#include "engine/handle/engine_handle.h"
#include "engine/binary/linked_binary.h"
#include "engine/passes/shape_pass.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::constantDataOffset;

namespace {


// One gradient key. gradient() writes it as eight bytes: two of position, four of colour and two
// of interpolation, with the low byte first in both 16-bit values.
struct ShapeKey {
    float position = 0;        // 0 to 1, stored as 16 bits
    uint8_t rgba[4] = {0, 0, 0, 0};
    int16_t interpolation = -32768; // linear
};

// Builds a list by appending bytes; each command method returns the writer, so a list reads as a
// chain of calls. Nothing is validated, which lets the tests write damaged lists with the same
// calls. Each method appends whole 32-bit words, so a list stays a multiple of four bytes long
// until a test cuts it.
class ShapeListWriter {
public:
    using Point = std::pair<float, float>;

    // Header word, count word, then two floats per vertex: 8 + 8n bytes, so a rectangle takes 40.
    // The count is taken from the points; a wrong count has to be written with header() and
    // word().
    ShapeListWriter& strip(uint8_t opcode, const std::vector<Point>& points)
    {
        header(opcode, 0, 0, 0);
        word(uint32_t(points.size()));
        for (const Point& p : points) {
            real(p.first);
            real(p.second);
        }
        return *this;
    }
    ShapeListWriter& triangles(const std::vector<Point>& points) { return strip(1, points); }
    ShapeListWriter& lines(const std::vector<Point>& points) { return strip(2, points); }
    // An axis-aligned rectangle as a four-vertex triangle strip.
    ShapeListWriter& rectangle(float x0, float y0, float x1, float y1)
    {
        // The order zigzags because a strip forms triangles from vertices 0-1-2 and 1-2-3. Going
        // round the outline instead would make the two triangles overlap and leave a quarter of
        // the rectangle empty.
        return triangles({{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}});
    }
    // The colour sits in the three bytes after the opcode, so the whole command is one word and
    // has no room for an alpha.
    ShapeListWriter& solid(uint8_t r, uint8_t g, uint8_t b) { return header(3, r, g, b); }
    ShapeListWriter& gradient(const std::vector<ShapeKey>& keys)
    {
        header(4, 0, 0, 0);
        word(uint32_t(keys.size()));
        for (const ShapeKey& k : keys) {
            // 1.0 becomes 65535, and 0.5 becomes 32767.5, which rounds to 32768 and is stored as
            // the bytes 00 80. A position outside 0 to 1 would wrap in the cast to 16 bits.
            const auto position = uint16_t(std::lround(k.position * 65535.0f));
            bytes.push_back(uint8_t(position));
            bytes.push_back(uint8_t(position >> 8));
            bytes.insert(bytes.end(), k.rgba, k.rgba + 4);
            // The cast to unsigned keeps the bit pattern of a negative value, so the shift below
            // brings in zeros rather than sign bits. The default -32768 is 0x8000 and is stored as
            // 00 80.
            bytes.push_back(uint8_t(uint16_t(k.interpolation)));
            bytes.push_back(uint8_t(uint16_t(k.interpolation) >> 8));
        }
        return *this;
    }
    // Sixteen bytes: the header and three floats. The reference images evaluate them as t = a * u
    // + b * v + c, with u and v the position across the target. `number` counts gradient
    // definitions from 0 in list order.
    ShapeListWriter& useGradient(uint8_t number, uint8_t mode, float a, float b, float c)
    {
        header(5, number, mode, 0);
        real(a);
        real(b);
        real(c);
        return *this;
    }
    ShapeListWriter& end() { return header(0, 0, 0, 0); }

    // Public so that a test can write an unknown opcode, or a command header whose payload is
    // missing.
    ShapeListWriter& header(uint8_t opcode, uint8_t b1, uint8_t b2, uint8_t b3)
    {
        bytes.insert(bytes.end(), {opcode, b1, b2, b3});
        return *this;
    }
    ShapeListWriter& word(uint32_t w)
    {
        // Shifting the value out low byte first gives the same bytes whatever the byte order of
        // the machine running the test.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
        return *this;
    }
    ShapeListWriter& real(float f)
    {
        uint32_t w;
        // Copies the bit pattern rather than converting the number: 1.0f becomes 0x3F800000, not
        // 1.
        std::memcpy(&w, &f, 4);
        return word(w);
    }

    // The tests take this member from a temporary writer at the end of a call chain. It must be
    // copied, as they do; a reference to it would dangle once the full expression ends.
    std::vector<uint8_t> bytes;
};

// Where a gradient position lands in [0, 1]: mode 0 clamps, 1 repeats,
// 2 mirrors.
inline float spreadPosition(float t, unsigned mode)
{
    // floor rounds towards minus infinity, so negative positions repeat in the same direction:
    // -0.25 gives 0.75. A whole number gives 0, not 1, so the colour jumps there.
    if (mode == 1)
        return t - std::floor(t);
    if (mode == 2) {
        // The mirrored pattern is symmetric about 0 and has period 2, so the sign can be dropped
        // first: -0.25 gives 0.25, 1.25 gives 0.75 and -2 gives 0.
        const float m = std::fmod(std::fabs(t), 2.0f);
        return m <= 1.0f ? m : 2.0f - m;
    }
    // Any mode other than 1 and 2 ends up here, not just 0.
    return std::fmin(std::fmax(t, 0.0f), 1.0f);
}

// A linear gradient from key colour `from` at 0 to `to` at 1.
inline void linearColour(const uint8_t from[4], const uint8_t to[4], float t, float out[4])
{
    // Alpha is blended like the colours and nothing is premultiplied. The bytes become floats
    // before the subtraction and the scaling to 0..1 comes last: halfway from (255, 0, 0, 255) to
    // (0, 0, 255, 200) is about (0.5, 0, 0.5, 0.892).
    for (int c = 0; c < 4; ++c)
        out[c] = (float(from[c]) + (float(to[c]) - float(from[c])) * t) / 255.0f;
}


// ---------------------------------------------------------------------------
// The list reader and the fill members, without OpenGL.

shape_list listOf(const std::vector<uint8_t>& bytes)
{
    // The result only points into the vector, which must outlive it and must not be resized while
    // it is used.
    return {bytes.data(), bytes.size()};
}

// Each case pairs the bytes of one list with the status the reader must give. The valid lists
// matter as much as the damaged ones: they show that the reader does not refuse everything.
TEST(ShapeList, DamagedListsAreRefusedWithTheirFault)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t expected;
    };
    const std::vector<ShapeKey> twoKeys = {ShapeKey{0.0f, {255, 0, 0, 255}}, ShapeKey{1.0f, {0, 0, 255, 255}}};
    // Takes the vector by value, so the cut works on a copy. n must not exceed the size, since the
    // subtraction would wrap to a huge length.
    auto withoutLast = [](std::vector<uint8_t> v, size_t n) {
        v.resize(v.size() - n);
        return v;
    };
    // The cuts are chosen by command size. Eight bytes off a rectangle is exactly one vertex;
    // eight bytes off a gradient followed by an end is the end word and half of the last key; four
    // bytes off a gradient fill is its last float. The vertex count 0x20000000 times 8 bytes is
    // 2^32, which wraps to 0 in 32 bits, so a size check done after the multiplication would let
    // it through.
    const Case cases[] = {
        {"only the end", ShapeListWriter().end().bytes, shape_list_ok},
        {"strip, line and gradient fill",
         ShapeListWriter().solid(1, 2, 3).rectangle(0, 0, 1, 1).gradient(twoKeys).useGradient(0, 1, 1, 0, 0)
             .lines({{0, 0}, {1, 1}}).end().bytes,
         shape_list_ok},
        {"second gradient selected after two definitions",
         ShapeListWriter().gradient(twoKeys).gradient(twoKeys).useGradient(1, 0, 1, 0, 0).end().bytes,
         shape_list_ok},
        {"end word cut short", withoutLast(ShapeListWriter().end().bytes, 1), shape_list_past_end},
        {"no end command", ShapeListWriter().solid(1, 2, 3).bytes, shape_list_past_end},
        {"strip missing its last vertex", withoutLast(ShapeListWriter().rectangle(0, 0, 1, 1).bytes, 8),
         shape_list_past_end},
        {"strip count without its vertices", ShapeListWriter().header(1, 0, 0, 0).word(3).bytes,
         shape_list_past_end},
        {"strip header without its count", ShapeListWriter().header(2, 0, 0, 0).bytes, shape_list_past_end},
        {"gradient keys past the end", withoutLast(ShapeListWriter().gradient(twoKeys).end().bytes, 8),
         shape_list_past_end},
        {"gradient fill cut short", withoutLast(ShapeListWriter().gradient(twoKeys).useGradient(0, 0, 1, 0, 0).bytes, 4),
         shape_list_past_end},
        {"gradient 0 before any definition", ShapeListWriter().useGradient(0, 0, 1, 0, 0).end().bytes,
         shape_list_unknown_gradient},
        {"gradient 1 with one defined",
         ShapeListWriter().gradient(twoKeys).useGradient(1, 0, 1, 0, 0).end().bytes, shape_list_unknown_gradient},
        {"gradient defined after its use",
         ShapeListWriter().useGradient(0, 0, 1, 0, 0).gradient(twoKeys).end().bytes, shape_list_unknown_gradient},
        {"vertex count that overflows a 32-bit size",
         ShapeListWriter().header(1, 0, 0, 0).word(0x20000000).end().bytes, shape_list_count_overflow},
        {"largest vertex count", ShapeListWriter().header(2, 0, 0, 0).word(0xFFFFFFFF).end().bytes,
         shape_list_count_overflow},
        {"key count that overflows", ShapeListWriter().header(4, 0, 0, 0).word(0x10000000).end().bytes,
         shape_list_count_overflow},
        {"opcode 6", ShapeListWriter().header(6, 0, 0, 0).end().bytes, shape_list_unknown_opcode},
        {"opcode 255 after a fill", ShapeListWriter().solid(9, 9, 9).header(255, 0, 0, 0).end().bytes,
         shape_list_unknown_opcode},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_shape_list(listOf(c.bytes)), c.expected) << c.what;
    EXPECT_EQ(check_shape_list(shape_list{}), shape_list_ok) << "no list draws nothing";
    // A real pointer with zero bytes differs from the null list above: a list is claimed to be
    // there, but it has no room for its end command.
    const uint8_t lastByte = 0;
    EXPECT_EQ(check_shape_list(shape_list{&lastByte, 0}), shape_list_past_end) << "a list at the binary's end";

    // Commands after the end are never read.
    std::vector<uint8_t> trailing = ShapeListWriter().end().header(200, 0, 0, 0).bytes;
    EXPECT_EQ(check_shape_list(listOf(trailing)), shape_list_ok);
}

TEST(ShapeList, PointersOutsideTheBinaryAreRefused)
{
    // The binary is the middle 32 bytes of a larger array, offsets 16 to 47. The addresses just
    // before and just after it are therefore still valid to form, while counting as outside the
    // binary.
    alignas(16) uint8_t block[64] = {};
    binary_view binary;
    binary.start = block + 16;
    binary.size = 32;
    shape_list list;
    // A null pointer is accepted and gives a null list, which the reader treats as nothing to
    // draw. A pointer outside the binary is refused instead.
    EXPECT_TRUE(shape_list_in_binary(binary, nullptr, list));
    EXPECT_EQ(list.data, nullptr);
    // Offset 20 is 4 bytes into the binary, so 32 - 4 = 28 bytes remain. The pointer carries no
    // length of its own; the end of the binary is the only bound available.
    ASSERT_TRUE(shape_list_in_binary(binary, block + 20, list));
    EXPECT_EQ(list.data, block + 20);
    EXPECT_EQ(list.bytes, 28u) << "bounded by the end of the binary";
    ASSERT_TRUE(shape_list_in_binary(binary, block + 47, list));
    EXPECT_EQ(list.bytes, 1u);
    EXPECT_FALSE(shape_list_in_binary(binary, block + 48, list)) << "one past the end";
    EXPECT_FALSE(shape_list_in_binary(binary, block + 15, list)) << "before the start";
}

TEST(ShapeList, PrimitiveCountsAndFillMembers)
{
    struct Case {
        uint32_t type, count;
        GLenum mode;
        int32_t vertices;
    };
    // Seven primitives need 7 points, 14 line ends, 7 + 1 strip points, 21 triangle corners or 7 +
    // 2 triangle strip vertices. Types 0 and 7 draw nothing. The last row asks for 0x40000000
    // triangles: three times that is 3221225472, more than a signed 32-bit count holds, and the
    // expected result is 0 vertices rather than a wrapped number.
    const Case cases[] = {
        {1, 7, GL_POINTS, 7},          {2, 7, GL_LINES, 14},          {3, 7, GL_LINE_STRIP, 8},
        {4, 7, GL_TRIANGLES, 21},      {5, 7, GL_TRIANGLE_STRIP, 9},  {6, 7, GL_POINTS, 21},
        {0, 7, GL_POINTS, 0},          {7, 7, GL_POINTS, 0},          {5, 1, GL_TRIANGLE_STRIP, 3},
        {3, 1, GL_LINE_STRIP, 2},      {4, 0x40000000, GL_TRIANGLES, 0},
    };
    for (const Case& c : cases) {
        primitive_record record;
        record.type = c.type;
        const primitive_draw draw = primitive_draw_of(record, c.count);
        EXPECT_EQ(draw.vertices, c.vertices) << "type " << c.type << " count " << c.count;
        // When no vertices are drawn the mode has no effect, so the mode in the zero rows of the
        // table is not an expectation.
        if (c.vertices) {
            EXPECT_EQ(draw.mode, uint32_t(c.mode)) << "type " << c.type;
        }
    }

    const uint8_t orange[3] = {255, 128, 0};
    float col0[4];
    shape_fill_color(orange, col0);
    EXPECT_NEAR(col0[0], 1.0f, 1e-6f);
    // 128 / 255 = 0.50196. The fill has three colour bytes, and its alpha is expected to be 1.
    EXPECT_NEAR(col0[1], 0.5019608f, 1e-7f);
    EXPECT_EQ(col0[2], 0.0f);
    EXPECT_EQ(col0[3], 1.0f);

    // Expected grpad0 for each spread mode, indexed by the mode: clamp 0, repeat -1, mirror 1.
    // Mode 3 is none of the three and is expected to behave like clamp.
    const float pads[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    for (uint8_t mode = 0; mode < 4; ++mode) {
        const std::vector<uint8_t> command = ShapeListWriter().useGradient(0, mode, 0.5f, -2.0f, 3.25f).bytes;
        for (bool colour : {false, true}) {
            // The call takes the start of the command, header included, and no length, so all 16
            // bytes must be present. In the pass this depends on the list having been checked
            // beforehand.
            const shape_gradient_members m = shape_fill_gradient(command.data(), colour);
            EXPECT_EQ(m.grpad0, pads[mode]) << "mode " << int(mode);
            EXPECT_EQ(m.grtr0[0], 0.5f);
            EXPECT_EQ(m.grtr0[1], -2.0f);
            EXPECT_EQ(m.grtr0[2], 3.25f);
            // The two selectors are opposites: a colour node sets the first and a grey node the
            // second.
            EXPECT_EQ(m.gselr[0], colour ? 1.0f : 0.0f);
            EXPECT_EQ(m.gselr[1], colour ? 0.0f : 1.0f);
        }
    }
}

// ---------------------------------------------------------------------------
// The node pass on the test's OpenGL context.

using Pixel = std::array<float, 4>;

// What a pixel of a reference holds, and whether rasterisation rules leave
// it unambiguous.
struct Expected {
    Pixel colour{};
    // When false, expectImage skips the pixel. References use it where a line end or an edge
    // through pixel centres could go either way.
    bool sure = true;
    // Tight enough for plain fills, where the value is written directly. References raise it for
    // gradients.
    float tolerance = 1e-6f;
};

// Harness for the node pass alone: record() describes a node, run() draws it, read() fetches the
// pixels and expectImage() compares them with a function that computes the expected pixel.
class ShapePass : public Tev::Test::GlEngineFixture {
protected:
    static constexpr unsigned lw = 6, lh = 6;
    static constexpr int width = 1 << lw, height = 1 << lh;

    // The record keeps a pointer into `list` and does not copy it, so the caller's vector must
    // stay alive and unchanged until the pass has run.
    shape_record record(bool colour, const std::vector<uint8_t>& list, const Pixel& background,
                        unsigned log2 = 6) const
    {
        shape_record r;
        r.header.kind = colour ? 11 : 10;
        // Both sides are packed into one byte as base-2 logarithms, four bits each: 64 x 64 gives
        // 0x66 and 16 x 16 gives 0x44. A logarithm above 15 would not fit.
        r.header.size = uint8_t(log2 << 4 | log2);
        r.header.depth = 3;
        // An empty vector may still return a non-null data(), and a non-null list of zero bytes is
        // refused as running past its end. Passing null makes it mean that there is no list.
        r.shapes = list.empty() ? nullptr : list.data();
        r.shape_bytes = list.size();
        std::copy(background.begin(), background.end(), r.background);
        return r;
    }

    // Runs a single node through the pass, outside any graph. Without `input` the first input slot
    // keeps its default, which is how a missing background input is produced.
    texture_view* run(shape_record& r, texture_view* input = nullptr)
    {
        scheduler_node node;
        // The node refers to the record through a raw pointer, so `r` must outlive the call to
        // run_node_pass.
        node.params = reinterpret_cast<uint8_t*>(&r);
        if (input)
            node.inputs[0] = {input_slot_result, 0, input};
        node_result results[1];
        node_pass_state state{context, nullptr, results};
        run_node_pass(state, node, 0);
        // The view is handed to the fixture for later release. A null view passes through as null,
        // which the tests for refused lists depend on.
        return keep(results[0].view);
    }

    std::vector<float> read(const texture_view& view, unsigned channels, unsigned log2 = 6)
    {
        // One float per channel and pixel: four channels at log2 6 give 4 << 12 = 16384 floats.
        std::vector<float> out(size_t(channels) << (2 * log2));
        texture_read_back(*render, view, out.data(), floatRegion(channels, log2, log2), channels == 4 ? 15 : 1);
        return out;
    }

    // Compares every unambiguous pixel with the reference.
    void expectImage(const std::vector<float>& pixels, unsigned channels, unsigned log2,
                     const std::function<Expected(int, int)>& reference, const char* what)
    {
        const int size = 1 << log2;
        int compared = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Expected e = reference(x, y);
                if (!e.sure)
                    continue;
                ++compared;
                // ASSERT_NEAR leaves this helper at the first wrong pixel, which avoids thousands
                // of messages for one bad image. The calling test carries on afterwards.
                for (unsigned c = 0; c < channels; ++c)
                    ASSERT_NEAR(pixels[(size_t(y) * size_t(size) + size_t(x)) * channels + c], e.colour[c],
                                e.tolerance)
                        << what << ": pixel " << x << ", " << y << " channel " << c;
            }
        // Guards the reference itself: one that marked too much as unsure would otherwise pass
        // without checking anything. A 64 x 64 image needs more than 2048 compared pixels.
        EXPECT_GT(compared, size * size / 2) << what << ": most pixels are unambiguous";
    }
};

constexpr float px = 1.0f / 64.0f;
const uint8_t orange[4] = {255, 128, 0, 255};
const uint8_t green[4] = {0, 255, 64, 255};
const ShapeKey redKey{0.0f, {255, 0, 0, 255}};
// The alpha differs from that of the red key so that alpha changes along the gradient; a fill that
// ignored key alpha would not match.
const ShapeKey blueKey{1.0f, {0, 0, 255, 200}};
const ShapeKey greenKey{0.0f, {0, 255, 0, 255}};
const ShapeKey whiteKey{1.0f, {255, 255, 255, 255}};

// The factor is 1/255 and the alpha is fixed at 1, so the fourth byte of the argument has no
// influence.
Pixel solidColour(const uint8_t rgb[4])
{
    return {rgb[0] * 0.003921569f, rgb[1] * 0.003921569f, rgb[2] * 0.003921569f, 1.0f};
}

// The far edges are excluded, which agrees with a shape whose edges lie on pixel borders: from 8
// to 32 it covers columns 8 to 31, whose centres are 8.5 to 31.5.
bool inRect(int x, int y, int x0, int y0, int x1, int y1)
{
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

// The scene: a solid rectangle, a two-segment line, a clamped gradient, a
// repeated one (second gradient) and a mirrored one, in pixels of a 64 x 64
// target; later commands draw over earlier ones.
std::vector<uint8_t> sceneList()
{
    // The line coordinates end in .5 so that the lines run through pixel centres. The clamped fill
    // has t = 4u - 2.5, which is 0 at column 40 and 1 at column 56, so its last eight columns hold
    // the end colour. The repeated fill runs from 0 at row 48 to 2 at the bottom, two full
    // periods. The mirrored fill runs from 1 at column 40 down to -2 at the right edge, crossing
    // both fold points. It selects gradient 0 after gradient 1 was defined, so earlier gradients
    // must stay available.
    return ShapeListWriter()
        .solid(orange[0], orange[1], orange[2])
        .rectangle(8 * px, 8 * px, 32 * px, 24 * px)
        .solid(green[0], green[1], green[2])
        .lines({{4.5f * px, 40.5f * px}, {59.5f * px, 40.5f * px}, {59.5f * px, 56.5f * px}})
        .gradient({redKey, blueKey})
        .useGradient(0, 0, 4.0f, 0.0f, -2.5f)
        .rectangle(40 * px, 0, 1, 16 * px)
        .gradient({greenKey, whiteKey})
        .useGradient(1, 1, 0.0f, 8.0f, -6.0f)
        .rectangle(0, 48 * px, 24 * px, 1)
        .useGradient(0, 2, -8.0f, 0.0f, 6.0f)
        .rectangle(40 * px, 24 * px, 1, 36 * px)
        .end()
        .bytes;
}

// Replays the scene for one pixel in the order of the list, each step overwriting the last, so the
// order of the tests below must follow sceneList(). Any change to a shape there needs the same
// change here.
Expected sceneReference(int x, int y, const Pixel& background)
{
    Expected e;
    e.colour = background;
    // Shapes are sampled at pixel centres, hence the half pixel: column 0 of 64 lies at u =
    // 0.0078, not 0.
    const float u = (float(x) + 0.5f) * px, v = (float(y) + 0.5f) * px;
    auto gradient = [&](const ShapeKey& a, const ShapeKey& b, float t, unsigned mode) {
        linearColour(a.rgba, b.rgba, spreadPosition(t, mode), e.colour.data());
        // 8-bit table texels and their filtering.
        e.tolerance = 2.5f / 255.0f;
    };
    if (inRect(x, y, 8, 8, 32, 24))
        e.colour = solidColour(orange);
    if (y == 40 && x >= 4 && x <= 59) {
        e.colour = solidColour(green);
        e.sure = x > 5 && x < 58; // line ends and the joint follow the rasteriser's rules
    }
    if (x == 59 && y >= 40 && y <= 56) {
        e.colour = solidColour(green);
        e.sure = y > 41 && y < 55;
    }
    // Near the ends and the joint a rasteriser may light a neighbour of the line, so the rows
    // above and below are skipped there. Along the middle of the line they are still checked,
    // which catches a line that is too thick.
    if ((y == 39 || y == 41) && (x < 6 || x > 57))
        e.sure = false;
    // The row test has no outer limit, so columns 58 and 60 also drop out of the two gradient
    // rectangles on the right. The other 22 of their 24 columns are still compared.
    if ((x == 58 || x == 60) && (y < 42 || y > 54))
        e.sure = false;
    if (inRect(x, y, 40, 0, 64, 16))
        gradient(redKey, blueKey, 4.0f * u - 2.5f, 0);
    if (inRect(x, y, 0, 48, 24, 64)) {
        const float t = 8.0f * v - 6.0f;
        gradient(greenKey, whiteKey, t, 1);
        // Rows step t by 0.125 starting from 0.0625, so no row of this scene comes within 0.02 of
        // a whole number. The condition starts to matter once the coordinates or the gradient
        // change.
        e.sure = std::fabs(t - std::round(t)) > 0.02f; // where the repeat starts over
    }
    if (inRect(x, y, 40, 24, 64, 36))
        gradient(redKey, blueKey, -8.0f * u + 6.0f, 2);
    return e;
}

TEST_F(ShapePass, StripsLinesAndGradientFillsMatchTheReference)
{
    // Four different values, so that swapped channels or a lost alpha show up in the background as
    // well.
    const Pixel background = {0.1f, 0.2f, 0.3f, 0.4f};
    const std::vector<uint8_t> list = sceneList();
    shape_record r = record(true, list, background);
    texture_view* view = run(r);
    ASSERT_NE(view, nullptr);
    expectImage(read(*view, 4), 4, lw, [&](int x, int y) { return sceneReference(x, y, background); }, "colour");

    // A grey node takes the first channel of every fill.
    shape_record grey = record(false, list, {0.3f, 0.3f, 0.3f, 0.3f});
    view = run(grey);
    ASSERT_NE(view, nullptr);
    expectImage(read(*view, 1), 1, lw,
                [&](int x, int y) {
                    Expected e = sceneReference(x, y, {0.3f, 0.3f, 0.3f, 0.3f});
                    e.colour[3] = e.colour[0];
                    return e;
                },
                "grey");
}

TEST_F(ShapePass, ShapesAreDrawnOverTheBackgroundInput)
{
    const std::vector<float> image = Tev::Test::randomFloats(4 * width * height, 31);
    texture_view* input = keep(texture_upload(*render, 0x42, image.data(), floatRegion(4, lw, lh), 15));
    ASSERT_NE(input, nullptr);
    const std::vector<uint8_t> list = sceneList();
    // The inline colour is far from what the reference expects. If the pass used it in place of
    // the input image, the untouched pixels would fail at once.
    shape_record r = record(true, list, {9, 9, 9, 9});
    r.background_input = 1;
    texture_view* view = run(r, input);
    ASSERT_NE(view, nullptr);
    // The shapes must go into a new texture: the input belongs to another node's result, and
    // drawing into it would change what other readers of that result see.
    ASSERT_NE(view, input);
    const std::vector<float> out = read(*view, 4);
    expectImage(out, 4, lw,
                [&](int x, int y) {
                    const float* p = &image[(size_t(y) * width + size_t(x)) * 4];
                    return sceneReference(x, y, {p[0], p[1], p[2], p[3]});
                },
                "over the input");

    // Without its input the node yields nothing.
    shape_record missing = r;
    EXPECT_EQ(run(missing), nullptr);
}

TEST_F(ShapePass, SingleCommandsDrawWhatTheyName)
{
    // A 16 x 16 target is enough for one command per case and keeps the expected pixels easy to
    // work out by hand.
    constexpr unsigned log2 = 4;
    constexpr float q = 1.0f / 16.0f;
    const Pixel background = {0.25f, 0.5f, 0.75f, 1.0f};
    struct Case {
        const char* what;
        std::vector<uint8_t> list;
        std::function<Expected(int, int)> reference;
    };
    const Pixel orangeFill = {1.0f, 0.5019608f, 0.0f, 1.0f};
    // Captures by copy, because the cases store the function and call it later, in the loop.
    auto plain = [=](int, int) { return Expected{background}; };
    const Case cases[] = {
        {"only the end command leaves the background", ShapeListWriter().end().bytes, plain},
        {"no list leaves the background", {}, plain},
        {"three vertices draw one triangle",
         ShapeListWriter().solid(255, 128, 0).triangles({{0, 0}, {1, 0}, {0, 1}}).end().bytes,
         [=](int x, int y) {
             // The slanted edge runs from (16, 0) to (0, 16) in pixels. Centres on it satisfy x +
             // 0.5 + y + 0.5 = 16, that is x + y = 15, so smaller sums are inside and larger ones
             // outside.
             Expected e{x + y < 15 ? orangeFill : background};
             e.sure = x + y != 15;
             return e;
         }},
        {"two vertices draw one line",
         ShapeListWriter().solid(255, 128, 0).lines({{2.5f * q, 8.5f * q}, {13.5f * q, 8.5f * q}}).end().bytes,
         [=](int x, int y) {
             const bool on = y == 8 && x >= 2 && x <= 13;
             Expected e{on ? orangeFill : background};
             // Which of the two end pixels is lit depends on the rasteriser, so both are left out
             // and columns 3 to 12 are checked.
             e.sure = !(y == 8 && (x == 2 || x == 13));
             return e;
         }},
        {"too few vertices draw nothing",
         ShapeListWriter().solid(255, 128, 0).triangles({{0, 0}, {1, 0}}).lines({{0, 0.5f}}).triangles({}).end().bytes,
         plain},
        {"a strip before any fill is opaque black",
         ShapeListWriter().rectangle(0, 0, 0.5f, 1).end().bytes,
         [=](int x, int) { return Expected{x < 8 ? Pixel{0, 0, 0, 1} : background}; }},
        {"a gradient without keys is transparent black",
         ShapeListWriter().gradient({}).useGradient(0, 0, 1, 0, 0).rectangle(0, 0, 1, 0.5f).end().bytes,
         [=](int, int y) { return Expected{y < 8 ? Pixel{0, 0, 0, 0} : background}; }},
    };
    for (const Case& c : cases) {
        shape_record r = record(true, c.list, background, log2);
        texture_view* view = run(r);
        ASSERT_NE(view, nullptr) << c.what;
        expectImage(read(*view, 4, log2), 4, log2, c.reference, c.what);
    }
}

// In two of the lists the fault comes after a complete rectangle. The node must still yield no
// view at all, rather than an image of the commands that came before the fault.
TEST_F(ShapePass, DamagedListsYieldNoResult)
{
    const std::vector<ShapeKey> keys = {redKey, blueKey};
    const std::vector<std::vector<uint8_t>> lists = {
        ShapeListWriter().solid(1, 1, 1).rectangle(0, 0, 1, 1).bytes,                      // no end
        ShapeListWriter().gradient(keys).useGradient(1, 0, 1, 0, 0).rectangle(0, 0, 1, 1).end().bytes,
        ShapeListWriter().header(1, 0, 0, 0).word(0xFFFFFFF0u).end().bytes,
        ShapeListWriter().solid(1, 1, 1).rectangle(0, 0, 1, 1).header(9, 0, 0, 0).end().bytes,
    };
    // Taken before the first run, so that a texture allocated for a list that is then refused
    // shows up as a difference at the end.
    const uint64_t inUse = render->in_use_gpu_bytes;
    for (const std::vector<uint8_t>& list : lists) {
        shape_record r = record(true, list, {0, 0, 0, 1});
        EXPECT_EQ(run(r), nullptr);
    }
    EXPECT_EQ(render->in_use_gpu_bytes, inUse) << "nothing is kept for a refused list";
}

// A list copied to the end of a page that is followed by an inaccessible
// one: any read past the list's last byte faults.
class GuardedBytes {
public:
    // Maps two adjacent pages and takes all access away from the second. Any failure leaves block_
    // null, so the test must ask ready() before calling place().
    GuardedBytes()
    {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        void* block = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return;
        block_ = static_cast<uint8_t*>(block);
        if (mprotect(block_ + page_, page_, PROT_NONE) != 0) {
            munmap(block_, 2 * page_);
            block_ = nullptr;
        }
    }
    ~GuardedBytes()
    {
        if (block_)
            munmap(block_, 2 * page_);
    }
    // The object owns the mapping, and a copy would unmap the same pages a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool ready() const { return block_ != nullptr; }
    // The list placed so that its last byte is the page's last byte.
    shape_list place(const std::vector<uint8_t>& bytes)
    {
        // A longer list is cut to one page; without the limit the copy would start before the
        // mapping.
        const size_t n = std::min(bytes.size(), page_);
        // With 4096-byte pages and 300 bytes the copy starts at offset 3796 and ends at 4095, so
        // reading one more byte faults. Lengths that are not a multiple of four put the start at
        // an unaligned address, and an empty list starts on the inaccessible page itself. Each
        // call reuses the same page, so the list from the previous call is overwritten.
        uint8_t* at = block_ + page_ - n;
        std::memcpy(at, bytes.data(), n);
        return {at, n};
    }

private:
    size_t page_ = 0;
    uint8_t* block_ = nullptr;
};

// Runs 600 altered copies of the scene through both the reader and the pass. A read past the end
// crashes the test instead of going unnoticed, and the two must agree on which lists can be drawn.
TEST_F(ShapePass, MutatedListsNeverReadPastTheBinary)
{
    GuardedBytes guarded;
    ASSERT_TRUE(guarded.ready());
    const std::vector<uint8_t> seed = sceneList();
    // A fixed seed makes a failing round repeatable. The standard leaves the algorithm of
    // uniform_int_distribution open, so the same rounds are to be expected only with the same
    // standard library.
    std::mt19937 random(4711);
    int drawn = 0, refused = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<uint8_t> bytes = seed;
        switch (round % 4) {
        case 0: // cut short
            // Both ends of the range are possible: 0 leaves an empty list and the full size leaves
            // the scene intact.
            bytes.resize(std::uniform_int_distribution<size_t>(0, bytes.size())(random));
            break;
        case 1: // random bytes changed
            for (int i = 0; i < 4; ++i)
                bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random)] = uint8_t(random());
            break;
        case 2: { // a count or opcode word replaced at a command boundary
            // Picks a whole word, so the position is a multiple of four. It may hit a command
            // header, a count, a coordinate or key data.
            const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() / 4 - 1)(random) * 4;
            const uint32_t values[] = {0u, 1u, 2u, 3u, 0x7FFFFFFFu, 0xFFFFFFFFu, uint32_t(random())};
            const uint32_t w = values[std::uniform_int_distribution<size_t>(0, 6)(random)];
            std::memcpy(&bytes[at], &w, 4);
            break;
        }
        default: // opcodes of gradient fills pointing further
            // Looks at each word whose first byte is 5, which includes data words that merely
            // start with that byte. The scene defines two gradients, so a fill given number 2 or 3
            // must be refused.
            for (size_t i = 0; i + 16 <= bytes.size(); i += 4)
                if (bytes[i] == 5 && random() % 2)
                    bytes[i + 1] = uint8_t(random() % 4);
            // Removing any of 1 to 8 bytes damages the end command and makes the list invalid;
            // only a cut of 0 leaves it complete.
            bytes.resize(bytes.size() - std::uniform_int_distribution<size_t>(0, 8)(random));
            break;
        }
        const shape_list list = guarded.place(bytes);
        const uint32_t status = check_shape_list(list);
        // record() takes its list from a vector, so it is given an empty one and the pointer is
        // set by hand. That makes the pass read the guarded copy and not the unguarded `bytes`.
        shape_record r = record(true, {}, {0, 0, 0, 1}, 4);
        r.shapes = list.data;
        r.shape_bytes = list.bytes;
        texture_view* view = run(r);
        // Checked in both directions: a list the reader refuses must give no view, and a list it
        // accepts must give one.
        EXPECT_EQ(view != nullptr, status == shape_list_ok) << "round " << round << " status " << status;
        (view ? drawn : refused) += 1;
        if (view) {
            // Released at once so that hundreds of textures do not pile up. run() has already
            // registered the view with the fixture as the last entry of `views`, so it must be
            // removed there too, or it would be released a second time.
            texture_pool_release(*render->textures, view);
            views.pop_back();
        }
    }
    // Both outcomes must occur often. If nearly all rounds went one way, the comparison above
    // would prove little.
    EXPECT_GT(drawn, 50);
    EXPECT_GT(refused, 50);
}


// ---------------------------------------------------------------------------
// Shape nodes and shape-list blend masks read from linked binaries and
// rendered through a handle of the engine library.

constexpr unsigned nodeLog2 = 5;
constexpr int nodeSize = 1 << nodeLog2;

// Encodes inline constants as they are appended to a node record, four bytes per value with the
// low byte first.
std::vector<uint8_t> floatWords(std::initializer_list<float> values)
{
    std::vector<uint8_t> out;
    for (float f : values) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    }
    return out;
}

// The two vectors must be different: growing `to` may move its storage and invalidate the range
// being copied.
void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Overwrites four existing bytes and never grows the vector, so the field must already have its
// place in the record.
void patchWord(std::vector<uint8_t>& bytes, size_t at, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(w >> (8 * i));
}

uint32_t readWord(const std::vector<uint8_t>& bytes, size_t at)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// A node's field that names the shape list: patched with the list's offset
// in the binary (the constant data block) once the layout is known.
struct ListField {
    // Index into the graph's node list.
    size_t node;
    // Byte offset of the field from the start of that node's record, not from the start of the
    // binary.
    size_t at;
};

// The graph is taken by value, so neither the list nor the patched fields reach the caller's copy.
// `extra` moves the reference that many bytes into the constant data.
std::vector<uint8_t> buildWithList(Tev::Test::BinaryBuilder graph, const std::vector<uint8_t>& list,
                                   const std::vector<ListField>& fields, uint32_t extra = 0)
{
    graph.constantData = list;
    // The offset is known only after a build, so the graph is built once to find it and again with
    // the fields filled in. This works because patching changes values and not sizes; the check
    // after the second build confirms that the block has not moved.
    const uint32_t offset = constantDataOffset(graph.build()) + extra;
    for (const ListField& f : fields)
        patchWord(graph.nodes[f.node].record, f.at, offset);
    std::vector<uint8_t> bytes = graph.build();
    EXPECT_EQ(constantDataOffset(bytes) + extra, offset);
    return bytes;
}

// Runs complete binaries through the library's own entry points. Handles and binaries are
// collected during the test and kept until it ends.
class ShapeNodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tev::Test::openDeviceContext(context));
    }
    void TearDown() override
    {
        // Handles are released before the context they were created on. The binaries are members,
        // so they are destroyed after TearDown and outlive every handle.
        for (engine_handle* h : handles)
            EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
        EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
    }
    static Tev::Test::EngineLibrary& lib() { return Tev::Test::EngineLibrary::instance(); }

    // Renders every output of the binary; an output that was not computed
    // comes back empty.
    std::vector<std::vector<float>> render(const std::vector<uint8_t>& binary, uint32_t outputCount)
    {
        // The handle is given a pointer into this copy, so it must stay alive after render()
        // returns. Holding it through unique_ptr also keeps its address when the vector grows.
        binaries.push_back(std::make_unique<Tev::Test::AlignedBytes>(binary));
        engine_handle* h = nullptr;
        EXPECT_EQ(lib().sorbexHandleInit(&h, context, binaries.back()->data(), binaries.back()->size(), nullptr),
                  0u);
        std::vector<std::vector<float>> images(outputCount);
        if (!h)
            return images;
        handles.push_back(h);
        int job = 0;
        // The order matters: the outputs are queued first, then the job is started, and only then
        // can the textures be asked for.
        EXPECT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, &job), 0u);
        EXPECT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        for (uint32_t i = 0; i < outputCount; ++i) {
            uint32_t name = 0;
            // A failed call or a texture name of 0 both count as not computed. The image stays
            // empty, and the tests check that with empty().
            if (lib().sorbexHandleGetOutputs(h, 0, i, 1, &name) != 0 || !name)
                continue;
            // Room for 4 x 32 x 32 = 4096 floats. glGetTexImage writes the whole level without
            // knowing the size of the buffer, so each output must be nodeSize on both sides.
            images[i].resize(size_t(4) * nodeSize * nodeSize);
            GLuint texture = name;
            glBindTexture(GL_TEXTURE_2D, texture);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, images[i].data());
            glBindTexture(GL_TEXTURE_2D, 0);
            // The texture name was handed over to the caller, so it is deleted here once its
            // pixels are copied.
            glDeleteTextures(1, &texture);
        }
        return images;
    }

    engine_context* context = nullptr;
    std::vector<engine_handle*> handles;
    std::vector<std::unique_ptr<Tev::Test::AlignedBytes>> binaries;
};

constexpr float nodePx = 1.0f / float(nodeSize);

// A rectangle over columns 8 to 23 and rows 4 to 11, and the triangle below
// the diagonal from (0, 1) to (1, 0) limited to rows 16 and up by nothing but
// its own edges; a fill command in between.
std::vector<uint8_t> maskList()
{
    // As a mask the list counts only through the area it covers. The dark fill colour is there to
    // show that: if the colour reached the mask, the blend would come out far from the reference.
    return ShapeListWriter()
        .solid(10, 20, 30)
        .rectangle(8 * nodePx, 4 * nodePx, 24 * nodePx, 12 * nodePx)
        .triangles({{0, 16 * nodePx}, {16 * nodePx, 16 * nodePx}, {0, 1}})
        .end()
        .bytes;
}

// 1 inside the mask list's shapes, 0 outside, -1 on a triangle edge.
int maskCoverage(int x, int y)
{
    if (inRect(x, y, 8, 4, 24, 12))
        return 1;
    if (y < 16)
        return 0;
    // The triangle (0, 16), (16, 16), (0, 32) in pixels: x + y / 1 < 32 with
    // the hypotenuse x = 16 - (y - 16).
    const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
    // Signed distance along x from the slanted edge. Pixel (5, 20) gives 5.5 + 4.5 - 16 = -6 and
    // is inside; (12, 24) gives 12.5 + 8.5 - 16 = 5 and is outside.
    const float d = cx + (cy - 16.0f) - 16.0f;
    // Pixels with x + y = 31 have their centre exactly on the slanted edge, such as (10, 21) with
    // 10.5 + 5.5 - 16 = 0. Row 16 is left out as a whole because the top edge runs along it.
    if (std::fabs(d) < 1e-3f || y == 16)
        return -1;
    return d < 0 ? 1 : 0;
}

// Adds a node of constant colour and returns its index, which other nodes use as input and
// dependency. The callers pass four values for a colour node and one for a grey node. The index
// stays valid as long as nodes are only appended.
uint32_t colourNode(Tev::Test::BinaryBuilder& graph, bool colour, std::initializer_list<float> value)
{
    std::vector<uint8_t> record = Tev::Test::nodeRecord(colour ? 13 : 12, nodeLog2, nodeLog2, 0x19, 0x00);
    append(record, floatWords(value));
    graph.nodes.push_back({record, {}, false});
    return uint32_t(graph.nodes.size() - 1);
}

TEST_F(ShapeNodes, ShapeNodeFromTheBinaryMatchesTheReference)
{
    Tev::Test::BinaryBuilder graph;
    // Kind 11, float components, inline background colour; word 4 the list.
    std::vector<uint8_t> node = Tev::Test::nodeRecord(11, nodeLog2, nodeLog2, 0x18, 0x20, {0});
    append(node, floatWords({0.1f, 0.2f, 0.3f, 0.4f}));
    graph.nodes.push_back({node, {}, false});
    // Kind 10 over the colour node as its background input.
    const uint32_t under = colourNode(graph, false, {0.75f});
    // `under` is named twice: in the record, as the input the node reads, and in the dependency
    // list next to it. This node gets index 2, because the colour node has taken index 1.
    graph.nodes.push_back({Tev::Test::nodeRecord(10, nodeLog2, nodeLog2, 0x18, 0x60, {0, under}), {under}, false});
    graph.outputs.push_back({1, 64, 1, false, 5, 0});
    graph.outputs.push_back({2, 64, 1, false, 5, 2});
    const std::vector<uint8_t> list = ShapeListWriter()
                                          .gradient({redKey, blueKey})
                                          .useGradient(0, 0, 1.0f, 0.0f, 0.0f)
                                          .rectangle(0, 0, 1, 0.5f)
                                          .solid(255, 128, 0)
                                          .rectangle(0.25f, 0.5f, 0.75f, 0.75f)
                                          .end()
                                          .bytes;
    // Both shape nodes point to the same list. The field is at byte 4 of each record, and the 0
    // passed to nodeRecord above reserves its place.
    const std::vector<std::vector<float>> images = render(buildWithList(graph, list, {{0, 4}, {2, 4}}), 2);
    ASSERT_FALSE(images[0].empty());
    ASSERT_FALSE(images[1].empty());
    for (int y = 0; y < nodeSize; ++y)
        for (int x = 0; x < nodeSize; ++x) {
            Pixel colour = {0.1f, 0.2f, 0.3f, 0.4f};
            float grey = 0.75f, tolerance = 1e-6f;
            if (y < nodeSize / 2) {
                // The fill has t = u, so the colour depends on the column alone: column 0 of 32
                // gives t = 0.0156.
                linearColour(redKey.rgba, blueKey.rgba, (float(x) + 0.5f) * nodePx, colour.data());
                grey = colour[0];
                tolerance = 2.5f / 255.0f;
            } else if (inRect(x, y, 8, 16, 24, 24)) {
                colour = solidColour(orange);
                grey = colour[0];
            }
            const size_t p = (size_t(y) * nodeSize + size_t(x)) * 4;
            for (size_t c = 0; c < 4; ++c)
                ASSERT_NEAR(images[0][p + c], colour[c], tolerance) << "pixel " << x << ", " << y;
            // Only the first channel is compared, since that is the one a grey texture holds.
            ASSERT_NEAR(images[1][p], grey, tolerance) << "grey pixel " << x << ", " << y;
        }
}

TEST_F(ShapeNodes, ListsOutsideTheBinaryOrDamagedYieldNoOutput)
{
    Tev::Test::BinaryBuilder graph;
    // 0: the list's offset past the binary's end; 1: a value slot holding a
    // pointer that is not inside the binary; 2: a list missing its end at
    // the binary's last bytes; 3: a good list, so the handle renders at all.
    graph.nodes.push_back({Tev::Test::nodeRecord(11, nodeLog2, nodeLog2, 0x18, 0x00, {0x7FFFFFF0u}), {}, false});
    graph.nodes.push_back({Tev::Test::nodeRecord(11, nodeLog2, nodeLog2, 0x18, 0x10, {16}), {}, false});
    graph.nodes.push_back({Tev::Test::nodeRecord(11, nodeLog2, nodeLog2, 0x18, 0x00, {0}), {}, false});
    graph.nodes.push_back({Tev::Test::nodeRecord(11, nodeLog2, nodeLog2, 0x18, 0x00, {0}), {}, false});
    graph.initialValues = {0x12345670u, 0x7F};
    for (uint32_t i = 0; i < 4; ++i)
        graph.outputs.push_back({i + 1, 64, 1, false, 5, i});
    const std::vector<uint8_t> good = ShapeListWriter().solid(255, 255, 255).rectangle(0, 0, 1, 1).end().bytes;
    // Only node 3 receives the offset of the good list; nodes 0 to 2 keep the values given above.
    std::vector<uint8_t> bytes = buildWithList(graph, good, {{3, 4}});
    // The damaged list: a strip whose vertices would run past the binary's
    // last byte.
    const std::vector<uint8_t> cut = ShapeListWriter().solid(1, 1, 1).header(1, 0, 0, 0).word(3).bytes;
    // The size before the append is the offset at which the damaged list will start. Adding bytes
    // at the end leaves all existing offsets in the binary unchanged.
    const size_t at = bytes.size();
    append(bytes, cut);
    {
        // The record of node 2 lies before the appended bytes: patch it in place.
        const size_t nodesAt = 4 + 12 * graph.outputs.size();
        const uint32_t record2 = readWord(bytes, nodesAt + 4 + 4 * 2);
        // Table entries count from the start of the binary, and the list field lies 4 bytes into
        // the record, as in the other shape nodes.
        patchWord(bytes, record2 + 4, uint32_t(at));
    }
    const std::vector<std::vector<float>> images = render(bytes, 4);
    EXPECT_TRUE(images[0].empty()) << "offset past the binary";
    EXPECT_TRUE(images[1].empty()) << "pointer outside the binary";
    EXPECT_TRUE(images[2].empty()) << "list running off the end";
    ASSERT_FALSE(images[3].empty());
    EXPECT_EQ(images[3][0], 1.0f);
}

TEST_F(ShapeNodes, BlendWithAShapeListMaskMatchesTheReference)
{
    Tev::Test::BinaryBuilder graph;
    const uint32_t fg = colourNode(graph, true, {1.0f, 0.0f, 0.0f, 1.0f});
    const uint32_t bg = colourNode(graph, true, {0.0f, 0.0f, 1.0f, 0.5f});
    const uint32_t maskValue = colourNode(graph, false, {0.5f});
    // Normal mode, float components, opacity inline, mask mode 2 with the
    // list given as an offset; the second blend also has a mask input.
    std::vector<uint8_t> plain = Tev::Test::nodeRecord(3, nodeLog2, nodeLog2, 0x0C, 0x4A, {0, fg, bg});
    append(plain, floatWords({1.0f}));
    // The field's position is noted before the record grows by the four bytes that will hold the
    // offset. Without that space patchWord would write past the end of the record.
    const size_t plainList = plain.size();
    plain.resize(plain.size() + 4);
    graph.nodes.push_back({plain, {bg, fg}, false});
    std::vector<uint8_t> masked = Tev::Test::nodeRecord(3, nodeLog2, nodeLog2, 0x0C, 0x5A, {0, fg, bg, maskValue});
    append(masked, floatWords({1.0f}));
    const size_t maskedList = masked.size();
    masked.resize(masked.size() + 4);
    graph.nodes.push_back({masked, {bg, fg, maskValue}, false});
    graph.outputs.push_back({1, 64, 1, false, 5, 3});
    graph.outputs.push_back({2, 64, 1, false, 5, 4});

    // The three colour nodes have indices 0 to 2, so the blends are nodes 3 and 4. Each has its
    // own field position, because the record with the mask input is one word longer.
    const std::vector<std::vector<float>> images =
        render(buildWithList(graph, maskList(), {{3, plainList}, {4, maskedList}}), 2);
    ASSERT_FALSE(images[0].empty());
    ASSERT_FALSE(images[1].empty());
    int inside = 0;
    for (int y = 0; y < nodeSize; ++y)
        for (int x = 0; x < nodeSize; ++x) {
            const int coverage = maskCoverage(x, y);
            if (coverage < 0)
                continue;
            // Edge pixels must be skipped before this sum, as their -1 would lower the count.
            inside += coverage;
            const size_t p = (size_t(y) * nodeSize + size_t(x)) * 4;
            for (int image = 0; image < 2; ++image) {
                // Mode 0 lays the foreground over the background by the mask;
                // the background's alpha is kept (alpha mode 0).
                const float m = float(coverage) * (image == 1 ? 0.5f : 1.0f);
                // Red over blue by the mask: full coverage gives (1, 0, 0, 0.5), no coverage gives
                // the background (0, 0, 1, 0.5), and the second blend with its 0.5 mask input
                // gives (0.5, 0, 0.5, 0.5) inside the shapes.
                const Pixel expected = {m, 0.0f, 1.0f - m, 0.5f};
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_NEAR(images[size_t(image)][p + c], expected[c], 1e-3f)
                        << "blend " << image << " pixel " << x << ", " << y << " channel " << c;
            }
        }
    // The rectangle gives 16 x 8 = 128 pixels and the triangle 14 + 13 + ... + 1 = 105, so 233 are
    // expected. The check makes sure that both shapes were compared, and not just the background.
    EXPECT_GT(inside, 200);
}

} // namespace
