// Preset values to and from their text.
#include "data/tree/Vec.h"
#include "vgrdatacontrol/reading/PresetValueText.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Tev::VGRDataControl;
using Tev::Data::Vec;

TEST(PresetValueText, ValuesShowAsTheirText)
{
    // A float shows with six significant digits, so 1.0f / 3.0f gives 0.333333. Components are
    // joined by a bare comma, and a string keeps its quotes without any escaping.
    const std::pair<boost::any, const char*> cases[] = {
        {Vec<float, 3>{{0.5f, 1.0f, 0.25f}}, "0.5,1,0.25"},
        {Vec<float, 1>{{1.0f / 3.0f}}, "0.333333"},
        {Vec<int, 2>{{4, -2}}, "4,-2"},
        {Vec<int, 4>{{1, 2, 3, 4}}, "1,2,3,4"},
        {true, "1"},
        {false, "0"},
        {std::string("moss \"green\""), "moss \"green\""},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(valueToText(vectorizeValue(value)), QString::fromUtf8(text)) << text;
    // This value goes in without vectorizing and must keep its unsigned reading: the same 32 bits
    // taken as signed would show as -1.
    EXPECT_EQ(valueToText(4294967295u), QStringLiteral("4294967295"));
}

TEST(PresetValueText, VectorizingKeepsComponentsAndDropsOtherKinds)
{
    const boost::any ints = vectorizeValue(Vec<int, 3>{{7, 8, 9}});
    // Casting an any by value throws when the held type differs, so this line fixes the vector
    // type along with its components.
    EXPECT_EQ(boost::any_cast<std::vector<int>>(ints), (std::vector<int>{7, 8, 9}));
    EXPECT_TRUE(vectorizeValue(boost::any()).empty());
    // A double is dropped although a float vector is kept, so callers have to hold floats.
    EXPECT_TRUE(vectorizeValue(2.5).empty());
    // A Vec shown without vectorizing, and an empty value, have no text.
    EXPECT_TRUE(valueToText(Vec<int, 2>{{1, 2}}).isEmpty());
    EXPECT_TRUE(valueToText(boost::any()).isEmpty());
}

TEST(PresetValueText, TextsReadBackAsTheirType)
{
    EXPECT_EQ(boost::any_cast<unsigned int>(presetValueFromText(QStringLiteral("12"), ValueType::Integer1)), 12u);
    // Integer1 is held as unsigned int, so -1 wraps to 2^32 - 1.
    EXPECT_EQ(boost::any_cast<unsigned int>(presetValueFromText(QStringLiteral("-1"), ValueType::Integer1)),
              4294967295u);
    using Float3 = Vec<float, 3>;
    using Int2 = Vec<int, 2>;
    const boost::any float3 = presetValueFromText(QStringLiteral("0.5,1,0.25"), ValueType::Float3);
    EXPECT_EQ(boost::any_cast<Float3>(float3)[2], 0.25f);
    const boost::any int2 = presetValueFromText(QStringLiteral("4,-2"), ValueType::Integer2);
    EXPECT_EQ(boost::any_cast<Int2>(int2)[1], -2);
    EXPECT_EQ(boost::any_cast<bool>(presetValueFromText(QStringLiteral("0"), ValueType::Boolean)), false);
    EXPECT_EQ(boost::any_cast<std::string>(presetValueFromText(QStringLiteral("a,b"), ValueType::String)), "a,b");

    // The first text has one component too many, the second one too few for three floats, and x is
    // no number. Color, Grayscale and Text refuse even these plain texts.
    const std::pair<const char*, unsigned int> refused[] = {
        {"1,2", ValueType::Integer1},   {"0.5,0.5", ValueType::Float3}, {"x", ValueType::Float1},
        {"1", ValueType::Color},        {"1", ValueType::Grayscale},    {"text", ValueType::Text},
    };
    for (const auto& [text, type] : refused)
        EXPECT_TRUE(presetValueFromText(QString::fromUtf8(text), type).empty()) << text << " " << type;
}

} // namespace
