// The pattern generator: the tree walk (quadrants, choices, repetitions,
// random states, level opacities, tiling copies), its bounds on damaged
// trees, and the pass on a real OpenGL context against a CPU reference of
// the shapes.
#include "../../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"
#include "DeviceContext.h"
#include "EngineFixture.h"
#include "EngineLibrary.h"
#include "GlPixels.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"
#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"
#include "support/Control.h"
#include "engine/gl/texture_pool.h"
#include "engine/binary/node_decoder.h"
#include "engine/threads/parallel_section.h"
#include "engine/passes/pattern_pass.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace Tev::Test {

// Builds the constant block that a pattern tree lives in. Nodes refer to one another by byte
// offset from the start of the block, and the writing methods return the offset of what they
// wrote, so children are written before their parents.
class PatternTreeWriter {
public:
    // Offset 0 means "none", so the block starts with padding.
    std::vector<uint8_t> data = std::vector<uint8_t>(16, 0);

    // Sixteen parameter floats; returns their offset.
    uint32_t params(const std::vector<float>& values)
    {
        // Takes 64 bytes whatever the list holds: missing values become zero and values past the
        // sixteenth are dropped. The tests use slots 0 to 2 as tint, 3 as opacity, 6 and 7 as
        // offset, 8 and 9 as size, 10 as rotation in turns and 11 as the shape parameter.
        align();
        const uint32_t at = uint32_t(data.size());
        for (unsigned i = 0; i < 16; ++i)
            f32(i < values.size() ? values[i] : 0.0f);
        return at;
    }

    // A tree node: first byte (type << 5 | bits), element flags, count byte,
    // w and the child words.
    uint32_t node(uint8_t byte0, uint8_t flags, uint8_t c, uint32_t w, const std::vector<uint32_t>& children)
    {
        // A node is eight bytes and then four per child: type and bits at 0, flags at 2, count at
        // 3, w at 4 and the first child word at 8. Tests that damage trees rely on these
        // positions.
        align();
        const uint32_t at = uint32_t(data.size());
        data.push_back(byte0);
        data.push_back(0);
        data.push_back(flags);
        data.push_back(c);
        u32(w);
        for (uint32_t child : children)
            u32(child);
        return at;
    }

    // An element: kind 1 shape or 2 image; source 0 defaults, 1 constant
    // rows at `w`, 2 a function at `w`. One child word with flag bit 3.
    uint32_t element(unsigned kind, unsigned shape, unsigned source, uint32_t w, const std::vector<uint32_t>& children,
                     uint8_t extraFlags = 0)
    {
        std::vector<uint32_t> words = children;
        // Taken before the padding below, since an element without children also ends up with
        // words to write. One child word means the same subtree in all four quadrants; four zero
        // words mean no children at all.
        const bool single = words.size() == 1;
        if (words.empty())
            words = {0, 0, 0, 0};
        // The low bits hold the kind and the single-child bit. The upper nibble is left to the
        // caller: for a shape 0x10 selects variant 1, for an image the nibble is its mode.
        const uint8_t flags = uint8_t(kind | (single ? 0x08 : 0) | extraFlags);
        return node(uint8_t((sorbex::pattern_element << 5) | (source << 2)), flags, uint8_t(shape), w, words);
    }

    // Overwrites four bytes in place and never grows the block, so offsets handed out earlier stay
    // valid. The caller keeps at + 4 within the data. This is how a cycle can be made after its
    // nodes are written.
    void patch(uint32_t at, uint32_t value) { std::memcpy(data.data() + at, &value, 4); }

private:
    void align()
    {
        // Offsets handed out are multiples of four, padded with zero bytes where needed.
        while (data.size() % 4)
            data.push_back(0);
    }
    void u32(uint32_t v)
    {
        // Lowest byte first, so the block has the same bytes on any host.
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(v >> (8 * i)));
    }
    void f32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
};

// Keeps the random state and depth of the walk beside the instance, because these belong to the
// walk and are not part of what gets drawn.
struct EmittedElement {
    unsigned batch;
    sorbex::pattern_instance instance;
    uint32_t random;
    unsigned depth;
};

// A sink that records every emitted instance.
struct RecordingSink {
    std::vector<EmittedElement> emitted;

    // The returned sink points back at this recorder, so the recorder has to stay where it is
    // until the walk ends.
    sorbex::pattern_sink sink()
    {
        sorbex::pattern_sink s;
        // A lambda without captures converts to the plain function pointer the sink takes; the
        // recorder travels through the context pointer. The instance is stored by value, so it can
        // be looked at after the walk has gone on.
        s.emit = [](void* context, const sorbex::pattern_walk_state& state, unsigned batch,
                    const sorbex::pattern_instance& instance) {
            static_cast<RecordingSink*>(context)->emitted.push_back({batch, instance, state.random, state.depth});
        };
        s.context = this;
        return s;
    }
};

} // namespace Tev::Test

using namespace sorbex;
using namespace Tev::Test;

namespace {

// The generator pairs of child random states, by depth modulo 16, and the
// repetition step, as the engine's tables list them.
const uint32_t childPairs[16][2] = {
    {0x63DC7A18u, 52571}, {0x4019CF16u, 52627}, {0x6454A406u, 52673}, {0x7F13AC69u, 52711},
    {0x5CA1EBE2u, 52747}, {0x7527BAB1u, 52807}, {0x6AC690C5u, 52859}, {0x5CDCFAA7u, 52249},
    {0x7549D83Bu, 52289}, {0x613B9CA8u, 52321}, {0x7A3FFD4Bu, 52379}, {0x56470DA9u, 52453},
    {0x6A364C22u, 52511}, {0x5A76F899u, 52543}, {0x7C3448BEu, 52189}, {0x62AFDC7Au, 51929},
};

// Works modulo 2^32, as unsigned arithmetic does. The caller passes the depth of the child and not
// of its parent, and feeds the result back in for the next quadrant.
uint32_t nextChild(uint32_t s, unsigned depth)
{
    return s * childPairs[depth % 16][0] + childPairs[depth % 16][1];
}

// The step between two walks of a repetition. It uses one fixed pair at any depth, unlike the step
// for children.
uint32_t nextRepeat(uint32_t s)
{
    return s * 1501704889u + 14533u;
}

// The tree only borrows the writer's bytes. Writing more nodes may move the vector, so the tree is
// made after the last node, and the writer must outlive it.
pattern_tree treeOf(const PatternTreeWriter& w)
{
    pattern_tree t;
    t.base = w.data.data();
    t.size = uint32_t(w.data.size());
    return t;
}

TEST(PatternLevels, RootOpacityForLevelFactors)
{
    // The weights form a geometric series: for d levels below the root and factor f, the root gets
    // v (1 - f) / (1 - f^(d+1)). With v = 0.9, f = 0.5 and d = 1 that is 0.45 / 0.75 = 0.6. At f =
    // 1 the formula would divide zero by zero, so the intensity is shared equally.
    EXPECT_FLOAT_EQ(pattern_root_opacity(3, 1.0f, 0.8f), 0.2f);           // every level v / 4
    EXPECT_FLOAT_EQ(pattern_root_opacity(1, 0.5f, 0.9f), 0.9f * 2 / 3);   // 2v/3, then v/3
    EXPECT_FLOAT_EQ(pattern_root_opacity(1, 0.5f, 0.9f) * 0.5f, 0.3f);
    EXPECT_FLOAT_EQ(pattern_root_opacity(4, 0.0f, 0.7f), 0.7f);           // f = 0: the root takes all
    // Whatever the factor, the levels' weights add up to the intensity.
    for (float f : {0.25f, 0.5f, 0.75f, 2.0f, -0.5f}) {
        for (unsigned d : {0u, 1u, 2u, 5u}) {
            const float w0 = pattern_root_opacity(d, f, 1.0f);
            double sum = 0, weight = w0;
            // Each level weighs f times the one above it, so the sum runs over depth + 1 terms:
            // depth 2 at f = 0.5 adds 4/7, 2/7 and 1/7.
            for (unsigned level = 0; level <= d; ++level, weight *= f)
                sum += weight;
            EXPECT_NEAR(sum, 1.0, 1e-5) << "f " << f << " depth " << d;
        }
    }
    // A factor whose levels cancel gives no weight rather than infinity.
    EXPECT_EQ(pattern_root_opacity(1, -1.0f, 1.0f), 0.0f);
    EXPECT_EQ(pattern_split_depth(3), 0u);
    EXPECT_EQ(pattern_split_depth(7), 2u);
}

TEST(PatternWalk, QuadrantChildrenTakePositionScaleOpacityAndRandomState)
{
    PatternTreeWriter w;
    const uint32_t leaf = w.element(1, 2, 0, 0, {});
    // Five instances come out of two nodes: the root and then the leaf once per quadrant.
    const uint32_t root = w.element(1, 3, 0, 0, {leaf}); // one child for all four quadrants
    pattern_tree tree = treeOf(w);
    // The walk multiplies opacity by this factor on the way down, so the start value 0.5 becomes
    // 0.25 for the children.
    tree.level_factor = 0.5f;
    pattern_walk_state start;
    start.random = 1234;
    start.opacity = 0.5f;
    RecordingSink sink;
    pattern_walk_tree(tree, root, start, sink.sink());
    ASSERT_EQ(sink.emitted.size(), 5u);

    const EmittedElement& r = sink.emitted[0];
    EXPECT_EQ(r.batch, pattern_shape_batch(3, 0));
    // The instance slots are tint in 0 to 2, opacity in 3, the extent of the bounding box in 4 and
    // 5, centre in 6 and 7, size in 8 and 9, rotation in 10 and the shape parameter in 11. An
    // element with default parameters covers the whole unit square.
    const float rootExpected[12] = {1, 1, 1, 0.5f, 1, 1, 0.5f, 0.5f, 1, 1, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(r.instance.v[i], rootExpected[i]) << "slot " << i;

    // Quadrants advance along x first, then along y. The child words of an element follow the same
    // order.
    const float centres[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    uint32_t random = 1234;
    for (int q = 0; q < 4; ++q) {
        const EmittedElement& c = sink.emitted[size_t(q) + 1];
        // The state runs on from one quadrant to the next, always with the pair for depth 1. Four
        // equal leaves thus get four different states.
        random = nextChild(random, 1);
        EXPECT_EQ(c.batch, pattern_shape_batch(2, 0));
        EXPECT_FLOAT_EQ(c.instance.v[6], centres[q][0]) << q;
        EXPECT_FLOAT_EQ(c.instance.v[7], centres[q][1]) << q;
        EXPECT_FLOAT_EQ(c.instance.v[8], 0.5f);
        EXPECT_FLOAT_EQ(c.instance.v[4], 0.5f);
        EXPECT_FLOAT_EQ(c.instance.v[3], 0.25f);
        EXPECT_EQ(c.random, random) << q;
        EXPECT_EQ(c.depth, 1u);
    }
}

TEST(PatternWalk, ElementsWithoutSizeOrOpacityAreNotDrawnButTheirChildrenAre)
{
    for (int which = 0; which < 2; ++which) {
        PatternTreeWriter w;
        // Full size, full opacity and white, with one value knocked out below so that the two
        // reasons for not drawing are tried apart.
        std::vector<float> p = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
        if (which == 0)
            p[8] = 0.0f; // no width
        else
            p[3] = 0.0f; // no opacity
        const uint32_t rows = w.params(p);
        const uint32_t leaf = w.element(1, 0, 0, 0, {});
        // A zero child word leaves its quadrant empty. The leaf sits in the first and third,
        // centred at (0.25, 0.25) and (0.25, 0.75).
        const uint32_t root = w.element(1, 0, 1, rows, {leaf, 0, leaf, 0});
        RecordingSink sink;
        pattern_walk_tree(treeOf(w), root, pattern_walk_state(), sink.sink());
        ASSERT_EQ(sink.emitted.size(), 2u) << "case " << which;
        EXPECT_EQ(sink.emitted[0].depth, 1u);
        EXPECT_FLOAT_EQ(sink.emitted[0].instance.v[7], 0.25f);
        EXPECT_FLOAT_EQ(sink.emitted[1].instance.v[7], 0.75f);
        EXPECT_FLOAT_EQ(sink.emitted[1].instance.v[6], 0.25f);
    }
}

TEST(PatternWalk, ExtentFollowsSizeAndRotation)
{
    struct Case {
        float sx, sy, turns;
    };
    // Besides plain angles, the list has a negative one and one of more than three turns, so the
    // extent must not depend on the angle being within a single turn.
    for (const Case& c : {Case{0.4f, 0.2f, 0.0f}, Case{0.4f, 0.2f, 0.125f}, Case{0.4f, 0.2f, 0.25f},
                          Case{0.3f, 0.1f, -0.6f}, Case{0.5f, 0.5f, 3.3f}}) {
        PatternTreeWriter w;
        const uint32_t rows = w.params({1, 1, 1, 1, 0, 0, 0, 0, c.sx, c.sy, c.turns, 0, 0, 0, 0, 0});
        const uint32_t root = w.element(1, 5, 1, rows, {});
        pattern_walk_state half;
        // Starts the walk at half scale, so sizes and extents come out halved.
        half.scale = 0.5f;
        RecordingSink sink;
        pattern_walk_tree(treeOf(w), root, half, sink.sink());
        ASSERT_EQ(sink.emitted.size(), 1u);
        const double a = 2 * M_PI * c.turns;
        // The width of the box around a rotated rectangle is |cos| sx + |sin| sy. At a quarter
        // turn the 0.4 by 0.2 element has a box 0.2 wide and 0.4 high, halved here to 0.1 and 0.2.
        const double ex = std::fabs(std::cos(a)) * c.sx + std::fabs(std::sin(a)) * c.sy;
        const double ey = std::fabs(std::sin(a)) * c.sx + std::fabs(std::cos(a)) * c.sy;
        EXPECT_NEAR(sink.emitted[0].instance.v[4], 0.5 * ex, 2e-4) << c.turns;
        EXPECT_NEAR(sink.emitted[0].instance.v[5], 0.5 * ey, 2e-4) << c.turns;
        // The size slots keep the element's own size, not that of the box, and the rotation is
        // passed on in turns without being wrapped: 3.3 stays 3.3.
        EXPECT_FLOAT_EQ(sink.emitted[0].instance.v[8], 0.5f * c.sx);
        EXPECT_FLOAT_EQ(sink.emitted[0].instance.v[10], c.turns);
    }
}

TEST(PatternWalk, RepetitionWalksItsChildWithAdvancingStates)
{
    PatternTreeWriter w;
    const uint32_t leaf = w.element(1, 1, 0, 0, {});
    const uint32_t once = w.element(1, 4, 0, 0, {});
    // The count byte 3 repeats the first child word; the node at w is walked once before that. The
    // second child word is the place for a count function and is zero here.
    const uint32_t repetition = w.node(uint8_t(pattern_repetition << 5), 0, 3, once, {leaf, 0});
    pattern_walk_state start;
    start.random = 0xC0FFEEu;
    RecordingSink sink;
    pattern_walk_tree(treeOf(w), repetition, start, sink.sink());
    ASSERT_EQ(sink.emitted.size(), 4u);
    EXPECT_EQ(sink.emitted[0].batch, pattern_shape_batch(4, 0)) << "the child at w comes first";
    EXPECT_EQ(sink.emitted[0].random, 0xC0FFEEu);
    uint32_t s = 0xC0FFEEu;
    for (int i = 1; i <= 3; ++i) {
        // The state advances before each repeated walk, so the first repetition already differs
        // from the child at w, which keeps the incoming state.
        s = nextRepeat(s);
        EXPECT_EQ(sink.emitted[size_t(i)].batch, pattern_shape_batch(1, 0));
        EXPECT_EQ(sink.emitted[size_t(i)].random, s) << "walk " << i;
    }
}

// A seed node sets the random state of its subtree: its seed alone, or
// added to the state the walk brings; the scan sees through it.
TEST(PatternWalk, SeedNodesSetTheStateOfTheirSubtree)
{
    struct Case {
        bool relative;
        uint32_t seed;
        uint32_t expected;
    };
    // The last case adds 0xFFFFFFFF, which in 32-bit arithmetic is the same as subtracting one, so
    // the sum has to wrap and not saturate.
    for (const Case& c : {Case{false, 42, 42}, Case{true, 42, 0xC0FFEEu + 42}, Case{true, 0xFFFFFFFFu, 0xC0FFEEu - 1}}) {
        SCOPED_TRACE(testing::Message() << "relative " << c.relative << " seed " << c.seed);
        PatternTreeWriter w;
        const uint32_t child = w.element(1, 2, 0, 0, {});
        const uint32_t leaf = w.element(1, 1, 0, 0, {child});
        // The subtree hangs on w and the child word carries the seed itself.
        const uint32_t seeded =
            w.node(uint8_t(pattern_seed << 5), c.relative ? pattern_seed_relative : 0, 0, leaf, {c.seed});
        const pattern_tree tree = treeOf(w);
        // The leaf and its children are two element levels, so depth 1 shows that the seed node
        // does not count as a level of its own.
        EXPECT_EQ(pattern_scan(tree, seeded).depth, 1u);
        pattern_walk_state start;
        start.random = 0xC0FFEEu;
        RecordingSink sink;
        pattern_walk_tree(tree, seeded, start, sink.sink());
        ASSERT_EQ(sink.emitted.size(), 5u);
        EXPECT_EQ(sink.emitted[0].random, c.expected);
        EXPECT_EQ(sink.emitted[1].random, nextChild(c.expected, 1)) << "children follow from the seeded state";
    }
}

TEST(PatternWalk, TilingCopiesOverlapTheRange)
{
    struct Case {
        int tiling;
        float x, y, size;
        std::vector<std::pair<float, float>> expected;
    };
    // Tiling 1 repeats along x, 2 along y and 3 along both, with period 1. A copy is emitted when
    // its box reaches into the range: width 0.4 at 0.9 spans 0.7 to 1.1, so the copy at -0.1,
    // spanning -0.3 to 0.1, is needed as well.
    const Case cases[] = {
        {1, 0.9f, 0.5f, 0.4f, {{0.9f, 0.5f}, {-0.1f, 0.5f}}},                  // straddles the right edge
        {0, 0.9f, 0.5f, 0.4f, {{0.9f, 0.5f}}},                                  // no tiling: once
        {1, 0.5f, 0.5f, 0.4f, {{0.5f, 0.5f}}},                                  // inside: once
        {2, 0.9f, 0.05f, 0.2f, {{0.9f, 1.05f}, {0.9f, 0.05f}}},                 // along y only
        {3, 0.95f, 0.95f, 0.2f, {{-0.05f, -0.05f}, {0.95f, -0.05f}, {-0.05f, 0.95f}, {0.95f, 0.95f}}},
        {1, 1.5f, 0.5f, 0.2f, {{0.5f, 0.5f}}},                                  // outside: its shifted copy
        {1, 0.5f, 0.5f, 2.5f, {{-0.5f, 0.5f}, {0.5f, 0.5f}, {1.5f, 0.5f}}},     // wider than a period
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tiling " << c.tiling << " at " << c.x << ", " << c.y);
        PatternTreeWriter w;
        // The offset is added to the centre of the node, which is 0.5 for the root, so 0.5 is
        // taken off to place the element at x, y.
        const uint32_t rows = w.params({1, 1, 1, 1, 0, 0, c.x - 0.5f, c.y - 0.5f, c.size, c.size, 0, 0, 0, 0, 0, 0});
        const uint32_t root = w.element(1, 0, 1, rows, {});
        pattern_tree tree = treeOf(w);
        tree.tiling = c.tiling;
        RecordingSink sink;
        pattern_walk_tree(tree, root, pattern_walk_state(), sink.sink());
        ASSERT_EQ(sink.emitted.size(), c.expected.size());
        // The order of the copies is left open: an expected position has to turn up exactly once,
        // and the equal counts above rule out extra ones.
        for (const auto& position : c.expected) {
            size_t found = 0;
            for (const EmittedElement& e : sink.emitted)
                if (std::fabs(e.instance.v[6] - position.first) < 1e-6 &&
                    std::fabs(e.instance.v[7] - position.second) < 1e-6)
                    ++found;
            EXPECT_EQ(found, 1u) << "copy at " << position.first << ", " << position.second;
        }
    }
}

TEST(PatternWalk, CullKeepsOnlyPositionsInsideTheRange)
{
    PatternTreeWriter w;
    // An offset of 0.7 from the centre puts the element at x = 1.2, beyond the range.
    const uint32_t outside = w.params({1, 1, 1, 1, 0, 0, 0.7f, 0, 0.2f, 0.2f, 0, 0, 0, 0, 0, 0});
    const uint32_t leaf = w.element(1, 0, 0, 0, {});
    // The offset moves the element but not its children, which are placed from the centre of the
    // node. The child therefore stays at 0.25 and survives the cull.
    const uint32_t root = w.element(1, 0, 1, outside, {leaf, 0, 0, 0});
    pattern_tree tree = treeOf(w);
    tree.cull = true;
    RecordingSink sink;
    pattern_walk_tree(tree, root, pattern_walk_state(), sink.sink());
    ASSERT_EQ(sink.emitted.size(), 1u) << "x = 1.2 is culled, the child at 0.25 is not";
    EXPECT_EQ(sink.emitted[0].depth, 1u);
}

TEST(PatternScan, DepthCountsElementLevelsAndMarksBatches)
{
    PatternTreeWriter w;
    // For an image element the count byte names the image, here 1, and the upper flag nibble its
    // mode, here 5.
    const uint32_t image = w.element(2, 1, 0, 0, {}, 0x50); // image 1, mode 5
    const uint32_t leaf = w.element(1, 7, 0, 0, {}, 0x10);  // shape 7, variant 1
    // A repetition adds walks but no level: root is depth 0, middle 1 and the leaf below the
    // repetition 2.
    const uint32_t repetition = w.node(uint8_t(pattern_repetition << 5), 0, 2, 0, {leaf, 0});
    const uint32_t middle = w.element(1, 2, 0, 0, {repetition, repetition, image, 0});
    const uint32_t root = w.element(1, 3, 0, 0, {middle});
    pattern_tree tree = treeOf(w);
    tree.image_count = 2;
    pattern_scan_result scan = pattern_scan(tree, root);
    EXPECT_EQ(scan.depth, 2u);
    // One bit is set per batch that the walk can reach, however many elements fall into it. Images
    // are marked apart, with one word of mode bits for each image.
    EXPECT_EQ(scan.shape_slots, (1u << pattern_shape_batch(3, 0)) | (1u << pattern_shape_batch(2, 0)) |
                                    (1u << pattern_shape_batch(7, 1)));
    EXPECT_EQ(scan.image_modes[1], 1u << 5);
    EXPECT_EQ(scan.image_modes[0], 0u);

    // A cycle is as deep as the walk may go.
    w.patch(root + 8, root);
    tree = treeOf(w);
    EXPECT_EQ(pattern_scan(tree, root).depth, pattern_max_levels - 1);
    // Offset 0 also reports depth 0, so any_element is what tells an absent tree from a tree with
    // a single level.
    EXPECT_EQ(pattern_scan(tree, 0).depth, 0u);
    EXPECT_FALSE(pattern_scan(tree, 0).any_element);
}

// Constant data placed against an inaccessible page, so that any read past
// its end (or before its start) faults.
class GuardedBlock {
public:
    GuardedBlock(const std::vector<uint8_t>& bytes, bool atEnd)
    {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        // Rounds the data up to whole pages and adds one page on either side: 300 bytes with
        // 4096-byte pages take three pages.
        const size_t pages = (bytes.size() + page_ - 1) / page_ + 2;
        length_ = pages * page_;
        void* m = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = static_cast<uint8_t*>(m);
        // Only the two outer pages lose their access rights. The pages between stay writable,
        // since the data is copied in afterwards.
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + length_ - page_, page_, PROT_NONE);
        // Placed at the end, the last byte touches the closed page, so reading one byte too far
        // faults. Placed at the start, a read before the first byte faults. One block can catch
        // only one of the two, so callers alternate. At the end, the start may fall on any
        // address, aligned or not.
        data_ = atEnd ? base_ + length_ - page_ - bytes.size() : base_ + page_;
        std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBlock() { munmap(base_, length_); }
    const uint8_t* data() const { return data_; }

private:
    size_t page_ = 0, length_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

TEST(PatternWalk, DamagedTreesStayInsideTheBlockAndEnd)
{
    PatternTreeWriter w;
    // The tree below uses shapes, an image, a repetition and both sorts of choice, so that damage
    // can hit any of these readers.
    const uint32_t rows = w.params({1, 1, 1, 1, 0, 0, 0.1f, 0, 0.5f, 0.5f, 0.1f, 0.5f, 0, 0, 0, 0});
    const uint32_t image = w.element(2, 0, 1, rows, {}, 0x24);
    const uint32_t leaf = w.element(1, 9, 0, 0, {});
    const uint32_t repetition = w.node(uint8_t(pattern_repetition << 5), 0, 4, image, {leaf, 0});
    const uint32_t indexed = w.node(uint8_t(pattern_indexed_choice << 5), 0, 3, 0, {leaf, repetition, image});
    const uint32_t choice = w.node(uint8_t(pattern_choice << 5), 0, 0, indexed, {repetition, 0});
    const uint32_t middle = w.element(1, 2, 1, rows, {choice, indexed, 0, leaf});
    const uint32_t root = w.element(1, 3, 0, 0, {middle});
    const std::vector<uint8_t> original = w.data;

    // A fixed seed makes the rounds the same on every run, so a round number named in a failure
    // can be replayed.
    std::mt19937 random(2026);
    const uint32_t limit = 20000;
    unsigned walked = 0;
    // An endless walk is what the bound ends; a crowded machine adds nothing.
    Tev::Test::Control control;
    // The round number picks the damage, the side of the guard page, the image count and the
    // tiling by different remainders. These repeat together after 60 rounds, so 600 rounds try
    // each combination ten times.
    for (int round = 0; round < 600; ++round) {
        std::vector<uint8_t> bytes = original;
        uint32_t start = root;
        switch (round % 5) {
        case 0: // any byte
            for (int n = 0; n < 4; ++n)
                bytes[random() % bytes.size()] = uint8_t(random());
            break;
        case 1: { // a child word pointing anywhere: back up the tree, into a node, past the end
            const uint32_t at = 4 * uint32_t(random() % (bytes.size() / 4));
            // These targets make cycles through the root, a self reference, an offset that leaves
            // only two bytes to read, offsets past the end, and one so close to 2^32 that adding
            // the node size to it would overflow.
            const uint32_t targets[] = {root, middle, choice, at, uint32_t(bytes.size() - 2),
                                        uint32_t(bytes.size() + random() % 64), 0xFFFFFFF8u, uint32_t(random())};
            const uint32_t value = targets[random() % 8];
            std::memcpy(bytes.data() + at, &value, 4);
            break;
        }
        case 2: // the block ends early
            // Leaves between 4 bytes and one less than the full block, so the cut often falls in
            // the middle of a node.
            bytes.resize(4 + random() % (bytes.size() - 4));
            break;
        case 3: // counts and types
            // Byte 3 is the count of a node, and its first byte holds type and source. Changing
            // these makes a reader expect more child words than there are, or read one sort of
            // node as another.
            bytes[(random() % 2 ? choice : indexed) + 3] = uint8_t(random());
            bytes[(random() % 2 ? repetition : indexed)] = uint8_t(random());
            break;
        case 4: // a start offset anywhere
            // Reaches up to 31 bytes beyond the end, and need not be a multiple of four.
            start = uint32_t(random() % (bytes.size() + 32));
            break;
        }
        GuardedBlock block(bytes, round % 2 == 0);
        pattern_tree tree;
        tree.base = block.data();
        tree.size = uint32_t(bytes.size());
        tree.image_count = 1 + round % 3;
        tree.tiling = round % 4;
        tree.range_b[1] = 0.5f + float(round % 3);
        // Scan and walk count into the same variable, so the limit holds for both together.
        std::atomic<uint32_t> visits{0};
        tree.visits = &visits;
        tree.visit_limit = limit;
        const pattern_scan_result scan = pattern_scan(tree, start);
        EXPECT_LT(scan.depth, pattern_max_levels);
        RecordingSink sink;
        pattern_walk_tree(tree, start, pattern_walk_state(), sink.sink());
        EXPECT_LE(visits.load(), limit) << "round " << round;
        // A visited node can emit more than one instance when tiling is on, at most
        // pattern_max_copies along each axis.
        EXPECT_LE(sink.emitted.size(), size_t(limit) * pattern_max_copies * pattern_max_copies);
        for (const EmittedElement& e : sink.emitted) {
            EXPECT_LT(e.depth, pattern_max_levels);
            // Batches for shapes come first, then pattern_image_modes of them per image. Undoing
            // this arithmetic gives the image index, which must name an image the tree really has.
            if (e.batch >= pattern_shape_slots) {
                EXPECT_LT((e.batch - pattern_shape_slots) / pattern_image_modes, tree.image_count);
            }
        }
        walked += sink.emitted.empty() ? 0 : 1;
    }
    // Without this the checks above could pass on walks that gave up at once and emitted nothing.
    EXPECT_GT(walked, 100u) << "most damaged trees still draw something";
    control.stop();
    EXPECT_LT(control.answered(), std::chrono::seconds(60)) << control.describe();
}

// Trees whose choices, indexed choices and repetition counts come from
// functions of the binary's code block.
class PatternFunctions : public EngineFixture {
protected:
    // Adds a program that returns one constant and gives back its offset in the code block, the
    // number a tree node stores to name its function.
    uint32_t constantProgram(BinaryBuilder& b, float value)
    {
        ProgramWriter p;
        p.constantFloat({value});
        return b.addProgram(p.bytes());
    }
    uint32_t intProgram(BinaryBuilder& b, int32_t value)
    {
        ProgramWriter p;
        p.constantInt({value});
        return b.addProgram(p.bytes());
    }

    // Walks `root` of the tree written by `w` with the handle's code.
    std::vector<EmittedElement> walk(BinaryBuilder& b, const PatternTreeWriter& w, uint32_t root, uint32_t seed = 0)
    {
        // The tree is walked directly and no pattern node is rendered, so the binary needs just
        // one ordinary node beside the code and the data.
        b.constantData = w.data;
        b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
        engine_handle* h = load(b);
        if (!h)
            return {};
        pattern_tree tree;
        // The tree is read from the loaded binary and not from the writer, so that the offsets of
        // tree and functions belong to the same handle.
        tree.base = h->constant_data;
        tree.size = h->binary.code.constant_data_size;
        tree.code = &h->code;
        pattern_walk_state start;
        // The functions are evaluated in this frame; without code and frame the walk would have
        // nothing to run them with.
        start.frame = &h->render_frame;
        start.random = seed;
        RecordingSink sink;
        pattern_walk_tree(tree, root, start, sink.sink());
        return sink.emitted;
    }
};

TEST_F(PatternFunctions, ChoicesFollowTheirFunctions)
{
    struct Case {
        unsigned type;
        bool integer;
        float value;
        unsigned c;
        unsigned expectedShape;
    };
    // Children: shapes 10, 11, 12 (indexed); choice: first child shape 10, w shape 13.
    const Case cases[] = {
        {pattern_choice, true, 1, 0, 10},         {pattern_choice, true, 0, 0, 13},
        {pattern_indexed_choice, false, 1.4f, 3, 11}, {pattern_indexed_choice, false, 1.6f, 3, 12},
        {pattern_indexed_choice, false, 7.0f, 3, 12}, {pattern_indexed_choice, false, -5.0f, 3, 12},
        {pattern_indexed_choice, false, 0.2f, 3, 10},
    };
    // A choice takes its first child for a true value and w for a false one. An indexed choice
    // rounds to the nearest index, so 1.4 gives 1 and 1.6 gives 2. An index outside the list, even
    // a negative one, takes the last child: 7 and -5 both give shape 12.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        BinaryBuilder b;
        const uint32_t function = c.integer ? intProgram(b, int32_t(c.value)) : constantProgram(b, c.value);
        PatternTreeWriter w;
        const uint32_t a = w.element(1, 10, 0, 0, {});
        const uint32_t bb = w.element(1, 11, 0, 0, {});
        const uint32_t cc = w.element(1, 12, 0, 0, {});
        const uint32_t other = w.element(1, 13, 0, 0, {});
        // The two types store their function in different places: a choice has it in the second
        // child word and its alternative at w, while an indexed choice has the function at w and
        // nothing but options as children.
        const uint32_t root = c.type == pattern_choice
                                  ? w.node(uint8_t(pattern_choice << 5), 0, 0, other, {a, function})
                                  : w.node(uint8_t(pattern_indexed_choice << 5), 0, uint8_t(c.c), function, {a, bb, cc});
        const auto emitted = walk(b, w, root);
        ASSERT_EQ(emitted.size(), 1u);
        EXPECT_EQ(emitted[0].batch, pattern_shape_batch(c.expectedShape, 0));
    }
}

TEST_F(PatternFunctions, SeedFromAFunction)
{
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative);
        BinaryBuilder b;
        const uint32_t function = intProgram(b, 77);
        PatternTreeWriter w;
        const uint32_t leaf = w.element(1, 3, 0, 0, {});
        // Bit 0x10 of the first byte says that the child word is the offset of a function and not
        // the seed itself.
        const uint32_t root = w.node(uint8_t(pattern_seed << 5 | 0x10), relative ? pattern_seed_relative : 0, 0, leaf,
                                     {function});
        const auto emitted = walk(b, w, root, 1000);
        ASSERT_EQ(emitted.size(), 1u);
        // The function returns 77: alone it replaces the incoming 1000, relative it is added to
        // it.
        EXPECT_EQ(emitted[0].random, relative ? 1077u : 77u);
    }
}

TEST_F(PatternFunctions, RepetitionCountFromAFunction)
{
    struct Case {
        float value;
        size_t walks;
    };
    // The value is rounded to the nearest count, so 2.6 walks three times and 2.4 twice. Anything
    // that gives no usable count, such as a negative, infinite or undefined value, walks nothing.
    for (const Case& c : {Case{2.6f, 3}, Case{2.4f, 2}, Case{0.4f, 0}, Case{-3.0f, 0}, Case{NAN, 0}, Case{INFINITY, 0}}) {
        SCOPED_TRACE(c.value);
        BinaryBuilder b;
        const uint32_t function = constantProgram(b, c.value);
        PatternTreeWriter w;
        const uint32_t leaf = w.element(1, 0, 0, 0, {});
        // Bit 0x10 makes the function decide, so the 9 in the count byte must have no effect. With
        // w at 0 there is no extra first walk.
        const uint32_t root = w.node(uint8_t((pattern_repetition << 5) | 0x10), 0, 9, 0, {leaf, function});
        const auto emitted = walk(b, w, root, 77);
        ASSERT_EQ(emitted.size(), c.walks);
        uint32_t s = 77;
        for (const EmittedElement& e : emitted)
            EXPECT_EQ(e.random, s = nextRepeat(s));
    }
}

TEST_F(PatternFunctions, ParameterFunctionsStoreTheirRowsInVariables)
{
    // The function stores the size row (slots 8-11) only: position and
    // opacity keep their defaults, the size is what it stored.
    BinaryBuilder b;
    ProgramWriter p;
    const uint16_t size = p.constantFloat({0.25f, 0.5f, 0.125f, 7.0f});
    // The store begins at variable 8 and takes the four values of the constant, filling slots 8 to
    // 11.
    p.emit(Tev::Bytecode::OpStoreVariable, 7, {size}, {8});
    const uint32_t function = b.addProgram(p.bytes());
    PatternTreeWriter w;
    // Source 2 means that w is the offset of a function. It returns nothing of use to the walk;
    // the parameters are picked up from the variables it stored.
    const uint32_t root = w.element(1, 3, 2, function, {});
    const auto emitted = walk(b, w, root);
    ASSERT_EQ(emitted.size(), 1u);
    const float* v = emitted[0].instance.v;
    EXPECT_FLOAT_EQ(v[3], 1.0f) << "default opacity";
    EXPECT_FLOAT_EQ(v[8], 0.25f);
    EXPECT_FLOAT_EQ(v[9], 0.5f);
    EXPECT_FLOAT_EQ(v[10], 0.125f) << "rotation";
    EXPECT_FLOAT_EQ(v[11], 7.0f);
}

TEST_F(PatternFunctions, FunctionsSeeTheWalkRandomStateAsTheirSeed)
{
    // An indexed choice on a random value in [0, 3): the generator reads the
    // walk's random state as its seed, so each repetition picks by its state.
    BinaryBuilder b;
    // The constant is the upper bound of the random value.
    ProgramWriter p;
    const uint16_t three = p.constantFloat({3.0f});
    p.emit(Tev::Bytecode::OpRand, Tev::Bytecode::TypeFloat1, {three});
    const uint32_t function = b.addProgram(p.bytes());
    PatternTreeWriter w;
    const uint32_t shapes[3] = {w.element(1, 4, 0, 0, {}), w.element(1, 5, 0, 0, {}), w.element(1, 6, 0, 0, {})};
    const uint32_t pick =
        w.node(uint8_t(pattern_indexed_choice << 5), 0, 3, function, {shapes[0], shapes[1], shapes[2]});
    // Twelve repetitions of the same choice, each with its own random state.
    const uint32_t root = w.node(uint8_t(pattern_repetition << 5), 0, 12, 0, {pick, 0});
    const auto emitted = walk(b, w, root, 5);
    ASSERT_EQ(emitted.size(), 12u);
    uint32_t s = 5;
    std::set<unsigned> seen;
    for (const EmittedElement& e : emitted) {
        s = nextRepeat(s);
        // The interpreter's generator: seed x 1664525 + 1013904223, top 24 bits.
        const uint32_t next = s * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value below 1, scaled to [0, 3). The added 0.5
        // turns the truncation below into rounding, so a raw 1.7 becomes 2.2 and picks index 2.
        const float value = float(next >> 8) / 16777216.0f * 3.0f + 0.5f;
        // Raw values from 2.5 up would round to 3, one past the last option, and are held at 2.
        const unsigned index = value >= 3.0f ? 2u : unsigned(value);
        EXPECT_EQ(e.batch, pattern_shape_batch(4 + index, 0));
        seen.insert(e.batch);
    }
    // Twelve equal picks would also match a generator that ignored the state, so at least two
    // shapes must turn up.
    EXPECT_GT(seen.size(), 1u) << "the states differ";
}

// ---------------------------------------------------------------------------
// The pass on the test's OpenGL context.

// The shapes as the programs draw them, over local coordinates q in
// [-0.5, 0.5]^2 and the shape parameter k in [0, 1].
float referenceShape(unsigned shape, float qx, float qy, float k)
{
    // Both measures are 1 where the box ends: r on the circle inside it, ax and ay on its sides.
    // In the corners r is about 1.41, which is why the round shapes cut off or clamp.
    const float r = 2.0f * std::sqrt(qx * qx + qy * qy);
    const float ax = std::fabs(2.0f * qx), ay = std::fabs(2.0f * qy);
    switch (shape) {
    case 0: return 1.0f;
    case 1: return r <= 1.0f ? 1.0f : 0.0f;
    case 2: return std::max(0.0f, 1.0f - r * r);
    case 3: return std::max(0.0f, 1.0f - r);
    case 4: return 1.0f - std::max(ax, ay);
    // A plain bell curve would still be exp(-4) at the rim. Taking that off and scaling by the
    // rest makes it 1 in the centre and 0 at r = 1.
    case 5: return std::max(0.0f, (std::exp(-4.0f * r * r) - std::exp(-4.0f)) / (1.0f - std::exp(-4.0f)));
    case 6: {
        // A parameter of zero stands for the default and not for an invisible ring: 0.25 draws
        // from r = 0.75 to 1.
        const float t = k > 0 ? k : 0.25f;
        return r <= 1.0f && r >= 1.0f - t ? 1.0f : 0.0f;
    }
    case 7: return qx + 0.5f;
    case 8: return qy + 0.5f;
    case 9: return std::sqrt(std::max(0.0f, 1.0f - r * r));
    case 10: {
        const float t = k > 0 ? k : 1.0f / 3.0f;
        return ax <= t || ay <= t ? 1.0f : 0.0f;
    }
    case 11: return ax + ay <= 1.0f ? 1.0f : 0.0f;
    case 12: return 0.5f - 0.5f * std::cos(6.2831853f * (qx + 0.5f));
    case 13: {
        // The width of the sloping border, as a share of the half size. With 0.25 the shape is at
        // full strength up to 0.75 and falls to zero at the side.
        const float b = k > 0 ? k : 0.25f;
        return std::clamp((1.0f - std::max(ax, ay)) / b, 0.0f, 1.0f);
    }
    // At qy = -0.5 the condition allows the full width, at qy = 0.5 only the middle line, so this
    // is a triangle that narrows as y grows.
    case 14: return ax <= 0.5f - qy ? 1.0f : 0.0f;
    case 15: return std::sqrt(std::max(0.0f, 1.0f - ax * ax));
    default: return 0.0f;
    }
}

// One element as the reference draws it.
struct RefElement {
    // The centre x, y and the size sx, sy are in pattern units after the scale of the level is
    // applied; the rotation is in turns and k is the shape parameter.
    unsigned shape;
    float tint[3];
    float opacity;
    float x, y, sx, sy, turns, k;
    bool maxBlend = false;
};

// Coverage of an element at pattern point (px, py), 0 outside its box.
float coverage(const RefElement& e, double px, double py)
{
    const double a = 2 * M_PI * e.turns;
    const double dx = px - e.x, dy = py - e.y;
    // The offset from the centre is rotated back by the element's angle and then divided by its
    // size, in that order, which gives the local coordinates the shapes are defined on. For an
    // element of size 0.5 at 0.5, the point 0.6 has local x 0.2.
    const double qx = (std::cos(a) * dx + std::sin(a) * dy) / e.sx;
    const double qy = (std::cos(a) * dy - std::sin(a) * dx) / e.sy;
    if (std::fabs(qx) > 0.5 || std::fabs(qy) > 0.5)
        return 0.0f;
    return referenceShape(e.shape, float(qx), float(qy), std::clamp(e.k, 0.0f, 1.0f)) * e.opacity;
}

// Pixels of a pattern over range A = (0, 1, 0, 1): colour (additive colour,
// alpha a + c (1 - a)) or grey (additive, or maximum).
std::vector<float> referenceImage(const std::vector<RefElement>& elements, unsigned size, bool colour,
                                  const float background[4], const std::vector<float>& shifts = {0.0f})
{
    const unsigned channels = colour ? 4 : 1;
    std::vector<float> image(size_t(size) * size * channels);
    for (unsigned y = 0; y < size; ++y) {
        for (unsigned x = 0; x < size; ++x) {
            float* px = &image[(size_t(y) * size + x) * channels];
            for (unsigned c = 0; c < channels; ++c)
                px[c] = background[c];
            // Pixels are evaluated at their centres, so in a 64-pixel image the first lies at 0.5
            // / 64.
            const double u = (x + 0.5) / size, v = (y + 0.5) / size;
            for (const RefElement& e : elements) {
                // Each shift draws the element once more, moved along x. The values -1, 0 and 1
                // stand for tiling with period 1.
                for (float shift : shifts) {
                    const float c = coverage(e, u - shift, v);
                    if (c == 0.0f)
                        continue;
                    if (!colour) {
                        // Taking the maximum starts from the background too, so an element weaker
                        // than the background leaves the pixel as it was.
                        px[0] = e.maxBlend ? std::max(px[0], e.tint[0] * c) : px[0] + e.tint[0] * c;
                        continue;
                    }
                    for (int i = 0; i < 3; ++i)
                        px[i] += e.tint[i] * c;
                    // An alpha of 0.25 under coverage 0.5 becomes 0.25 + 0.5 * 0.75 = 0.625. Apart
                    // from rounding, the result does not depend on the order of the elements, and
                    // neither does the sum of the colours, so the reference need not follow the
                    // walk's order.
                    px[3] += c * (1.0f - px[3]);
                }
            }
        }
    }
    return image;
}

// The linked record of a pattern node: ranges A and B (0, 1, 0, 1) given
// inline, background, level factor and intensity inline.
struct PatternNodeFields {
    // The defaults describe a 64x64 colour result at depth 3, whose values may leave [0, 1], so
    // sums above 1 can be compared exactly.
    unsigned kind = 9;
    unsigned log2Size = 6;
    unsigned component = 3;
    unsigned tiling = 0;
    uint8_t byte4 = 0;
    uint32_t tree = 0;
    std::vector<uint32_t> images;
    float background[4] = {0, 0, 0, 0};
    float levelFactor = 1.0f;
    float intensity = 1.0f;
    int32_t backgroundInput = -1;         // a node index, or the colour above
    std::vector<uint16_t> region;         // four values after the fixed fields
};

std::vector<uint8_t> patternRecord(const PatternNodeFields& n)
{
    const uint8_t b2 = uint8_t(n.component << 3);
    // Two bits tell where the background comes from: 1 means inline values, 3 the result of
    // another node.
    const unsigned backgroundSelector = n.backgroundInput >= 0 ? 3 : 1;
    // This byte packs tiling in bits 0 and 1 and, in two bits each, the sources of intensity,
    // background and level factor. The value 1 announces an inline number.
    const uint8_t b3 = uint8_t(n.tiling | (1 << 2) | (backgroundSelector << 4) | (1 << 6));
    // Bits 3 and 5 announce the two inline ranges and bit 7 a region. The caller's byte4 adds bits
    // of its own, such as 0x02 for a native image list.
    const uint8_t b4 = uint8_t(n.byte4 | (1 << 3) | (1 << 5) | (n.region.empty() ? 0 : 0x80));
    // The decoder reads the words in sequence and learns from the bits which ones are there, so
    // the order of the pushes below is part of the format: region, images, background, level
    // factor, intensity, ranges.
    std::vector<uint32_t> words = {uint32_t(b4) | (uint32_t(n.images.size()) << 16), n.tree};
    if (!n.region.empty()) {
        // The region is four 16-bit values, two to a word with the first in the low half.
        words.push_back(uint32_t(n.region[0]) | (uint32_t(n.region[1]) << 16));
        words.push_back(uint32_t(n.region[2]) | (uint32_t(n.region[3]) << 16));
    }
    words.insert(words.end(), n.images.begin(), n.images.end());
    // A background from a node takes one word with its index. Inline it takes four floats for odd,
    // coloured kinds and one for even, grey kinds.
    if (n.backgroundInput >= 0)
        words.push_back(uint32_t(n.backgroundInput));
    else
        for (unsigned i = 0; i < ((n.kind & 1) ? 4u : 1u); ++i)
            words.push_back(f32(n.background[i]));
    words.push_back(f32(n.levelFactor));
    words.push_back(f32(n.intensity));
    for (int range = 0; range < 2; ++range)
        for (float f : {0.0f, 1.0f, 0.0f, 1.0f})
            words.push_back(f32(f));
    return nodeRecord(n.kind, n.log2Size, n.log2Size, b2, b3, words);
}

class PatternPass : public EngineFixture {
protected:
    void SetUp() override
    {
        // Set before the base class runs, so that it is in place when the context is created.
        withGraphicsDevice = true;
        EngineFixture::SetUp();
    }
    void TearDown() override
    {
        // The views go back to the pool while the context still exists; the base class is torn
        // down after that.
        for (texture_view* view : views)
            texture_pool_release(*context->gl.render.textures, view);
        views.clear();
        EngineFixture::TearDown();
    }

    // Loads a binary whose last node is the pattern node.
    engine_handle* loadPattern(const PatternTreeWriter& tree, const PatternNodeFields& fields, BinaryBuilder b = {})
    {
        // The builder comes in by value with any functions already added, so their offsets stay
        // valid. Node 0 is a small plain node that images and backgrounds can refer to, and the
        // pattern is node 1.
        b.constantData = tree.data;
        b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
        b.nodes.push_back({patternRecord(fields), fields.images, false});
        return load(b);
    }

    // Decodes and renders node `node`; the result is released with the test.
    texture_view* render(engine_handle* h, uint32_t node, node_result* results = nullptr)
    {
        decoded_node decoded;
        // A record that does not decode gives null, which the tests with damaged input accept and
        // the others refuse.
        if (!decode_node(*h, h->render_frame, node, decoded))
            return nullptr;
        scheduler_node n;
        n.params = decoded.bytes;
        // A decoded input is a node number, and the view is looked up in the caller's results
        // under that number. Without results the slot is linked but holds no view.
        for (unsigned i = 0; i < decoded.input_count; ++i) {
            n.inputs[i].kind = input_slot_result;
            n.inputs[i].index = decoded.inputs[i];
            n.inputs[i].pointer = results ? results[decoded.inputs[i]].view : nullptr;
        }
        node_pass_state state;
        state.context = context;
        state.handle = h;
        state.results = results;
        node_header header;
        std::memcpy(&header, decoded.bytes, sizeof header);
        // Calls the pass directly, without a scheduler, so the links and the state built above are
        // all it gets.
        texture_view* view = pattern_pass(state, n, node_target_desc(header, 1));
        if (view)
            views.push_back(view);
        return view;
    }

    std::vector<float> read(const texture_view& view, unsigned channels, unsigned log2Size)
    {
        // Square images only: twice the log2 size is the shift for width times height, so 4
        // channels at 64x64 give 16384 floats.
        std::vector<float> out(size_t(channels) << (2 * log2Size));
        texture_read_back(context->gl.render, view, out.data(), floatRegion(channels, log2Size, log2Size),
                          channels == 4 ? 15 : 1);
        return out;
    }

    static void useWorkers(engine_handle* h, bool all)
    {
        // One flag per worker, where nonzero keeps it out. With all of them out, the rendering
        // thread walks the tree by itself.
        for (uint8_t& excluded : h->current_settings.workerExcluded)
            excluded = all ? 0 : 1;
    }

    // Views handed out during a test; they are released together in TearDown.
    std::vector<texture_view*> views;
};

// Parameters of one element of the reference trees, by shape.
std::vector<float> shapeParams(unsigned shape)
{
    // Tint and rotation change with the shape number, so that mixing up two shapes shows even
    // where their outlines are alike. Tree and reference both take their values from here and
    // cannot drift apart.
    const float tint[3] = {0.3f + 0.04f * float(shape), 0.9f - 0.05f * float(shape), 0.5f};
    return {tint[0], tint[1], tint[2], 1.0f, 0, 0, 0.02f, -0.01f, 0.9f, 0.7f, 0.03f * float(shape), 0.4f,
            0, 0, 0, 0};
}

// A root that draws nothing with four shape elements, each with four
// children; `shapes` lists the 20 shapes in walk order (level 1, then the
// children of each).
uint32_t twoLevelTree(PatternTreeWriter& w, const unsigned shapes[20])
{
    uint32_t level1[4];
    for (unsigned q = 0; q < 4; ++q) {
        std::vector<uint32_t> kids;
        for (unsigned c = 0; c < 4; ++c) {
            // The first four entries are the level 1 shapes. The children of quadrant q follow at
            // 4 + 4q, so the last one is entry 19.
            const unsigned shape = shapes[4 + 4 * q + c];
            kids.push_back(w.element(1, shape, 1, w.params(shapeParams(shape)), {}));
        }
        level1[q] = w.element(1, shapes[q], 1, w.params(shapeParams(shapes[q])), kids);
    }
    // Kind 0 draws nothing but still counts as a level, so its children stand at depth 1 and
    // already carry the level factor once.
    return w.element(0, 0, 0, 0, {level1[0], level1[1], level1[2], level1[3]});
}

std::vector<RefElement> twoLevelReference(const unsigned shapes[20], float w0, float f)
{
    std::vector<RefElement> out;
    const float centres[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (unsigned q = 0; q < 4; ++q) {
        const float cx = 0.5f + centres[q][0] * 0.25f, cy = 0.5f + centres[q][1] * 0.25f;
        // The scale of the level shrinks the size but not the offset: at level 1 the width is 0.9
        // * 0.5 = 0.45 while the x offset stays 0.02.
        auto add = [&](unsigned shape, float ox, float oy, float scale, float opacity) {
            const std::vector<float> p = shapeParams(shape);
            out.push_back({shape, {p[0], p[1], p[2]}, opacity, ox + p[6], oy + p[7], p[8] * scale, p[9] * scale,
                           p[10], p[11]});
        };
        // Level 1 is depth 1 (the root draws nothing), level 2 depth 2.
        add(shapes[q], cx, cy, 0.5f, w0 * f);
        // Children are placed from the centre of the quadrant and not from the parent's shifted
        // position, a quarter of the parent's scale away: 0.125 at this level.
        for (unsigned c = 0; c < 4; ++c)
            add(shapes[4 + 4 * q + c], cx + centres[c][0] * 0.125f, cy + centres[c][1] * 0.125f, 0.25f, w0 * f * f);
    }
    return out;
}

TEST_F(PatternPass, ShapesMatchTheCpuReference)
{
    // Shapes that fall to zero at their edges compare everywhere; the rest
    // may differ only on pixels whose centres lie on an edge.
    const unsigned smooth[20] = {2, 3, 4, 5, 9, 13, 2, 3, 4, 5, 9, 13, 2, 3, 4, 5, 9, 13, 2, 3};
    // Most of these shapes jump from one value to another at an edge, where the GPU and the
    // reference may decide differently about a pixel.
    const unsigned every[20] = {0, 1, 6, 7, 8, 10, 11, 12, 14, 15, 0, 1, 2, 3, 4, 5, 9, 13, 6, 11};
    struct Case {
        const unsigned* shapes;
        double allowedEdgePixels;
    };
    for (const Case& c : {Case{smooth, 0.0}, Case{every, 0.04}}) {
        PatternTreeWriter w;
        const uint32_t root = twoLevelTree(w, c.shapes);
        PatternNodeFields fields;
        fields.tree = root;
        fields.levelFactor = 0.5f;
        fields.intensity = 1.4f;
        const float background[4] = {0.1f, 0.2f, 0.3f, 0.25f};
        std::memcpy(fields.background, background, sizeof background);
        engine_handle* h = loadPattern(w, fields);
        ASSERT_NE(h, nullptr);
        texture_view* view = render(h, 1);
        ASSERT_NE(view, nullptr);
        const std::vector<float> got = read(*view, 4, 6);
        // Depth 2: w0 = v (1 - f) / (1 - f^3).
        const float w0 = 1.4f * 0.5f / (1.0f - 0.125f);
        // Here w0 is 0.7 / 0.875 = 0.8, so level 1 is drawn at 0.4 and level 2 at 0.2.
        const std::vector<float> expected =
            referenceImage(twoLevelReference(c.shapes, w0, 0.5f), 64, true, background);
        size_t off = 0;
        double worst = 0;
        for (size_t i = 0; i < got.size(); i += 4) {
            double d = 0;
            for (size_t k = 0; k < 4; ++k)
                d = std::max(d, double(std::fabs(got[i + k] - expected[i + k])));
            // A pixel counts as off once, by its worst channel. The allowance of 0.04 is 163
            // pixels out of 4096; the smooth shapes are allowed none.
            if (d > 2e-3)
                ++off;
            else
                worst = std::max(worst, d);
        }
        EXPECT_LE(double(off), c.allowedEdgePixels * 64 * 64) << "pixels off";
        EXPECT_LT(worst, 2e-3);
    }
}

TEST_F(PatternPass, GreyMaximumVariantIn16BitResult)
{
    // Kind 8 at 16-bit: drawn in float, delivered in the node's format.
    PatternTreeWriter w;
    // A grey result takes the red value of the tint, 0.8. The offset moves the centre to x = 0.6.
    const uint32_t rows = w.params({0.8f, 0, 0, 1, 0, 0, 0.1f, 0, 0.9f, 0.6f, 0.1f, 0, 0, 0, 0, 0});
    // The flag 0x10 picks variant 1, which blends by maximum where variant 0 adds.
    const uint32_t child = w.element(1, 2, 0, 0, {}, 0x10);
    const uint32_t root = w.element(1, 3, 1, rows, {child, child, 0, child}, 0x10);
    PatternNodeFields fields;
    fields.kind = 8;
    // Component 1 asks for a 16-bit integer target.
    fields.component = 1;
    fields.tree = root;
    fields.levelFactor = 0.5f;
    fields.background[0] = 0.05f;
    engine_handle* h = loadPattern(w, fields);
    ASSERT_NE(h, nullptr);
    texture_view* view = render(h, 1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->texture->desc.format, format_r16);
    const std::vector<float> got = read(*view, 1, 6);
    // Two levels at factor 0.5 share an intensity of 1 as 2/3 and 1/3.
    const float w0 = 2.0f / 3.0f, w1 = 1.0f / 3.0f;
    std::vector<RefElement> elements = {{3, {0.8f, 0, 0}, w0, 0.6f, 0.5f, 0.9f, 0.6f, 0.1f, 0, true}};
    // The third child word of the root is zero, so the quadrant at (0.25, 0.75) is missing from
    // this list too.
    for (auto q : {std::pair<float, float>{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}})
        elements.push_back({2, {1, 1, 1}, w1, q.first, q.second, 0.5f, 0.5f, 0, 0, true});
    const float background[4] = {0.05f, 0, 0, 0};
    const std::vector<float> expected = referenceImage(elements, 64, false, background);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 2e-3) << "pixel " << i;
}

TEST_F(PatternPass, WithoutATreeOnlyTheBackgroundIsDrawn)
{
    // Offset 0 names no tree, and the other one lies far beyond the constant data. Both must end
    // as plain background and not as a failed render.
    for (uint32_t tree : {0u, 0x7FFFFFF0u}) {
        PatternTreeWriter w;
        w.element(1, 0, 0, 0, {}); // present but not named
        PatternNodeFields fields;
        fields.tree = tree;
        const float background[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::memcpy(fields.background, background, sizeof background);
        engine_handle* h = loadPattern(w, fields);
        ASSERT_NE(h, nullptr);
        texture_view* view = render(h, 1);
        ASSERT_NE(view, nullptr);
        const std::vector<float> got = read(*view, 4, 6);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_FLOAT_EQ(got[i], background[i % 4]) << "tree " << tree << " value " << i;
    }
}

TEST_F(PatternPass, TilingDrawsTheCopyAcrossTheEdge)
{
    PatternTreeWriter w;
    // The element sits at x = 0.9 with width 0.5 and spans 0.65 to 1.15. Its copy at -0.1 covers
    // the range from 0 to 0.15.
    const uint32_t rows = w.params({1, 1, 1, 1, 0, 0, 0.4f, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0});
    const uint32_t root = w.element(1, 2, 1, rows, {});
    const float background[4] = {0, 0, 0, 0};
    for (unsigned tiling : {0u, 1u}) {
        PatternNodeFields fields;
        fields.tree = root;
        fields.tiling = tiling;
        engine_handle* h = loadPattern(w, fields);
        ASSERT_NE(h, nullptr);
        texture_view* view = render(h, 1);
        ASSERT_NE(view, nullptr);
        const std::vector<float> got = read(*view, 4, 6);
        const std::vector<RefElement> element = {{2, {1, 1, 1}, 1.0f, 0.9f, 0.5f, 0.5f, 0.5f, 0, 0}};
        const std::vector<float> expected = referenceImage(
            element, 64, true, background, tiling ? std::vector<float>{-1, 0, 1} : std::vector<float>{0});
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], 2e-3) << "tiling " << tiling << " value " << i;
        // The copy reaches the left edge only with tiling.
        const float leftEdge = got[(32 * 64 + 2) * 4 + 3];
        // The value is the alpha of row 32, column 2, at x of about 0.04. With the copy the shape
        // is near 0.69 there; without it nothing reaches the pixel.
        if (tiling)
            EXPECT_GT(leftEdge, 0.1f);
        else
            EXPECT_EQ(leftEdge, 0.0f);
    }
}

TEST_F(PatternPass, SameImageWithOneAndWithEveryWorker)
{
    ASSERT_GE(context->pool.size(), 3u) << "the split needs at least two pool workers";
    // Eight element levels (depth 7, split depth 2) with a repetition of
    // six and random choices of shape in the upper levels, about 130000
    // elements: the deep levels, all one shape, fill the buffers of workers
    // several times over, so their flushes go through the rendering thread.
    BinaryBuilder b;
    ProgramWriter p;
    const uint16_t three = p.constantFloat({3.0f});
    // The random value feeds the choices of shape. They depend on the walk's state, so a split-off
    // walk that began with the wrong state would draw other shapes.
    p.emit(Tev::Bytecode::OpRand, Tev::Bytecode::TypeFloat1, {three});
    const uint32_t random = b.addProgram(p.bytes());
    PatternTreeWriter w;
    uint32_t next = 0;
    // Built from the deepest level up, since a node needs the offset of its child. The first pass
    // has nothing below it.
    for (int level = 7; level >= 1; --level) {
        const std::vector<uint32_t> below = next ? std::vector<uint32_t>{next} : std::vector<uint32_t>{};
        if (level >= 5) {
            next = w.element(1, 3, 0, 0, below);
        } else {
            const unsigned shapes[3] = {2, 4, 5};
            uint32_t options[3];
            for (unsigned i = 0; i < 3; ++i)
                options[i] = w.element(1, shapes[i], 0, 0, below);
            // The three options differ in shape but share the subtree below, so the tree stays
            // small while the walk grows.
            next = w.node(uint8_t(pattern_indexed_choice << 5), 0, 3, random, {options[0], options[1], options[2]});
        }
        // The repetition sits above level 2 and multiplies all below it by six. The levels hold 1,
        // 4, 96, 384, 1536, 6144, 24576 and 98304 elements, 131045 in all.
        if (level == 2)
            next = w.node(uint8_t(pattern_repetition << 5), 0, 6, 0, {next, 0});
    }
    const uint32_t root = w.element(1, 13, 0, 0, {next});
    PatternNodeFields fields;
    fields.tree = root;
    fields.log2Size = 7;
    fields.levelFactor = 0.7f;
    fields.background[3] = 0.1f;
    engine_handle* h = loadPattern(w, fields, b);
    ASSERT_NE(h, nullptr);
    evaluation_frame* frames = handle_worker_frames(*h);
    ASSERT_NE(frames, nullptr);
    // Puts a marker in the frames of the workers. Evaluating a function in a frame overwrites its
    // first value, so a marker that is gone shows that the frame was used. Frame 0 is left out of
    // the count.
    auto markFrames = [&] {
        for (unsigned i = 1; i < h->worker_frame_count; ++i)
            frames[i].value_area[0] = 0xDEADBEEFu;
    };
    auto framesUsed = [&] {
        unsigned used = 0;
        for (unsigned i = 1; i < h->worker_frame_count; ++i)
            used += frames[i].value_area[0] != 0xDEADBEEFu;
        return used;
    };

    // The image drawn without workers serves as the reference for the runs below.
    useWorkers(h, false);
    markFrames();
    texture_view* alone = render(h, 1);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(framesUsed(), 0u) << "one usable member walks alone";
    const std::vector<float> one = read(*alone, 4, 7);

    useWorkers(h, true);
    // How the walk is shared out depends on timing, so the split is tried three times against the
    // same reference.
    for (int run = 0; run < 3; ++run) {
        markFrames();
        texture_view* split = render(h, 1);
        ASSERT_NE(split, nullptr);
        EXPECT_GE(framesUsed(), 1u) << "workers walked split-off children";
        const std::vector<float> many = read(*split, 4, 7);
        ASSERT_EQ(many.size(), one.size());
        double worst = 0;
        // Elements arrive in another order when workers take part, and float sums then round
        // differently. The difference is taken relative to values above 1 and as it is below that.
        for (size_t i = 0; i < one.size(); ++i)
            worst = std::max(worst, double(std::fabs(many[i] - one[i])) / std::max(1.0, double(std::fabs(one[i]))));
        EXPECT_LT(worst, 1e-4) << "run " << run;
    }
    double total = 0;
    // Alpha is every fourth value from index 3. Its mean must be well above the background's 0.1,
    // or the comparison would have been between two nearly empty images.
    for (size_t i = 3; i < one.size(); i += 4)
        total += one[i];
    EXPECT_GT(total / double(one.size() / 4), 0.3) << "the pattern covers the target";
}

TEST_F(PatternPass, ImageElementsSampleTheirInput)
{
    // A 4x4 image with distinct texels, drawn by one element over the whole
    // target with nearest sampling (mode 2 << 2) and no premultiplication.
    std::vector<float> texels(4 * 16);
    // Multiples of 1/16 are exact in binary floating point, so the upload adds no rounding of its
    // own.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = float((i * 7) % 16) / 16.0f;
    texture_view* image =
        texture_upload(context->gl.render, 0x03, texels.data(), floatRegion(4, 2, 2), 15);
    ASSERT_NE(image, nullptr);
    views.push_back(image);
    PatternTreeWriter w;
    // The upper flag nibble is 8 for nearest sampling combined with 2, which leaves the colour
    // unmultiplied. The count byte 0 picks the first entry of the node's image list.
    const uint32_t root = w.element(2, 0, 0, 0, {}, uint8_t((8 | 2) << 4));
    PatternNodeFields fields;
    fields.tree = root;
    fields.log2Size = 4;
    fields.images = {0};
    engine_handle* h = loadPattern(w, fields);
    ASSERT_NE(h, nullptr);
    node_result results[2];
    // Node 0 is never rendered here; the uploaded texture takes the place of its result.
    results[0].view = image;
    texture_view* view = render(h, 1, results);
    ASSERT_NE(view, nullptr);
    const std::vector<float> got = read(*view, 4, 4);
    // Sixteen pixels cover four texels in each direction, so blocks of 4x4 pixels share one texel
    // and the division by 4 finds it.
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x)
            for (unsigned c = 0; c < 4; ++c)
                ASSERT_NEAR(got[(y * 16 + x) * 4 + c], texels[((y / 4) * 4 + x / 4) * 4 + c], 1e-5)
                    << x << ", " << y << " channel " << c;
}

TEST_F(PatternPass, DamagedTreesRenderWithoutCrashing)
{
    PatternTreeWriter w;
    const uint32_t rows = w.params({1, 0.5f, 1, 1, 0, 0, 0.1f, 0, 0.5f, 0.5f, 0.1f, 0.5f, 0, 0, 0, 0});
    const uint32_t leaf = w.element(1, 9, 0, 0, {});
    const uint32_t repetition = w.node(uint8_t(pattern_repetition << 5), 0, 3, leaf, {leaf, 0});
    const uint32_t middle = w.element(1, 2, 1, rows, {repetition, leaf, 0, repetition});
    const uint32_t root = w.element(1, 3, 0, 0, {middle});
    std::mt19937 random(99);
    // An endless walk is what the bound ends; a crowded machine adds nothing.
    Tev::Test::Control control;
    for (int round = 0; round < 40; ++round) {
        // Every round damages a fresh copy, so faults do not pile up and a round can be understood
        // by itself.
        PatternTreeWriter damaged = w;
        const uint32_t at = 4 * uint32_t(random() % (damaged.data.size() / 4));
        const uint32_t targets[] = {root, middle, at, uint32_t(random()), uint32_t(damaged.data.size() - 4)};
        // One word becomes a stray link, and one byte anywhere changes after that, which may hit
        // the same word again.
        damaged.patch(at, targets[random() % 5]);
        damaged.data[random() % damaged.data.size()] = uint8_t(random());
        PatternNodeFields fields;
        fields.tree = root;
        fields.log2Size = 5;
        fields.tiling = unsigned(round % 4);
        engine_handle* h = loadPattern(damaged, fields);
        // Damage in the constant data must not keep the binary from loading; it is met when the
        // tree is walked.
        ASSERT_NE(h, nullptr);
        // Even rounds let the workers take part, so the bounds are tried in split-off walks as
        // well.
        useWorkers(h, round % 2 == 0);
        render(h, 1); // null or an image; never a crash or an endless walk
        // Released within the loop so that forty loaded binaries do not add up.
        release(h);
    }
    control.stop();
    EXPECT_LT(control.answered(), std::chrono::seconds(120)) << control.describe();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PatternPass, TreeFunctionsSampleTheNativeImageInputs)
{
    // An indexed choice on the red of the native image input at its centre
    // picks a red, green or blue square.
    for (float red : {0.2f, 1.1f, 1.8f}) {
        std::vector<float> texels(4 * 16);
        // Red carries the value to choose by and the other channels hold 0.5, so a function that
        // read the wrong channel would pick another square.
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = (i % 4 == 0) ? red : 0.5f;
        texture_view* image = texture_upload(context->gl.render, 0x03, texels.data(), floatRegion(4, 2, 2), 15);
        ASSERT_NE(image, nullptr);
        views.push_back(image);

        BinaryBuilder b;
        ProgramWriter p;
        const uint16_t at = p.constantFloat({0.5f, 0.5f});
        // The final operand is the number of the image in the native list, and the constant above
        // gives the centre as sampling position.
        p.emit(Tev::Bytecode::OpSampleCol, Tev::Bytecode::TypeFloat4, {at}, {0});
        const uint32_t function = b.addProgram(p.bytes());
        PatternTreeWriter w;
        uint32_t squares[3];
        for (unsigned i = 0; i < 3; ++i) {
            // White would make the squares look the same, so each one gets a single colour
            // channel. Size 1 covers the whole target.
            std::vector<float> rows = {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
            rows[i] = 1.0f;
            squares[i] = w.element(1, 0, 1, w.params(rows), {});
        }
        const uint32_t root =
            w.node(uint8_t(pattern_indexed_choice << 5), 0, 3, function, {squares[0], squares[1], squares[2]});
        PatternNodeFields fields;
        fields.tree = root;
        fields.log2Size = 3;
        fields.byte4 = 0x02; // a native image list follows
        std::vector<uint8_t> record = patternRecord(fields);
        // The list (count 1, node 0) goes right after the fixed fields.
        const uint32_t list[2] = {1, 0};
        // Twelve bytes are the four of the header and the two fixed words. The list must stand
        // there because the decoder expects it before all optional fields; the rest moves up by
        // eight bytes.
        record.insert(record.begin() + 12, reinterpret_cast<const uint8_t*>(list),
                      reinterpret_cast<const uint8_t*>(list) + 8);
        b.constantData = w.data;
        b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
        b.nodes.push_back({record, {0}, false});
        engine_handle* h = load(b);
        ASSERT_NE(h, nullptr);
        node_result results[2];
        results[0].view = image;
        texture_view* view = render(h, 1, results);
        ASSERT_NE(view, nullptr);
        const std::vector<float> got = read(*view, 4, 3);
        // The choice rounds to the nearest index: 0.2 gives 0, 1.1 gives 1 and 1.8 gives 2.
        const unsigned expected = red < 0.25f ? 0 : red < 1.5f ? 1 : 2;
        // Pixel 27 is row 3, column 3 of the 8x8 result; any pixel would do, since the square
        // covers them all.
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(got[4 * 27 + c], c == expected ? 1.0f : 0.0f) << "red " << red << " channel " << c;
        // The image records belong to a single pass, so the handle's frame must not keep pointing
        // at them once it is over.
        EXPECT_EQ(h->render_frame.images, nullptr) << "the records go with the pass";
    }
}

TEST_F(PatternPass, BackgroundFromInputZero)
{
    // The input is copied under the pattern: as it is into a colour
    // result, as the mean of its colour channels into a grey one.
    const std::vector<float> texels = randomFloats(4 * 64, 5);
    texture_view* input = texture_upload(context->gl.render, 0x03, texels.data(), floatRegion(4, 3, 3), 15);
    ASSERT_NE(input, nullptr);
    views.push_back(input);
    PatternTreeWriter w;
    // Without an offset the square stays in the middle; at half size it spans 0.25 to 0.75, pixels
    // 2 to 5 of 8.
    const uint32_t rows = w.params({0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0});
    const uint32_t root = w.element(1, 0, 1, rows, {});
    // Kind 9 is the coloured result with four channels, kind 8 the grey one with a single channel.
    for (unsigned kind : {9u, 8u}) {
        PatternNodeFields fields;
        fields.kind = kind;
        fields.log2Size = 3;
        fields.tree = root;
        fields.backgroundInput = 0;
        engine_handle* h = loadPattern(w, fields);
        ASSERT_NE(h, nullptr);
        node_result results[2];
        results[0].view = input;
        texture_view* view = render(h, 1, results);
        ASSERT_NE(view, nullptr);
        const unsigned channels = kind == 9 ? 4 : 1;
        const std::vector<float> got = read(*view, channels, 3);
        for (unsigned y = 0; y < 8; ++y) {
            for (unsigned x = 0; x < 8; ++x) {
                const float* in = &texels[(y * 8 + x) * 4];
                // A half-size square of grey 0.5 in the middle, added on top.
                const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
                for (unsigned c = 0; c < channels; ++c) {
                    // The grey result weighs the three colour channels equally and leaves alpha
                    // out.
                    float expected = kind == 9 ? in[c] : (in[0] + in[1] + in[2]) / 3.0f;
                    // Inside the square a colour channel gains 0.5. The square's own alpha is 1,
                    // so a + 1 * (1 - a) ends at 1 whatever the input held.
                    if (inside)
                        expected = kind == 9 ? (c < 3 ? expected + 0.5f : expected + 1.0f * (1.0f - expected))
                                             : expected + 0.5f;
                    ASSERT_NEAR(got[(y * 8 + x) * channels + c], expected, 1e-4)
                        << "kind " << kind << " at " << x << ", " << y << " channel " << c;
                }
            }
        }
    }
}

TEST_F(PatternPass, TheRegionLimitsDrawing)
{
    PatternTreeWriter w;
    const uint32_t root = w.element(1, 0, 0, 0, {});
    PatternNodeFields fields;
    fields.log2Size = 3;
    fields.tree = root;
    // The values are x, y, width and height, so this is the left half of an 8x8 target.
    fields.region = {0, 0, 4, 8};
    engine_handle* h = loadPattern(w, fields);
    ASSERT_NE(h, nullptr);
    texture_view* view = render(h, 1);
    ASSERT_NE(view, nullptr);
    const std::vector<float> got = read(*view, 4, 3);
    // The element covers the whole target, so an alpha of 0 in the right half can only come from
    // the region.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x)
            EXPECT_FLOAT_EQ(got[(y * 8 + x) * 4 + 3], x < 4 ? 1.0f : 0.0f) << x << ", " << y;
}

// A pattern graph rendered through the library's exports: a uniform colour
// node feeds an image element that covers the target, next to a disc.
TEST(PatternGraph, RendersThroughTheEngineExports)
{
    // Works through the exported functions alone, in the order a host would use them: create, push
    // outputs, start, fetch the outputs, then release the handle before its context.
    EngineLibrary& lib = EngineLibrary::instance();
    engine_context* context = nullptr;
    ASSERT_TRUE(Tev::Test::openDeviceContext(context));

    BinaryBuilder b;
    const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    std::vector<uint32_t> colourWords;
    for (float f : colour)
        colourWords.push_back(f32(f));
    b.nodes.push_back({nodeRecord(13, 3, 3, 0x19, 0x00, colourWords), {}, false});
    PatternTreeWriter w;
    const uint32_t disc = w.element(1, 1, 1, w.params({1, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0}), {});
    const uint32_t image = w.element(2, 0, 0, 0, {});
    // The repetition serves to put two elements side by side: the image at w is walked once, then
    // the disc once as its only repetition.
    const uint32_t root = w.node(uint8_t(pattern_repetition << 5), 0, 1, image, {disc, 0});
    PatternNodeFields fields;
    fields.log2Size = 3;
    fields.tree = root;
    fields.images = {0};
    b.constantData = w.data;
    // The image list names node 0, the uniform colour, which makes it an input that has to be
    // rendered before the pattern.
    b.nodes.push_back({patternRecord(fields), {0}, false});
    b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, 1});
    const AlignedBytes bytes(b.build());

    engine_handle* h = nullptr;
    ASSERT_EQ(lib.sorbexHandleInit(&h, context, bytes.data(), bytes.size(), nullptr), 0u);
    ASSERT_EQ(lib.sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(lib.sorbexHandleStart(h, 0), 0u);
    uint32_t name = 0;
    ASSERT_EQ(lib.sorbexHandleGetOutputs(h, 0, 0, 1, &name), 0u);
    // A texture name of 0 would mean that no image was produced.
    ASSERT_NE(name, 0u);
    std::vector<float> got(4 * 64);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, got.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    // The image, premultiplied; then the red disc added (colour adds,
    // alpha a + c (1 - a)).
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            // Image elements multiply colour by alpha unless their mode says otherwise, so the red
            // value 0.2 arrives as 0.16.
            float expected[4] = {colour[0] * colour[3], colour[1] * colour[3], colour[2] * colour[3], colour[3]};
            const float dx = (x + 0.5f) / 8 - 0.5f, dy = (y + 0.5f) / 8 - 0.5f;
            // The disc has size 0.5 and so a radius of 0.25. Dividing by the size brings the
            // distance into the units in which the rim is at 1.
            if (2.0f * std::sqrt(dx * dx + dy * dy) / 0.5f <= 1.0f) {
                expected[0] += 1.0f;
                expected[3] += 1.0f - expected[3];
            }
            for (unsigned c = 0; c < 4; ++c)
                EXPECT_NEAR(got[(y * 8 + x) * 4 + c], expected[c], 1e-4) << x << ", " << y << " channel " << c;
        }
    }
    GLuint texture = name;
    // The texture handed out belongs to the caller, who deletes it before the handle is released.
    glDeleteTextures(1, &texture);
    EXPECT_EQ(lib.sorbexHandleRelease(h), 0u);
    EXPECT_EQ(lib.sorbexContextRelease(context), 0u);
}

// The rendering thread starts split-off walks while jobs may be holding the
// section's lock to post; it must then walk on rather than wait.
TEST(PatternSplit, TheRenderingThreadNeverWaitsForTheSectionLock)
{
    worker_pool pool;
    // std::aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 100
    // bytes at alignment 64 become 128.
    pool.start(3, {[](void*, size_t size, size_t alignment) {
                       return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
                   },
                   [](void*, void* block) { std::free(block); }, nullptr});
    std::vector<evaluation_frame> frames(3);
    // The job is a plain function pointer and cannot capture anything, so what it needs is reached
    // through static variables. They are reset here because they would keep their values if the
    // test ran again.
    static parallel_section* section = nullptr;
    parallel_section s;
    section = &s;
    static std::atomic<int> ran{0};
    ran = 0;
    // Jobs post only once every start is made: a job posting early holds the
    // lock, and a start meeting it would rightly refuse.
    static std::atomic<bool> go{false};
    go = false;
    auto job = [](pool_item* item) {
        // The header is copied first and the copy is posted, so the job does not hand on the
        // caller's object.
        parallel_job_header copy = *static_cast<parallel_job_header*>(item->argument);
        while (!go)
            std::this_thread::yield();
        ++ran;
        section->post(parallel_finished, &copy);
    };
    // Two workers may take jobs, which sets the limit that the fourth start runs into.
    s.begin(pool, 2, frames.data(), job, nullptr, nullptr, 0);

    std::atomic<bool> held{false}, done{false};
    // Plays the part of a job that is just posting: it holds the section's lock until told to let
    // go.
    std::thread holder([&] {
        std::lock_guard<std::mutex> guard(s.lock);
        held = true;
        while (!done)
            std::this_thread::yield();
    });
    // Waits until the lock is really held. Without this the start below could come first and
    // succeed.
    while (!held)
        std::this_thread::yield();
    parallel_job_header first;
    EXPECT_FALSE(s.try_start(&first)) << "the lock is busy: walk here instead";
    done = true;
    // Joined before the next starts, so that the lock is surely free and a refusal from then on
    // means something else.
    holder.join();

    // Both started jobs are in flight at the same time, so each needs a header of its own.
    parallel_job_header second, third, fourth;
    EXPECT_TRUE(s.try_start(&second));
    EXPECT_TRUE(s.try_start(&third));
    EXPECT_FALSE(s.try_start(&fourth)) << "both workers are busy";
    EXPECT_NE(second.worker_slot, third.worker_slot);
    // Set before dispatch, which waits for the two jobs to finish; the jobs in turn wait for this
    // flag, so the other order would never end.
    go = true;
    s.dispatch(2);
    EXPECT_EQ(ran.load(), 2);
    // Finished jobs have to give their workers back, or later starts would be refused for no
    // reason.
    EXPECT_EQ(s.idle_workers(), 2u);
    // The section is a local object, so the static pointer is cleared before it goes away.
    section = nullptr;
}

// The linked record of kinds 8 and 9 read into the pass's record.
class PatternRecord : public EngineFixture {
protected:
    // Loads quietly when `mayFail`: a damaged record may keep the binary
    // from loading at all, which is not what is tested here.
    bool decode(const std::vector<uint8_t>& record, std::vector<uint32_t> inputs, decoded_node& out,
                bool mayFail = false)
    {
        BinaryBuilder b;
        // The constant block has 64 bytes, so 64 is the first tree offset that no longer fits.
        b.constantData.assign(64, 0);
        // Three plain nodes come first and the record under test is node 3. An input index is
        // therefore valid from 0 to 2.
        for (int i = 0; i < 3; ++i)
            b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
        b.nodes.push_back({record, std::move(inputs), false});
        engine_handle* h = nullptr;
        if (mayFail) {
            // The bytes are kept by the fixture, because the handle and the decoded record point
            // into them.
            binaries.push_back(std::make_unique<AlignedBytes>(b.build()));
            if (sorbex::handle_init(context, &h, binaries.back()->data(), binaries.back()->size(), nullptr) != 0)
                return false;
            handles.push_back(h);
        } else {
            h = load(b);
        }
        if (!h)
            return false;
        // Kept for the tests, which compare pointers in the record with the handle's data and
        // release it themselves.
        handle = h;
        return decode_node(*h, h->render_frame, 3, out);
    }
    static pattern_record recordOf(const decoded_node& d)
    {
        pattern_record r;
        // The decoded bytes are raw storage; copying them into a record avoids reading them
        // through a cast.
        std::memcpy(&r, d.bytes, sizeof r);
        return r;
    }
    engine_handle* handle = nullptr;
};

TEST_F(PatternRecord, FieldsRangesListsAndBackground)
{
    // Kind 9, 16-bit, tiling x, cull, native list {1}, images {2, 0},
    // background from input 1, level factor 0.25, default intensity, range A
    // inline, range B with swapped y, and a tree at offset 32.
    const uint8_t b2 = uint8_t(1 << 3);
    // Tiling 1, the background from a node and an inline level factor. The two intensity bits stay
    // zero, so its default of 1 must appear.
    const uint8_t b3 = uint8_t(1 | (3 << 4) | (1 << 6));
    // Bit 0 asks for culling, bit 1 announces the native list, and bits 3 and 5 the two inline
    // ranges.
    const uint8_t b4 = uint8_t(0x01 | 0x02 | (1 << 3) | (1 << 5));
    // In order: the bits with the image count 2 in the upper half, the tree offset, the native
    // list as count and entry, the two images, the background node and the level factor.
    std::vector<uint32_t> words = {uint32_t(b4) | (2u << 16), 32, 1, 1, 2, 0, 1, f32(0.25f)};
    // Range A is x from -1 to 3 and y from 2 to 4. Range B has y running from 0.7 down to 0.2,
    // which is no usable range.
    for (float f : {-1.0f, 3.0f, 2.0f, 4.0f, 0.5f, 1.5f, 0.7f, 0.2f})
        words.push_back(f32(f));
    decoded_node d;
    ASSERT_TRUE(decode(nodeRecord(9, 5, 4, b2, b3, words), {0, 1, 2}, d));
    const pattern_record r = recordOf(d);
    EXPECT_EQ(r.header.kind, 9);
    EXPECT_EQ(r.header.size, 0x54);
    EXPECT_EQ(r.header.depth, 1);
    EXPECT_EQ(r.tiling, 1);
    EXPECT_EQ(r.flags, pattern_background_input | pattern_cull);
    EXPECT_EQ(r.image_count, 2);
    EXPECT_EQ(r.native_image_count, 1u);
    ASSERT_NE(r.native_images, nullptr);
    EXPECT_EQ(sorbex::read_u32(r.native_images), 1u);
    ASSERT_NE(r.images, nullptr);
    // The lists are not copied: the record points at their words in the binary, which are read
    // back here one at a time.
    EXPECT_EQ(sorbex::read_u32(r.images), 2u);
    EXPECT_EQ(sorbex::read_u32(r.images + 4), 0u);
    EXPECT_EQ(r.tree, handle->constant_data + 32);
    EXPECT_FLOAT_EQ(r.level_factor, 0.25f);
    EXPECT_FLOAT_EQ(r.intensity, 1.0f);
    // In range B only the faulty y axis falls back to 0 to 1; the x axis keeps 0.5 to 1.5.
    const float a[4] = {-1, 3, 2, 4}, b[4] = {0.5f, 1.5f, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(r.range_a[i], a[i]) << i;
        EXPECT_FLOAT_EQ(r.range_b[i], b[i]) << i;
    }
    // The background input is input 0; the images take the free slots.
    ASSERT_EQ(d.input_count, 3u);
    // Node 1 is both the background and the native image but takes up a single input, so three
    // inputs are enough for four references.
    EXPECT_EQ(d.inputs[0], 1u);
    EXPECT_EQ(d.inputs[1], 2u);
    EXPECT_EQ(d.inputs[2], 0u);
}

TEST_F(PatternRecord, DefaultsAndRefusals)
{
    // Kind 8 with everything defaulted: grey background replicated.
    decoded_node d;
    // Two zero words are the shortest record used here: no images, no tree and no optional field.
    ASSERT_TRUE(decode(nodeRecord(8, 3, 3, 0, 0, {0, 0}), {}, d));
    pattern_record r = recordOf(d);
    EXPECT_EQ(r.tree, nullptr);
    EXPECT_EQ(r.images, nullptr);
    EXPECT_FLOAT_EQ(r.level_factor, 1.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(r.range_a[i], i % 2 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(r.background[i], 0.0f);
    }
    // Background source 1 in a grey record reads a single float, which is then spread over all
    // four channels.
    ASSERT_TRUE(decode(nodeRecord(8, 3, 3, 0, uint8_t(1 << 4), {0, 0, f32(0.4f)}), {}, d));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(recordOf(d).background[i], 0.4f);
    // A tree offset past the constant data draws nothing.
    ASSERT_TRUE(decode(nodeRecord(8, 3, 3, 0, 0, {0, 64}), {}, d));
    EXPECT_EQ(recordOf(d).tree, nullptr);

    // Refused: an image index that is not an earlier node, a list longer
    // than the record, a background input that is not earlier.
    EXPECT_FALSE(decode(nodeRecord(8, 3, 3, 0, 0, {1u << 16, 0, 3}), {}, d));
    // Nine images are announced but one word follows, so reading the list would run past the
    // record.
    EXPECT_FALSE(decode(nodeRecord(8, 3, 3, 0, 0, {9u << 16, 0, 1}), {}, d));
    // Here the native list claims 40000 entries. The count comes from the data and has to be
    // checked against the record before it is used.
    EXPECT_FALSE(decode(nodeRecord(8, 3, 3, 0, 0, {0x02 | (0u << 16), 0, 40000, 1}), {}, d));
    // Node 7 does not exist, and an input has to come before the node that uses it.
    EXPECT_FALSE(decode(nodeRecord(8, 3, 3, 0, uint8_t(3 << 4), {0, 0, 7}), {}, d));
}

TEST_F(PatternRecord, MutatedRecordsDecodeOrFailCleanly)
{
    const uint8_t b3 = uint8_t(1 | (1 << 2) | (1 << 4) | (1 << 6));
    const uint8_t b4 = uint8_t(0x02 | (1 << 3) | (1 << 5));
    std::vector<uint32_t> words = {uint32_t(b4) | (1u << 16), 16, 1, 2, 0};
    // Fourteen floats fill the optional fields: four for the background, one each for level factor
    // and intensity, and eight for the two ranges.
    for (int i = 0; i < 14; ++i)
        words.push_back(f32(0.5f + float(i)));
    const std::vector<uint8_t> original = nodeRecord(9, 4, 4, 0x18, b3, words);
    std::mt19937 random(31);
    int decoded = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> record = original;
        // One round in three cuts the record short, leaving at least its four header bytes; the
        // others overwrite up to three bytes.
        if (round % 3 == 0)
            record.resize(4 + random() % (record.size() - 4));
        else
            for (int n = 0; n < 3; ++n)
                record[random() % record.size()] = uint8_t(random());
        // Forces the kind back to 8 or 9, since a record of another kind would not decode to the
        // layout read below.
        record[0] = uint8_t(8 + (record[0] & 1));
        decoded_node d;
        if (!decode(record, {0, 1, 2}, d, true)) {
            // The failure may come from loading, with no handle to release, or from decoding,
            // after a handle was made. Only a handle the fixture knows is released.
            if (handle && std::find(handles.begin(), handles.end(), handle) != handles.end())
                release(handle);
            handle = nullptr;
            continue;
        }
        ++decoded;
        const pattern_record r = recordOf(d);
        const uint8_t* start = handle->binary.start;
        const uint8_t* end = start + handle->binary.size;
        // A list that survives decoding has to lie within the binary from its first to its last
        // word, whatever count the damaged record gave.
        if (r.images) {
            EXPECT_GE(r.images, start);
            EXPECT_LE(r.images + 4 * size_t(r.image_count), end);
        }
        if (r.native_images) {
            EXPECT_LE(r.native_images + 4 * size_t(r.native_image_count), end);
        }
        if (r.tree) {
            // Strictly below the end, so at least one byte of the tree is inside the constant
            // data. The walk checks the rest for itself.
            EXPECT_LT(r.tree, handle->constant_data + handle->binary.code.constant_data_size);
        }
        // Ranges are divided by later, so even a damaged record must give a length above zero on
        // both axes.
        for (int axis = 0; axis < 2; ++axis) {
            EXPECT_GT(r.range_a[2 * axis + 1], r.range_a[2 * axis]);
            EXPECT_GT(r.range_b[2 * axis + 1], r.range_b[2 * axis]);
        }
        release(handle);
        handle = nullptr;
    }
    // Shows that enough of the 400 records got through to make the checks on the decoded fields
    // count.
    EXPECT_GT(decoded, 20);
}

} // namespace

// With a region the background copy and the pattern are limited to it:
// every texture the pool could hand out for the result holds a marker, which
// stays outside.
TEST_F(PatternPass, BackgroundInputKeepsToTheRegion)
{
    const std::vector<float> texels = randomFloats(4 * 64, 6);
    texture_view* input = texture_upload(context->gl.render, 0x03, texels.data(), floatRegion(4, 3, 3), 15);
    ASSERT_NE(input, nullptr);
    views.push_back(input);
    PatternTreeWriter w;
    const uint32_t rows = w.params({0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0});
    const uint32_t root = w.element(1, 0, 1, rows, {});
    PatternNodeFields fields;
    fields.log2Size = 3;
    fields.tree = root;
    fields.backgroundInput = 0;
    // Columns 1 to 5 and rows 3 to 6. The edges are uneven on purpose to the square, which covers
    // 2 to 5 in both directions, so the two overlap only in part.
    fields.region = {1, 3, 5, 4}; // x, y, width, height
    engine_handle* h = loadPattern(w, fields);
    ASSERT_NE(h, nullptr);

    const float marker = 0.25f;
    decoded_node decoded;
    ASSERT_TRUE(decode_node(*h, h->render_frame, 1, decoded));
    node_header header;
    std::memcpy(&header, decoded.bytes, sizeof header);
    ASSERT_EQ(header.region_flag, 16);
    // Textures are prepared with and without the usage bit 0x20, since the pass may ask the pool
    // for either.
    for (uint8_t blending : {uint8_t(0), uint8_t(0x20)}) {
        texture_desc desc = node_target_desc(header, 1);
        desc.usage = uint8_t(desc.usage | blending);
        // The three are held at the same time and released together afterwards. Releasing one
        // before acquiring the next could yield the same texture three times.
        pass_target marked[3];
        for (pass_target& m : marked) {
            ASSERT_TRUE(acquire_pass_target(m, context->gl.render, desc, nullptr, 0));
            bind_target(m);
            glClearColor(marker, marker, marker, marker);
            glClear(GL_COLOR_BUFFER_BIT);
            finish_target(m);
        }
        for (pass_target& m : marked)
            texture_pool_release(*context->gl.render.textures, m.view);
    }

    node_result results[2];
    results[0].view = input;
    texture_view* view = render(h, 1, results);
    ASSERT_NE(view, nullptr);
    const std::vector<float> got = read(*view, 4, 3);
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            // Width and height are added to the corner: x runs from 1 to below 6 and y from 3 to
            // below 7.
            const bool inRegion = x >= 1 && x < 6 && y >= 3 && y < 7;
            const bool inSquare = x >= 2 && x < 6 && y >= 2 && y < 6;
            for (unsigned c = 0; c < 4; ++c) {
                // An earlier render's pixels never show outside the region.
                float expected = 0.0f;
                // Outside the region zero is expected. A value of 0.25 there would be the marker
                // of a reused texture showing through.
                if (inRegion) {
                    expected = texels[(y * 8 + x) * 4 + c];
                    if (inSquare)
                        expected = c < 3 ? expected + 0.5f : expected + 1.0f * (1.0f - expected);
                }
                ASSERT_NEAR(got[(y * 8 + x) * 4 + c], expected, 1e-4) << x << ", " << y << " channel " << c;
            }
        }
}
