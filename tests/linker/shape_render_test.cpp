// Vector shapes: an SVG document turned into the cooker's shape record by the
// cooker's own import, linked and drawn by the engine, against a reference
// rasterised here at pixel centres.
#include "GraphKit.h"
#include "RenderKit.h"

#include "cooker/svg/SvgImport.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace LinkerTest;

namespace {

// The drawings below hard-code a canvas of 32 by 32, which equals side, so one SVG unit is one
// pixel. A different log2Size would shift the expected rectangles against the rendered ones unless
// the SVG sizes change with it.
constexpr unsigned log2Size = 5;
constexpr unsigned side = 1u << log2Size;

std::vector<uint8_t> importedShapes(const QByteArray& body)
{
    // QBuffer works on the byte array it is pointed at and does not copy it, so svg has to be a
    // named variable that outlives buffer.
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">" + body + "</svg>";
    QBuffer buffer(&svg);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    std::ostringstream output;
    Tev::Cooker::Detail::Svg::SvgImportSettings settings;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning a vector cannot do. A failed import is reported here and the caller carries on
    // with whatever was written.
    EXPECT_TRUE(Tev::Cooker::Detail::Svg::importSvgResource(output, buffer, settings));
    // Both iterators below must come from one string; two separate calls of output.str() would
    // give iterators into different temporaries.
    const std::string bytes = output.str();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<Item> shapeNode(const std::vector<uint8_t>& shapes, std::array<float, 4> background)
{
    std::vector<Item> r = {word(recordHeader(11, log2Size, log2Size, 0, 1u << 25)), data(shapes)};
    for (float v : background)
        r.push_back(floatWord(v));
    return r;
}

// The right and bottom edges are excluded: x0 = 4 and w = 8 accept columns 4 to 11, whose centres
// 4.5 to 11.5 lie within the rectangle. With whole-number edges no pixel centre falls on a border.
bool inside(unsigned x, unsigned y, unsigned x0, unsigned y0, unsigned w, unsigned h)
{
    return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
}

TEST(ShapeRender, SolidAndGradientFillsOverTheBackground)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    const std::vector<uint8_t> shapes = importedShapes(
        "<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='0' x2='32'>"
        "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
        "<rect x='4' y='8' width='8' height='12' fill='rgb(255,128,0)'/>"
        "<rect x='16' y='2' width='12' height='28' fill='url(#g)'/>");
    AssemblyBuilder b;
    const uint32_t node = b.addNode(shapeNode(shapes, {0.2f, 0.3f, 0.4f, 1.0f}));
    b.outputs.push_back({100, 0x01, node});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);
    const std::vector<float> got = renderBinary(binary, side);
    // Fatal, because the comparison below needs four floats for each of the 32 * 32 pixels, 4096
    // in all.
    ASSERT_EQ(got.size(), size_t(side) * side * 4);
    // The tolerance is one step of an 8-bit channel plus a little room for float rounding.
    EXPECT_LE(worstDifference(got, side, 4,
                              [](unsigned x, unsigned y) -> std::array<float, 4> {
                                  // This rectangle covers rows 8 to 19 and would cover rows 12 to
                                  // 23 if the image were upside down, so a vertical flip fails the
                                  // test.
                                  if (inside(x, y, 4, 8, 8, 12))
                                      return {1.0f, quantised8(128 / 255.0f), 0.0f, 1.0f};
                                  if (inside(x, y, 16, 2, 12, 28)) {
                                      // The gradient runs from x = 0 to x = 32 in canvas units,
                                      // not across the rectangle, so the divisor is side. Column
                                      // 16 gives t = 16.5 / 32 = 0.515625, already slightly more
                                      // blue than red.
                                      const float t = (x + 0.5f) / side;
                                      return {quantised8(1.0f - t), 0.0f, quantised8(t), 1.0f};
                                  }
                                  return {quantised8(0.2f), quantised8(0.3f), quantised8(0.4f), 1.0f};
                              }),
              1.0f / 255.0f + 1e-5f);
}

TEST(ShapeRecord, BrokenShapeRecordsAreRefused)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> shapes;
    };
    const std::vector<Case> cases = {
        {"strip of more points than the engine draws", {1, 0, 0, 0x80, 0, 0, 0, 0}},
        {"gradient fill before any gradient", {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"strip longer than the data", {1, 0x40, 0x9C, 0, 0, 0, 0, 0}},
        {"unknown command", {7, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Each record is linked in an assembly of its own, so a refusal can be put down to that
    // record, and the non-fatal check lets the remaining cases run after a failure.
    for (const Case& c : cases) {
        AssemblyBuilder b;
        b.outputs.push_back({100, 0x01, b.addNode(shapeNode(c.shapes, {0, 0, 0, 1}))});
        int result = -1;
        linkAlone(b.build(), &result);
        EXPECT_EQ(result, SORBEX_LINKER_BAD_ASSEMBLY) << c.name;
    }
}

} // namespace

namespace {

TEST(ShapeRecord, CommandsBecomeTheEngineShapeList)
{
    // Colour (255, 7, 0), a strip of two points, the end.
    const std::vector<uint8_t> shapes = {3 | 0xF8, 0x3F, 0, 0, 1 | 2 << 3, 0, 0, 0, 0, 0, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    AssemblyBuilder b;
    b.outputs.push_back({100, 0x01, b.addNode(shapeNode(shapes, {0, 0, 0, 1}))});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);
    const ParsedBinary parsed(binary);
    ASSERT_TRUE(parsed.ok);
    const uint8_t* record = parsed.lastOfKind(11);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[3], 1 << 5); // background inline
    // The word at byte 4 of the record is an offset from the start of the binary, not from the
    // record itself.
    const uint8_t* list = parsed.view.start + sorbex::read_u32(record + 4);
    EXPECT_EQ(std::vector<uint8_t>(list, list + 4), (std::vector<uint8_t>{3, 0xFF, 0x07, 0}));
    // The command word 1 | 2 << 3 is split in two here: the command 1, then the point count 2.
    EXPECT_EQ(sorbex::read_u32(list + 4), 1u);
    EXPECT_EQ(sorbex::read_u32(list + 8), 2u);
    // Coordinates widen from 16-bit integers to floats, 0 becoming 0.0 and 0xFFFF becoming 1.0.
    // The two points therefore take 16 bytes, which puts the closing zero word at byte 28.
    EXPECT_EQ(sorbex::read_f32(list + 12), 0.0f);
    EXPECT_EQ(sorbex::read_f32(list + 16), 1.0f);
    EXPECT_EQ(sorbex::read_f32(list + 20), 1.0f);
    EXPECT_EQ(sorbex::read_f32(list + 24), 0.0f);
    EXPECT_EQ(sorbex::read_u32(list + 28), 0u);
}

} // namespace

namespace {

// A blend whose mask is a vector drawing (geometry only, as the cooker
// writes masks): the source inside the shapes, the destination outside.
TEST(ShapeRender, BlendThroughAVectorMask)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">"
                     "<rect x='8' y='4' width='12' height='20' fill='red'/></svg>";
    QBuffer buffer(&svg);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    std::ostringstream output;
    Tev::Cooker::Detail::Svg::SvgImportSettings settings;
    // importedShapes keeps the default settings, so the import is repeated here with this one
    // changed. The red fill must leave no trace in the result.
    settings.coloursOff = 1;
    ASSERT_TRUE(Tev::Cooker::Detail::Svg::importSvgResource(output, buffer, settings));
    const std::string bytes = output.str();

    AssemblyBuilder b;
    // Two flat colours that differ by at least 0.4 in red, green and blue, far beyond the
    // tolerance, so a single pixel taken from the wrong input fails.
    const uint32_t destination = b.addNode(uniformNode({0.1f, 0.2f, 0.9f, 1.0f}, log2Size));
    const uint32_t source = b.addNode(uniformNode({0.8f, 0.6f, 0.1f, 1.0f}, log2Size));
    const uint32_t w = 0 | 1u << 4 | 2u << 6 | 0x100u | 1u << 11; // copy, opacity inline, vector mask
    // The destination comes before the source in the record; swapping them would turn the expected
    // picture inside out. Opacity 1.0 lets the source replace the destination completely inside
    // the mask.
    const uint32_t blend = b.addNode({word(recordHeader(3, log2Size, log2Size)), word(w), word(destination),
                                      word(source), floatWord(1.0f),
                                      data(std::vector<uint8_t>(bytes.begin(), bytes.end()))});
    b.outputs.push_back({100, 0x01, blend});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);
    const std::vector<float> got = renderBinary(binary, side);
    ASSERT_EQ(got.size(), size_t(side) * side * 4);
    EXPECT_LE(worstDifference(got, side, 4,
                              [](unsigned x, unsigned y) -> std::array<float, 4> {
                                  // The mask covers columns 8 to 19 and rows 4 to 23. It is off
                                  // centre both ways, so a mirrored mask is noticed too.
                                  if (inside(x, y, 8, 4, 12, 20))
                                      return {quantised8(0.8f), quantised8(0.6f), quantised8(0.1f), 1.0f};
                                  return {quantised8(0.1f), quantised8(0.2f), quantised8(0.9f), 1.0f};
                              }),
              1.0f / 255.0f + 1e-5f);
}

} // namespace
