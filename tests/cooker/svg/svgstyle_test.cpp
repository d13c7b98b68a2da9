/*
 * Feeds text to the colour and length parsers, then small SVG documents to the reader, and checks
 * the resulting values, shapes and messages. The document tests build a fixture from a string and
 * read back its shapes by index in document order. Paint pointers carry meaning here: null stands
 * for no paint, while an unusable value leaves the inherited pointer in place. Message lists are
 * compared whole, so an extra warning or a changed order fails a test.
 */
#include "SvgTestSupport.h"

#include "cooker/svg/SvgPaint.h"
#include "cooker/svg/SvgStyle.h"

#include <gtest/gtest.h>

using namespace Tev::Cooker::Detail::Svg;
using Tev::Test::SvgReadFixture;
using Tev::Test::svgDocument;

namespace {

// The channels are compared only when ok is true, so the zeros in the refused rows are fillers.
struct ColorCase {
    const char* text;
    bool ok;
    int red, green, blue;
};

// A null fill and a fill that is not solid both give {1, 2, 3}. No caller expects that colour, so
// a missing solid fill fails the comparison instead of crashing.
SvgColor fillColor(const SvgGeometricPolygon& shape)
{
    const auto* solid = dynamic_cast<const SvgFillSolid*>(shape.style()->fill);
    return solid ? solid->color() : SvgColor{1, 2, 3};
}

} // namespace

TEST(SvgStyle, ParseColorReadsHexRgbAndNames)
{
    // Percentages are scaled by 255/100 and cut toward zero, so 50% gives 127. The low eight bits
    // are then kept: 300 becomes 44, and 99999999% becomes 254999997, whose low byte is 189. The
    // product for 2147483647% is 5476083299, past 32 bits, and must still end in 99. Unreadable
    // components count as 0, and the closing parenthesis may be absent.
    const ColorCase cases[] = {
        {"#f00", true, 255, 0, 0},          {"#ff0000", true, 255, 0, 0},     {"  #00ff7f ", true, 0, 255, 127},
        {"#ff00", true, 255, 255, 0},       {"#abc", true, 0xaa, 0xbb, 0xcc}, {"#zz0000", true, 0, 0, 0},
        {"#", true, 0, 0, 0},               {"rgb(100%, 0%, 50%)", true, 255, 0, 127},
        {"rgb(300, 0, 0)", true, 44, 0, 0}, {"RGBA(1,2,3,0.5)", true, 1, 2, 3}, {"rgb(1.5, x, 7", true, 0, 0, 7},
        {"rgb(99999999%, 2147483647%, -2147483648%)", true, 189, 99, 154},
        {"Teal", true, 0, 128, 128},        {"fuchsia", true, 255, 0, 255},   {"currentColor", false, 0, 0, 0},
        {"", false, 0, 0, 0},               {"   ", false, 0, 0, 0},         {"orange", false, 0, 0, 0},
    };
    for (const ColorCase& c : cases) {
        SvgColor color{9, 9, 9};
        EXPECT_EQ(parseColor(QString::fromLatin1(c.text), color), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(color, (SvgColor{std::uint8_t(c.red), std::uint8_t(c.green), std::uint8_t(c.blue)})) << c.text;
        }
    }
}

TEST(SvgStyle, ParseLengthSplitsNumberAndUnit)
{
    struct Case {
        const char* text;
        bool ok;
        float number;
        const char* unit;
    } cases[] = {
        {"300mm", true, 300.0f, "mm"}, {" 12.5 ", true, 12.5f, ""}, {"100%", true, 100.0f, "%"},
        {"1e3", true, 1000.0f, ""},    {"px", false, 0.0f, "px"},  {"", false, 0.0f, ""},
        {"4 2px", false, 0.0f, "px"},  {"-3pt", true, -3.0f, "pt"},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, because a failed parse must also write 0 to the number
        // and still report the unit, as "4 2px" does with "px".
        float number = 99.0f;
        QString unit;
        EXPECT_EQ(parseLength(QString::fromLatin1(c.text), number, unit), c.ok) << c.text;
        EXPECT_FLOAT_EQ(number, c.number) << c.text;
        EXPECT_EQ(unit, QString::fromLatin1(c.unit)) << c.text;
    }
}

TEST(SvgStyle, StyleListKeysAndValuesAreNotTrimmed)
{
    // The space after a semicolon stays in the key, so " stroke" is not taken as stroke. The space
    // after a colon stays in the value, so " none" and " evenodd" do not match their keywords.
    SvgReadFixture fixture(svgDocument(
        "<rect width='10' height='10' style='fill:#ff0000; stroke:#0000ff'/>"
        "<rect width='10' height='10' style='fill: none'/>"
        "<rect width='10' height='10' style='fill:none'/>"
        "<rect width='10' height='10' style='fill-rule: evenodd'/>"
        "<rect width='10' height='10' fill-rule='evenodd'/>"
        "<rect width='10' height='10' fill='#00ff00' style='fill:#ff0000;fill:#0000ff'/>"));
    ASSERT_EQ(fixture.document().shapes().size(), 6u);
    EXPECT_EQ(fillColor(fixture.shape(0)), (SvgColor{255, 0, 0}));
    EXPECT_EQ(fixture.shape(0).style()->stroke, nullptr);
    // The value " none" is refused as a paint, so the default fill stays; the exact "none" in the
    // next shape clears it to null.
    EXPECT_EQ(fixture.shape(1).style()->fill, fixture.document().defaultFill());
    EXPECT_EQ(fixture.shape(2).style()->fill, nullptr);
    EXPECT_FALSE(fixture.shape(3).style()->evenOdd);
    EXPECT_TRUE(fixture.shape(4).style()->evenOdd);
    // The presentation attribute wins over the style list.
    EXPECT_EQ(fillColor(fixture.shape(5)), (SvgColor{0, 255, 0}));
    // Just one warning is expected: the key " stroke" and the value " evenodd" are passed over
    // silently.
    EXPECT_EQ(fixture.messages(), QStringList{"W: SVG Fill ('fill') : Unsupported fill method"});
}

TEST(SvgStyle, RejectedPaintKeepsTheInheritedOneWithAWarning)
{
    SvgReadFixture fixture(svgDocument("<g fill='#123456' stroke='red'>"
                                       "<rect width='10' height='10' fill='currentColor' stroke='url(#nothing)'/>"
                                       "<rect width='10' height='10' fill='url(#missing)' stroke-width='3px'/>"
                                       "</g>"));
    ASSERT_EQ(fixture.document().shapes().size(), 2u);
    EXPECT_EQ(fillColor(fixture.shape(0)), (SvgColor{0x12, 0x34, 0x56}));
    // Has to stop the test on null, as the next check dereferences the stroke.
    ASSERT_NE(fixture.shape(0).style()->stroke, nullptr);
    EXPECT_EQ(fixture.shape(0).style()->stroke->color(), (SvgColor{255, 0, 0}));
    EXPECT_EQ(fillColor(fixture.shape(1)), (SvgColor{0x12, 0x34, 0x56}));
    EXPECT_FLOAT_EQ(fixture.shape(1).style()->strokeWidth, 3.0f);
    // The first rectangle reports its fill and then its stroke. In a fill, url(#missing) is read
    // as a gradient reference and fails on its id; in a stroke, url() is not a supported method at
    // all.
    EXPECT_EQ(fixture.messages(), (QStringList{"W: SVG Fill ('fill') : Unsupported fill method",
                                               "W: SVG Stroke ('stroke') : Unsupported stroke method",
                                               "W: SVG Fill : invalid gradient id"}));
    EXPECT_FALSE(fixture.job().failed);
}

TEST(SvgStyle, OpacityWarnsAndBadTransformFails)
{
    // An opacity of 1 changes nothing and stays silent, so both warnings come from the second
    // group. The last group fails because nothing separates its two transforms.
    SvgReadFixture fixture(svgDocument("<g opacity='1' fill-opacity='1'/>"
                                       "<g opacity='0.5' fill-opacity='.5'/>"
                                       "<g transform='translate(10)rotate(5)'>"
                                       "<rect x='1' y='2' width='10' height='10'/></g>"));
    EXPECT_EQ(fixture.messages(), (QStringList{"W: SVG : 'fill-opacity' property not supported ",
                                               "W: SVG : 'opacity' property not supported ",
                                               "E: SVG : incorrect 'transform' attribute"}));
    EXPECT_TRUE(fixture.job().failed);
    // The matrix stays the parent's: the rectangle is not moved.
    ASSERT_EQ(fixture.document().shapes().size(), 1u);
    // Had translate(10) been kept from the refused list, x would be 11.
    EXPECT_FLOAT_EQ(fixture.shape(0).contours()[0].points[0].x, 1.0f);
}

TEST(SvgStyle, ChildChangesNeverReachTheParentOrItsSiblings)
{
    // The inner rectangle's corner at x = 10 is scaled to 20 and then moved to 25; the opposite
    // order would give 30.
    SvgReadFixture fixture(svgDocument("<g fill='blue' transform='translate(5,0)'>"
                                       "<rect width='10' height='10'/>"
                                       "<g transform='scale(2)' fill='none' stroke='none'><rect width='10' height='10'/></g>"
                                       "<rect width='10' height='10'/>"
                                       "</g>"));
    ASSERT_EQ(fixture.document().shapes().size(), 3u);
    const SvgStyle* parent = fixture.shape(0).style();
    // Compares addresses: siblings without changes of their own share one style object, so a write
    // through either would show in both. The nested group must get a separate one.
    EXPECT_EQ(fixture.shape(2).style(), parent);
    EXPECT_NE(fixture.shape(1).style(), parent);
    EXPECT_EQ(fillColor(fixture.shape(2)), (SvgColor{0, 0, 255}));
    EXPECT_FLOAT_EQ(parent->matrix[2], 5.0f);
    EXPECT_FLOAT_EQ(parent->matrix[0], 1.0f);
    // The child's transform applies after (inside) the parent's: x' = 5 + 2 x.
    EXPECT_FLOAT_EQ(fixture.shape(1).contours()[0].points[1].x, 25.0f);
    EXPECT_EQ(fixture.shape(1).style()->fill, nullptr);
}
