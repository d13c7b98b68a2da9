// FX-map records with their cooked trees (quadrants with constant and
// program values, an add node) linked into pattern trees and drawn by the
// engine, against the element boxes and level opacities computed here.
#include "../bytecode/ProgramWriter.h"
#include "GraphKit.h"
#include "RenderKit.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace LinkerTest;

namespace {

constexpr unsigned log2Size = 5;
constexpr unsigned side = 1u << log2Size;
constexpr uint32_t kOpacityUid = 55;

constexpr uint32_t kSquarePattern = 1u << 6; // built-in pattern 0 (square)
constexpr uint32_t kOneChild = 1u << 17;

uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A grey FX-map record: background 0.1 inline, "hurst" inline when given.
AssemblyBuilder fxmapGraph(std::vector<Item> root, float hurst)
{
    AssemblyBuilder b;
    b.inputs.push_back({kOpacityUid, 0, {floatBits(0.6f)}});
    const uint32_t fxWord = 1u | (hurst > 0.0f ? 1u << 2 : 0u);
    std::vector<Item> record = {word(recordHeader(8, log2Size, log2Size, 0, 1u << 22)), word(fxWord),
                                block(std::move(root)), word(4242), floatWord(0.1f)};
    if (hurst > 0.0f)
        record.push_back(floatWord(hurst));
    b.outputs.push_back({100, 0x01, b.addNode(record)});
    return b;
}

std::vector<uint8_t> opacityProgram()
{
    Tev::Test::ProgramWriter p;
    const uint16_t v = p.input(kOpacityUid, Tev::Bytecode::TypeFloat1);
    p.emit(Tev::Bytecode::OpMul, Tev::Bytecode::TypeFloat1, {v, p.constantFloat({1.0f})});
    return p.bytes();
}

bool inBox(unsigned x, unsigned y, unsigned x0, unsigned x1, unsigned y0, unsigned y1)
{
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

class PatternRender : public ::testing::TestWithParam<bool> {};

// A square of size (0.5, 0.25) at the centre and one shared child, a square
// of half size with opacity 0.6, in each quadrant. With "hurst" 0.5 and two
// levels the root draws 2/3 and each child 0.6 x 1/3.
TEST_P(PatternRender, QuadrantsDrawTheirSquaresAtLevelOpacities)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    const bool dynamicOpacity = GetParam();
    std::vector<Item> childParameters;
    childParameters.push_back(dynamicOpacity ? program(opacityProgram()) : floatWord(0.6f));
    childParameters.push_back(floatWord(0.5f));
    childParameters.push_back(floatWord(0.5f));
    const std::vector<Item> child = {word(kSquarePattern | (dynamicOpacity ? 2u : 1u) << 19 | 1u << 25),
                                     block(childParameters)};
    const std::vector<Item> root = {word(kSquarePattern | kOneChild | 1u << 25),
                                    block({floatWord(0.5f), floatWord(0.25f)}), block(child)};
    int result = -1;
    const std::string binary = linkAlone(fxmapGraph(root, 0.5f).build(), &result);
    ASSERT_EQ(result, 0);
    const std::vector<float> got = renderBinary(binary, side);
    ASSERT_EQ(got.size(), size_t(side) * side * 4);
    EXPECT_LE(worstDifference(got, side, 1,
                              [](unsigned x, unsigned y) -> std::array<float, 4> {
                                  float v = 0.1f;
                                  if (inBox(x, y, 8, 24, 12, 20))
                                      v += 2.0f / 3.0f;
                                  for (unsigned cx : {8u, 24u})
                                      for (unsigned cy : {8u, 24u})
                                          if (inBox(x, y, cx - 4, cx + 4, cy - 4, cy + 4))
                                              v += 0.2f;
                                  return {quantised8(v), 0, 0, 0};
                              }),
              1.0f / 255.0f + 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(ConstantAndProgramValues, PatternRender, ::testing::Values(false, true));

// An add node walks its child three times: three copies of one square,
// each added into the 8-bit target, which rounds after every draw.
TEST(PatternRenderTree, AddNodeRepeatsItsChild)
{
    const std::vector<Item> square = {word(kSquarePattern | 1u << 19 | 1u << 25),
                                      block({floatWord(0.1f), floatWord(0.25f), floatWord(0.25f)})};
    const std::vector<Item> root = {word(3u | 3u << 8), block(square)};
    int result = -1;
    const std::string binary = linkAlone(fxmapGraph(root, 0.0f).build(), &result);
    ASSERT_EQ(result, 0);
    const std::vector<float> got = renderBinary(binary, side);
    ASSERT_EQ(got.size(), size_t(side) * side * 4);
    float stacked = quantised8(0.1f);
    for (int copy = 0; copy < 3; ++copy)
        stacked = quantised8(stacked + 0.1f);
    EXPECT_LE(worstDifference(got, side, 1,
                              [stacked](unsigned x, unsigned y) -> std::array<float, 4> {
                                  return {inBox(x, y, 12, 20, 12, 20) ? stacked : quantised8(0.1f), 0, 0, 0};
                              }),
              1.0f / 255.0f + 1e-5f);
}

TEST(PatternRecord, BrokenTreesAreRefused)
{
    struct Case {
        const char* name;
        std::vector<Item> root;
    };
    const std::vector<Case> cases = {
        {"shape index past 15", {word(1u << 6 | 16u << 8)}},
        {"image pattern without pattern inputs", {word(2u << 6)}},
        {"pattern kind 3", {word(3u << 6)}},
    };
    for (const Case& c : cases) {
        int result = -1;
        linkAlone(fxmapGraph(c.root, 0.0f).build(), &result);
        EXPECT_EQ(result, SORBEX_LINKER_BAD_ASSEMBLY) << c.name;
    }
}

} // namespace

namespace {

TEST(PatternRecord, ValuesAndTreeLandWhereTheEngineReadsThem)
{
    const std::vector<Item> root = {word(kSquarePattern | 1u << 25), block({floatWord(0.5f), floatWord(0.25f)})};
    int result = -1;
    const std::string binary = linkAlone(fxmapGraph(root, 0.5f).build(), &result);
    ASSERT_EQ(result, 0);
    const ParsedBinary parsed(binary);
    ASSERT_TRUE(parsed.ok);
    const uint8_t* record = parsed.lastOfKind(8);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[3], 1 << 4 | 1 << 6); // background and level factor inline
    EXPECT_EQ(sorbex::read_f32(record + 12), 0.1f);
    EXPECT_EQ(sorbex::read_f32(record + 16), 0.5f);
    // The FX-map's seed starts the walk's state; the block does not inherit
    // it (bit 3 clear), so a second seed node sets the state to its own 0.
    const uint8_t* nodeSeed = parsed.constants() + sorbex::read_u32(record + 8);
    EXPECT_EQ(nodeSeed[0], 4 << 5);
    EXPECT_EQ(nodeSeed[2], 0x01);
    EXPECT_EQ(sorbex::read_u32(nodeSeed + 8), 4242u);
    const uint8_t* blockSeed = parsed.constants() + sorbex::read_u32(nodeSeed + 4);
    EXPECT_EQ(blockSeed[0], 4 << 5);
    EXPECT_EQ(blockSeed[2], 0);
    EXPECT_EQ(sorbex::read_u32(blockSeed + 8), 0u);
    const uint8_t* element = parsed.constants() + sorbex::read_u32(blockSeed + 4);
    EXPECT_EQ(element[0], 1 << 2); // an element with constant rows
    EXPECT_EQ(element[2], 0x01 | 0x08); // a shape, one (absent) child
    EXPECT_EQ(element[3], 0);
    const uint8_t* rows = parsed.constants() + sorbex::read_u32(element + 4);
    EXPECT_EQ(sorbex::read_f32(rows + 4 * 8), 0.5f);
    EXPECT_EQ(sorbex::read_f32(rows + 4 * 9), 0.25f);
    EXPECT_EQ(sorbex::read_f32(rows + 4 * 4), 0.0f); // extent from size and rotation
}

} // namespace

namespace {

// An image pattern: the element samples the FX-map's pattern input (a
// uniform colour) over a transparent background.
TEST(PatternRenderTree, ImageElementsSampleThePatternInput)
{
    AssemblyBuilder b;
    const uint32_t pattern = b.addNode(uniformNode({0.5f, 0.25f, 1.0f, 1.0f}, 3));
    const std::vector<Item> root = {word(2u << 6 | 0x80000000u | 1u << 25), word(0x10 | 1u << 2),
                                    block({floatWord(0.5f), floatWord(0.5f)})};
    const uint32_t fxWord = 1u << 10; // one pattern input, every value the default
    const uint32_t node = b.addNode({word(recordHeader(9, log2Size, log2Size)), word(fxWord), block(root),
                                     word(pattern)});
    b.outputs.push_back({100, 0x01, node});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);
    const std::vector<float> got = renderBinary(binary, side);
    ASSERT_EQ(got.size(), size_t(side) * side * 4);
    // The 8 x 8 pattern is sampled bilinearly with a transparent border, so
    // the element's outer pixels take part of the border; the sample is then
    // premultiplied by its alpha.
    auto weight = [](unsigned p) {
        const float t = ((p + 0.5f) / side - 0.25f) / 0.5f * 8.0f - 0.5f;
        return t < 0.0f ? 1.0f + t : t > 7.0f ? 8.0f - t : 1.0f;
    };
    EXPECT_LE(worstDifference(got, side, 4,
                              [&](unsigned x, unsigned y) -> std::array<float, 4> {
                                  if (!inBox(x, y, 8, 24, 8, 24))
                                      return {0, 0, 0, 0};
                                  const float w = weight(x) * weight(y);
                                  return {quantised8(quantised8(0.5f) * w * w), quantised8(quantised8(0.25f) * w * w),
                                          quantised8(w * w), quantised8(w)};
                              }),
              1.0f / 255.0f + 1e-5f);
}

} // namespace

namespace {

// A square of opacity 0.5 left (-0.25) or right (+0.25) of the centre.
std::vector<Item> sideSquare(float offset)
{
    return {word(kSquarePattern | 1u << 19 | 1u << 23 | 1u << 25),
            block({floatWord(0.5f), floatWord(offset), floatWord(0.0f), floatWord(0.25f), floatWord(0.25f)})};
}

std::vector<uint8_t> inputProgram()
{
    Tev::Test::ProgramWriter p;
    p.input(kOpacityUid, Tev::Bytecode::TypeFloat1); // 0.6: index 1, and "true"
    return p.bytes();
}

// Switch and iteration nodes whose choice is a program: both pick their
// second branch, the right square.
TEST(PatternRenderTree, ProgramsChooseTheBranches)
{
    const std::vector<Item> iteration = {word(2u | 2u << 6 | 2u << 8), program(inputProgram()),
                                         block(sideSquare(-0.25f)), block(sideSquare(0.25f))};
    const std::vector<Item> choice = {word(1u | 2u << 6), program(inputProgram()), block(sideSquare(-0.25f)),
                                      block(sideSquare(0.25f))};
    for (const std::vector<Item>& root : {iteration, choice}) {
        int result = -1;
        const std::string binary = linkAlone(fxmapGraph(root, 0.0f).build(), &result);
        ASSERT_EQ(result, 0);
        const std::vector<float> got = renderBinary(binary, side);
        ASSERT_EQ(got.size(), size_t(side) * side * 4);
        EXPECT_LE(worstDifference(got, side, 1,
                                  [](unsigned x, unsigned y) -> std::array<float, 4> {
                                      return {quantised8(inBox(x, y, 20, 28, 12, 20) ? 0.6f : 0.1f), 0, 0, 0};
                                  }),
                  1.0f / 255.0f + 1e-5f);
    }
}

} // namespace
