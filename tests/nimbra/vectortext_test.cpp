/*
 * Checks how text becomes numbers by two routes: the stream operator of the vector types and
 * textToValue. Both cut vectors at commas only and drop whatever follows the number inside a
 * piece. They differ on short input: the stream operator leaves the components it did not reach as
 * they were and sets the fail state, while textToValue starts from zero and returns what it got.
 * The last test repeats both routes under a locale whose decimal sign is a comma.
 */
#include "support/TestSupport.h"

#include "nimbra/MathVector.h"
#include "nimbra/description/TextToValue.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <sstream>
#include <string>

using namespace Nimbra;
using Nimbra::Details::textToValue;
using Vec2i = Math::Vector2<int>;
using Vec3i = Math::Vector3<int>;
using Vec4i = Math::Vector4<int>;
using Vec2f = Math::Vector2<float>;
using Vec3f = Math::Vector3<float>;
using Vec4f = Math::Vector4<float>;

TEST(VectorText, TwoIntComponentsFromCommaSeparatedPieces)
{
    struct Case {
        const char* text;
        Vec2i expected;
        bool fails;
        std::string unread;
    };
    // Two pieces are needed, and a piece may be empty: ",," succeeds and changes nothing, but "1,"
    // fails because nothing follows its comma. Letters give 0, numbers out of range stop at the
    // nearest int limit, and fractions are cut towards zero, so -4.2 becomes -4. The comma after
    // the second piece is consumed, which leaves "3" of "1,2,3" for the next read.
    const Case cases[] = {
        {"1,2", {1, 2}, false, ""},
        {"1", {1, 7}, true, ""},
        {"1,", {1, 7}, true, ""},
        {",,", {7, 7}, false, ""},
        {"1,2,3", {1, 2}, false, "3"},
        {"abc,2", {0, 2}, false, ""},
        {"999999999999,5", {INT_MAX, 5}, false, ""},
        {"-999999999999,5", {INT_MIN, 5}, false, ""},
        {" 1 , 2", {1, 2}, false, ""},
        {"1 2,3", {1, 3}, false, ""},
        {"3.7,-4.2", {3, -4}, false, ""},
        {"", {7, 7}, true, ""},
        {",5", {7, 5}, false, ""},
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.text);
        // The 7s mark components that were never written, which a start at zero could not tell
        // apart from a parsed 0.
        Vec2i vector{7, 7};
        stream >> vector;
        EXPECT_EQ(vector.x, c.expected.x) << '"' << c.text << '"';
        EXPECT_EQ(vector.y, c.expected.y) << '"' << c.text << '"';
        EXPECT_EQ(stream.fail(), c.fails) << '"' << c.text << '"';
        // A failed stream yields nothing to getline, so the remainder says something only after a
        // success.
        if (!c.fails) {
            std::string rest;
            std::getline(stream, rest);
            EXPECT_EQ(rest, c.unread) << '"' << c.text << '"';
        }
    }
}

TEST(VectorText, EveryVectorTypeReadsItsComponentCount)
{
    {
        std::istringstream stream("0.5,0.25,1e2");
        Vec3f vector;
        stream >> vector;
        EXPECT_FALSE(stream.fail());
        EXPECT_EQ(vector, (Vec3f{0.5f, 0.25f, 100.0f}));
    }
    {
        std::istringstream stream("1,2,3,4");
        Vec4i vector;
        stream >> vector;
        EXPECT_FALSE(stream.fail());
        EXPECT_EQ(vector, (Vec4i{1, 2, 3, 4}));
    }
    {
        std::istringstream stream("1,2");
        // The third piece is missing: x and y are already stored when the read fails, and z keeps
        // its 9.
        Vec3i vector{9, 9, 9};
        stream >> vector;
        EXPECT_TRUE(stream.fail());
        EXPECT_EQ(vector, (Vec3i{1, 2, 9}));
    }
    {
        // 1e39 lies beyond FLT_MAX, about 3.4e38, so both signs stop at the limit. The letter
        // gives 0, and the empty fourth piece, closed by the last comma, keeps the 5 without
        // failing.
        std::istringstream stream("1e39,-1e39,x,,");
        Vec4f vector{5, 5, 5, 5};
        stream >> vector;
        EXPECT_FALSE(stream.fail());
        EXPECT_EQ(vector, (Vec4f{FLT_MAX, -FLT_MAX, 0.0f, 5.0f}));
    }
    {
        std::istringstream stream("0.5");
        Vec2f vector{3, 3};
        stream >> vector;
        EXPECT_TRUE(stream.fail());
        EXPECT_EQ(vector, (Vec2f{0.5f, 3.0f}));
    }
}

TEST(TextToValue, ScalarsIgnoreTrailingBlanksAndTextAfterTheNumber)
{
    EXPECT_EQ(textToValue<int>(nullptr), 0);
    EXPECT_EQ(textToValue<int>(""), 0);
    EXPECT_EQ(textToValue<int>("12 \t \t"), 12);
    EXPECT_EQ(textToValue<int>("   12"), 12);
    EXPECT_EQ(textToValue<int>("letters"), 0);
    EXPECT_EQ(textToValue<int>("3.7"), 3);
    EXPECT_EQ(textToValue<int>("-5"), -5);
    EXPECT_EQ(textToValue<float>(nullptr), 0.0f);
    EXPECT_EQ(textToValue<float>("0.35"), 0.35f);
    // The exponent belongs to the number, giving 2.5 / 10; reading stops at the first letter after
    // it.
    EXPECT_EQ(textToValue<float>("2.5e-1xyz"), 0.25f);
    // This value is above INT_MAX (2147483647), so unsigned text must not be read through a signed
    // int.
    EXPECT_EQ(textToValue<std::uint32_t>("3735928559"), 3735928559u);
    EXPECT_EQ(textToValue<std::uint32_t>(nullptr), 0u);
}

TEST(TextToValue, VectorsStartFromZeroAndSplitOnlyAtCommas)
{
    EXPECT_EQ(textToValue<Vec3i>(nullptr), (Vec3i{0, 0, 0}));
    EXPECT_EQ(textToValue<Vec3i>(""), (Vec3i{0, 0, 0}));
    // A missing component is not reported to the caller: it simply stays 0.
    EXPECT_EQ(textToValue<Vec3i>("1,2"), (Vec3i{1, 2, 0}));
    EXPECT_EQ(textToValue<Vec2i>("1,2,3,4"), (Vec2i{1, 2}));
    // A blank does not separate, so "1 2" is a single piece that reads as 1, and y keeps its zero.
    // The semicolon below behaves the same way.
    EXPECT_EQ(textToValue<Vec2i>("1 2"), (Vec2i{1, 0}));
    EXPECT_EQ(textToValue<Vec2f>("0.5,0.25"), (Vec2f{0.5f, 0.25f}));
    EXPECT_EQ(textToValue<Vec2f>("0.5;0.25"), (Vec2f{0.5f, 0.0f}));
    EXPECT_EQ(textToValue<Vec4f>("1,2,3,4\t "), (Vec4f{1, 2, 3, 4}));
    EXPECT_EQ(textToValue<Vec4i>("16,16,16,16"), (Vec4i{16, 16, 16, 16}));
}

TEST(TextToValue, NumbersDoNotFollowTheProcessLocale)
{
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    if (!locale.available())
        GTEST_SKIP() << "comma-decimal locale not installed";
    // A parser following this locale would stop at the point and return 0.
    EXPECT_EQ(textToValue<float>("0.5"), 0.5f);
    EXPECT_EQ(textToValue<Vec2f>("1.5,2.25"), (Vec2f{1.5f, 2.25f}));
    std::istringstream stream("0.75,0.125");
    Vec2f vector;
    stream >> vector;
    EXPECT_EQ(vector, (Vec2f{0.75f, 0.125f}));
}
