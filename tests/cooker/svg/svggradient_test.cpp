/*
 * Reads small SVG texts through SvgReadFixture and checks the gradients that end up in the
 * document: the coefficients of linear gradients, the order and clamping of stops, what is taken
 * over through href, and how fills find a gradient. Where messages are checked, they are compared
 * as one ordered list, so an SVG text and its list have to change together. The references from
 * linear() point into the fixture's document, so the fixture has to outlive them.
 */
#include "SvgTestSupport.h"

#include <gtest/gtest.h>

using namespace Tev::Cooker::Detail::Svg;
using Tev::Test::SvgReadFixture;
using Tev::Test::svgDocument;

namespace {

// An index out of range throws from at() and a radial gradient throws std::bad_cast, so a wrong
// index never yields a wrong object.
const SvgLinearGradient& linear(SvgReadFixture& fixture, std::size_t i)
{
    return dynamic_cast<const SvgLinearGradient&>(*fixture.document().gradients().at(i));
}

std::vector<float> offsets(const SvgGradient& gradient)
{
    std::vector<float> list;
    for (const SvgGradientStop& stop : gradient.stops) {
        list.push_back(stop.offset);
    }
    return list;
}

} // namespace

TEST(SvgGradient, LinearCoefficientsMapTheUnitSquareOntoTheGradientLine)
{
    SvgReadFixture fixture(svgDocument("<linearGradient id='a' x1='0' x2='100'/>"
                                       "<linearGradient id='b' x1='100' x2='0'/>"
                                       "<linearGradient id='c' x1='0' y1='50' x2='0' y2='100'/>"
                                       "<linearGradient id='d' x1='10' x2='10'/>"
                                       "<linearGradient id='e' x1='0%' x2='100%'/>",
                                       100, 200));
    // The position along a gradient is a * x + b * y + c, with x and y running from 0 to 1 over
    // the 100 by 200 document. Gradient c runs from y 50 to 100, which gives (200 * y - 50) / 50 =
    // 4 * y - 1. A line of no length gives the constant 1, and the percentages of e end in the
    // same result.
    struct Expected {
        float a, b, c;
    } expected[] = {{1, 0, 0}, {-1, 0, 1}, {0, 4, -1}, {0, 0, 1}, {0, 0, 1}};
    for (std::size_t i = 0; i < 5; ++i) {
        const SvgLinearGradient& g = linear(fixture, i);
        EXPECT_FLOAT_EQ(g.a, expected[i].a) << i;
        EXPECT_FLOAT_EQ(g.b, expected[i].b) << i;
        EXPECT_FLOAT_EQ(g.c, expected[i].c) << i;
    }
}

TEST(SvgGradient, StopsAreOrderedClampedAndInherited)
{
    SvgReadFixture fixture(svgDocument(
        "<stop offset='0'/>"
        "<linearGradient id='a' spreadMethod='REFLECT' gradientTransform='scale(2)'>"
        "<stop offset='0.8' stop-color='red'/><stop offset='0.2'/><stop offset='0.5' stop-color='#010203'/>"
        "<stop offset='0.5' style='stop-color:#040506'/></linearGradient>"
        "<stop offset='50%'/><stop offset='1.5' stop-color='nonsense'/><stop/>"
        "<linearGradient id='b' xlink:href='#a'/>"
        "<linearGradient id='c' xlink:href='#a' spreadMethod='' gradientTransform='scale(3'/>"
        "<linearGradient id='a'/><linearGradient/><linearGradient id=''/>"
        "<radialGradient id='r' xlink:href='#nothing' spreadMethod='repeat' cx='5' r='2'/>"));
    // The offset error belongs to the stop without attributes, which is dropped; the 50% stop
    // raises no message. That leaves 4 + 2 = 6 stops in a.
    EXPECT_EQ(fixture.messages(),
              (QStringList{"E: SVG : Orphan gradient stop (no gradient dependency)",
                           "W: SVG Stop ('stop-color') : Unsupported color", "E: SVG Stop : cannot parse 'offset'",
                           "W: SVG Gradient : Unsupported spread method", "E: SVG : incorrect 'transform' attribute",
                           "E: SVG gradient : Already defined gradient identifier",
                           "E: SVG gradient : No gradient identifier", "E: SVG gradient : Empty gradient identifier",
                           "W: Using a radial gradient, which are not supported yet.The radial gradient will be "
                           "replaced by a default color."}));
    ASSERT_EQ(fixture.document().gradients().size(), 4u);
    const SvgLinearGradient& a = linear(fixture, 0);
    // Stops after the element ended still join it; 50% reads as 0, 1.5 as 1.
    EXPECT_EQ(offsets(a), (std::vector<float>{0.0f, 0.2f, 0.5f, 0.5f, 0.8f, 1.0f}));
    // Stops with equal offsets keep their document order: #010203 comes before #040506.
    EXPECT_EQ(a.stops[2].blue, 3);
    EXPECT_EQ(a.stops[3].blue, 6);
    EXPECT_EQ(a.stops[4].red, 255);
    EXPECT_EQ(a.stops[5].red, 0);
    EXPECT_EQ(a.spreadMethod, SvgGradient::Reflect);

    const SvgLinearGradient& b = linear(fixture, 1);
    EXPECT_EQ(b.href, &a);
    EXPECT_TRUE(b.stops.empty());
    // The pointers are compared, not the contents: b has no stops of its own and lends out those
    // of a.
    EXPECT_EQ(b.usedStops(), &a.stops);
    EXPECT_EQ(b.spreadMethod, SvgGradient::Reflect);
    EXPECT_FLOAT_EQ(b.matrix[0], 2.0f);

    // An attribute that is present but unreadable falls back to the default, Pad and a scale of 1,
    // and not to the value of a.
    const SvgLinearGradient& c = linear(fixture, 2);
    EXPECT_EQ(c.spreadMethod, SvgGradient::Pad);
    EXPECT_FLOAT_EQ(c.matrix[0], 1.0f);

    const auto& r = dynamic_cast<const SvgRadialGradient&>(*fixture.document().gradients().at(3));
    EXPECT_EQ(r.href, nullptr);
    EXPECT_EQ(r.spreadMethod, SvgGradient::Repeat);
    EXPECT_FLOAT_EQ(r.cx, 5.0f);
    EXPECT_FLOAT_EQ(r.r, 2.0f);
    EXPECT_EQ(r.usedStops(), nullptr);
}

TEST(SvgGradient, FillsReferToEarlierGradientsOnly)
{
    SvgReadFixture fixture(svgDocument("<rect width='1' height='1' fill='url(#later)'/>"
                                       "<linearGradient id='later'><stop offset='0'/></linearGradient>"
                                       "<rect width='1' height='1' fill=' URL(#later) '/>"));
    EXPECT_EQ(fixture.messages(), QStringList{"W: SVG Fill : invalid gradient id"});
    ASSERT_EQ(fixture.document().shapes().size(), 2u);
    // A fill that cannot be resolved costs the shape only its gradient; the shape itself stays in
    // the document.
    EXPECT_EQ(fixture.shape(0).style()->fill, fixture.document().defaultFill());
    const auto* fill = dynamic_cast<const SvgFillGradient*>(fixture.shape(1).style()->fill);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->gradient(), fixture.document().gradients()[0].get());
}
