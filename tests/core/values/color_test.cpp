/*
 * Checks conversion between the RGB and HSV models, packing to 32 bits, and colour arithmetic.
 * Components are floats that may leave the range 0 to 1; they are limited only by clamping or
 * packing. Hue is a fraction of the full circle, so green lies at 1/3.
 */
#include "core/values/Color.h"

#include <gtest/gtest.h>

#include <cmath>

using Tev::Core::Color;

namespace {

// Compares the model as well, since the same three numbers mean different colours in RGB and HSV.
void expectColor(const Color& c, Color::Model model, float c0, float c1, float c2, float alpha)
{
    EXPECT_EQ(c.model(), model);
    EXPECT_NEAR(c.component(0), c0, 1e-6f);
    EXPECT_NEAR(c.component(1), c1, 1e-6f);
    EXPECT_NEAR(c.component(2), c2, 1e-6f);
    EXPECT_NEAR(c.alpha(), alpha, 1e-6f);
}

} // namespace

TEST(Color, RgbToHsv)
{
    expectColor(Color(), Color::RGB, 0, 0, 0, 1);
    expectColor(Color::rgb(1, 0, 0).toHsv(), Color::HSV, 0, 1, 1, 1);
    expectColor(Color::rgb(0, 1, 0, 0.5f).toHsv(), Color::HSV, 1.0f / 3.0f, 1, 1, 0.5f);
    expectColor(Color::rgb(0, 0, 1).toHsv(), Color::HSV, 2.0f / 3.0f, 1, 1, 1);
    expectColor(Color::grey(0.5f).toHsv(), Color::HSV, 0, 0, 0.5f, 1);
    expectColor(Color::grey(0.5f).toHsv().toRgb(), Color::RGB, 0.5f, 0.5f, 0.5f, 1);

    // Doubling all channels changes only the value: hue and saturation match the colour at half
    // strength, and the value stays 2.
    const Color bright = Color::rgb(2, 1, 0).toHsv();
    const Color unit = Color::rgb(1, 0.5f, 0).toHsv();
    expectColor(bright, Color::HSV, unit.hue(), unit.saturation(), 2, 1);
}

TEST(Color, HsvToRgb)
{
    // Hue wraps around, so -0.25 equals 0.75: 0.75 * 6 = 4.5, halfway through the sector from blue
    // to magenta, which gives red 0.5.
    expectColor(Color::hsv(-0.25f, 1, 1).toRgb(), Color::RGB, 0.5f, 0, 1, 1);
    expectColor(Color::hsv(0.75f, 1, 1).toRgb(), Color::RGB, 0.5f, 0, 1, 1);
    expectColor(Color::hsv(1.0f, 1, 1).toRgb(), Color::RGB, 1, 0, 0, 1);
    // Six sectors of the hue circle.
    expectColor(Color::hsv(1.0f / 6, 1, 1).toRgb(), Color::RGB, 1, 1, 0, 1);
    expectColor(Color::hsv(0.5f, 1, 1).toRgb(), Color::RGB, 0, 1, 1, 1);
    // The hue times six is 5.06, so blue has fallen by 0.06 to 0.94.
    expectColor(Color::hsv(5.0f / 6 + 0.01f, 1, 1).toRgb(), Color::RGB, 1, 0, 0.94f, 1);
    for (float h : {0.05f, 0.2f, 0.4f, 0.6f, 0.8f, 0.95f}) {
        const Color back = Color::hsv(h, 0.7f, 0.9f).toRgb().toHsv();
        EXPECT_NEAR(back.hue(), h, 1e-5f);
        EXPECT_NEAR(back.saturation(), 0.7f, 1e-5f);
        EXPECT_NEAR(back.value(), 0.9f, 1e-6f);
    }
}

TEST(Color, PackingGreyInversionAndClamping)
{
    // 0.5 * 255 = 127.5 is cut to 127, or 7F. Passing false writes a full alpha of FF.
    const uint32_t argb = Color::rgb(1, 0.5f, 0, 0.5f).toArgb32(false);
    EXPECT_EQ(argb, 0xFFFF7F00u);
    EXPECT_EQ(Color::rgb(1, 0.5f, 0, 0.5f).toArgb32(true), 0x7FFF7F00u);
    // Packing limits each channel: NaN and -1 become 0, and 2 becomes FF.
    EXPECT_EQ(Color::rgb(NAN, 2, -1).toArgb32(false), 0xFF00FF00u);

    // Turning grey also resets the alpha to 1.
    expectColor(Color::rgb(1, 1, 1, 0.2f).toGrey(), Color::RGB, 1, 1, 1, 1);
    expectColor(Color::rgb(1, 0, 0).toGrey(), Color::RGB, 11.0f / 32, 11.0f / 32, 11.0f / 32, 1);
    expectColor(Color::rgb(0.25f, 0.5f, 1, 0.3f).inverted(), Color::RGB, 0.75f, 0.5f, 0, 0.3f);
    EXPECT_EQ(Color::hsv(0, 0, 0.25f).inverted().model(), Color::HSV);
    EXPECT_NEAR(Color::hsv(0, 0, 0.25f).inverted().value(), 0.75f, 1e-6f);

    expectColor(Color::rgb(2, -1, 0.5f, NAN).clamped(), Color::RGB, 1, 0, 0.5f, 0);
    expectColor(Color::hsv(0.5f, 2, -1, 3).clamped(), Color::HSV, 0.5f, 1, 0, 1);
}

TEST(Color, ArithmeticAndEquality)
{
    // The HSV operand is pure red and is converted first: 0.1 + 1 = 1.1, not clamped. Alphas are
    // added too.
    const Color sum = Color::rgb(0.1f, 0.2f, 0.3f, 0.5f) + Color::hsv(0, 1, 1, 0.25f);
    expectColor(sum, Color::RGB, 1.1f, 0.2f, 0.3f, 0.75f);
    expectColor(sum - Color::rgb(0.1f, 0.1f, 0.1f, 0.25f), Color::RGB, 1.0f, 0.1f, 0.2f, 0.5f);
    // Both are black, but colours in different models are never equal here.
    EXPECT_NE(Color::rgb(0, 0, 0), Color::hsv(0, 0, 0));
    EXPECT_NE(Color::rgb(NAN, 0, 0), Color::rgb(NAN, 0, 0));
    EXPECT_EQ(Color::rgb(0.1f, 0.2f, 0.3f), Color::rgb(0.1f, 0.2f, 0.3f));

    Color a = Color::rgb(1, 0, 0), b = Color::hsv(0.5f, 0.5f, 0.5f, 0.1f);
    a.swap(b);
    expectColor(a, Color::HSV, 0.5f, 0.5f, 0.5f, 0.1f);
    expectColor(b, Color::RGB, 1, 0, 0, 1);
}
