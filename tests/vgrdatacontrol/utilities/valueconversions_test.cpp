// Typed values: their codes, conversions between the vector types, reading
// from text; the constants of graph inputs and preset inputs written and
// read through them, and usage lists replaced inside a modification.
#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdata/content/Preset.h"
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tev::VGRDataControl;
using Tev::Data::Vec;
namespace Content = Tev::VGRData::Content;

namespace {

// Passes typed values around in boost::any, where a numeric type code and the held C++ type have
// to agree. valueTypeOf derives the code from the held type, convertValue and valueFromString make
// a value for a wanted code, and the constant services store such values in graph and preset
// inputs. Refusals are told by a false return, and several checks set a value beforehand to show
// that it is left alone. The helpers vec and held build and unpack the exact types.
template <typename T, std::size_t N>
Vec<T, N> vec(std::initializer_list<T> values)
{
    // The list may hold at most N values. With fewer, the remaining elements stay as the default
    // constructor of Vec leaves them.
    Vec<T, N> result;
    std::size_t i = 0;
    for (T value : values)
        result[i++] = value;
    return result;
}

// Copies the value out. any_cast accepts just the exact held type and throws otherwise, so a check
// through this helper tests the type as well as the value.
template <typename T>
T held(const boost::any& value)
{
    return boost::any_cast<T>(value);
}

TEST(ValueConversionsTest, CodesOfHeldTypes)
{
    // Zero stands both for an empty value and for a held type without a code.
    EXPECT_EQ(valueTypeOf(boost::any()), 0u);
    EXPECT_EQ(valueTypeOf(true), ValueType::Boolean);
    EXPECT_EQ(valueTypeOf(Vec<int, 3>()), ValueType::Integer3);
    EXPECT_EQ(valueTypeOf(Vec<float, 4>()), ValueType::Float4);
    EXPECT_EQ(valueTypeOf(std::string("x")), ValueType::String);
    EXPECT_EQ(valueTypeOf(5u), 0u) << "unsigned numbers have no code";
}

TEST(ValueConversionsTest, VectorsAreCutOrPaddedAndOthersRefused)
{
    const boost::any floats = vec<float, 3>({1.9F, -2.5F, 7.0F});
    boost::any out;
    ASSERT_TRUE(convertValue(out, ValueType::Integer2, floats, ValueType::Float3));
    // The comma in a type such as Vec<int, 2> would split the macro's argument, so the type is
    // named through decltype, whose parentheses protect it. The vec call inside is not evaluated.
    // The expected value has its own parentheses for the same reason.
    EXPECT_EQ(held<decltype(vec<int, 2>({}))>(out), (vec<int, 2>({1, -2})));
    // With 0 as the source code, the type comes from the held value. The missing fourth component
    // is filled with zero.
    ASSERT_TRUE(convertValue(out, ValueType::Float4, floats, 0));
    EXPECT_EQ(held<decltype(vec<float, 4>({}))>(out), (vec<float, 4>({1.9F, -2.5F, 7.0F, 0.0F})));
    ASSERT_TRUE(convertValue(out, ValueType::Float2, vec<int, 1>({5}), ValueType::Integer1));
    EXPECT_EQ(held<decltype(vec<float, 2>({}))>(out), (vec<float, 2>({5.0F, 0.0F})));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // None of the three fits an int: NaN has no integer value, and 3e9 lies beyond 2147483647 in
    // size. Each becomes the smallest int, even the positive one, a result that the language
    // itself does not promise for a plain cast.
    ASSERT_TRUE(convertValue(out, ValueType::Integer3, vec<float, 3>({nan, 3e9F, -3e9F}), ValueType::Float3));
    EXPECT_EQ(held<decltype(vec<int, 3>({}))>(out),
              (vec<int, 3>({std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
                            std::numeric_limits<int>::min()})));

    // Any write by the refused conversions below would replace this string.
    out = std::string("kept");
    EXPECT_FALSE(convertValue(out, ValueType::Integer1, true, ValueType::Boolean));
    EXPECT_FALSE(convertValue(out, ValueType::String, floats, ValueType::Float3));
    EXPECT_FALSE(convertValue(out, ValueType::Color, floats, ValueType::Float3));
    EXPECT_FALSE(convertValue(out, ValueType::Float1, boost::any(), 0));
    EXPECT_EQ(held<std::string>(out), "kept");

    ASSERT_TRUE(convertValue(out, ValueType::Boolean, true, ValueType::Boolean));
    EXPECT_TRUE(held<bool>(out));
    ASSERT_TRUE(convertValue(out, ValueType::String, std::string("s"), 0));
    EXPECT_EQ(held<std::string>(out), "s");
    // A source code that is given is taken at its word: claiming Integer2 for a held bool ends in
    // an exception, not in a false return.
    EXPECT_THROW(convertValue(out, ValueType::Float1, true, ValueType::Integer2), boost::bad_any_cast);
}

TEST(ValueConversionsTest, ReadingFromText)
{
    boost::any out;
    ASSERT_TRUE(valueFromString(QStringLiteral("1,2"), ValueType::Integer2, QLatin1Char(','), out));
    EXPECT_EQ(held<decltype(vec<int, 2>({}))>(out), (vec<int, 2>({1, 2})));
    ASSERT_TRUE(valueFromString(QStringLiteral("0.5,-1,2"), ValueType::Float3, QLatin1Char(','), out));
    EXPECT_EQ(held<decltype(vec<float, 3>({}))>(out), (vec<float, 3>({0.5F, -1.0F, 2.0F})));

    out = 7;
    // The rows are too many components, an empty one, too few, text that is no number, and two
    // codes that cannot be read from text.
    for (const auto& [text, type] : std::vector<std::pair<QString, unsigned int>>{
             {QStringLiteral("1,2,3"), ValueType::Integer2},
             {QStringLiteral("1,,2"), ValueType::Integer3},
             {QStringLiteral("1"), ValueType::Float2},
             {QStringLiteral("abc"), ValueType::Integer1},
             {QStringLiteral("1"), ValueType::Color},
             {QStringLiteral("1"), ValueType::Grayscale}}) {
        EXPECT_FALSE(valueFromString(text, type, QLatin1Char(','), out)) << text.toStdString() << " " << type;
    }
    EXPECT_EQ(held<int>(out), 7) << "a refusal leaves the value";

    // Of these texts, just the word false in any letter case and the number zero read as false.
    // Empty text and the word no both give true.
    const struct {
        QString text;
        bool value;
    } booleans[] = {{QString(), true},           {QStringLiteral("FaLsE"), false}, {QStringLiteral("0"), false},
                    {QStringLiteral("12"), true}, {QStringLiteral("no"), true}};
    for (const auto& item : booleans) {
        ASSERT_TRUE(valueFromString(item.text, ValueType::Boolean, QLatin1Char(','), out));
        EXPECT_EQ(held<bool>(out), item.value) << item.text.toStdString();
    }

    // The text is 2^32 - 1. Its 32 bits are kept, so it reads as -1 in a signed int.
    ASSERT_TRUE(valueFromString(QStringLiteral("4294967295"), ValueType::Integer1, QLatin1Char(','), out));
    EXPECT_EQ(held<decltype(vec<int, 1>({}))>(out), (vec<int, 1>({-1})));
    ASSERT_TRUE(valueFromString(QStringLiteral("-3"), ValueType::Integer1, QLatin1Char(','), out));
    EXPECT_EQ(held<decltype(vec<int, 1>({}))>(out), (vec<int, 1>({-3})));
    // Text is taken whole as UTF-8, so the separator inside it does not split it.
    ASSERT_TRUE(valueFromString(QString::fromUtf8("é,x"), ValueType::Text, QLatin1Char(','), out));
    EXPECT_EQ(held<std::string>(out), "é,x");
}

TEST(ConstantValuesTest, GraphInputDefaultsAreRecordedOnlyWhenChanged)
{
    auto input = Content::ParamInput::create(QStringLiteral("f"), ValueType::Float2, true, 0);
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    const boost::any value = vec<float, 2>({0.25F, -0.0F});
    ASSERT_TRUE(setParameterConstantValue(context, *input, &value));
    // The size of the scratch history tells whether a write was recorded, so each step below
    // compares it with an earlier one.
    const std::size_t items = context.scratch().size();
    EXPECT_GT(items, 0u);
    // Float comparison treats -0.0 and 0.0 as equal, so this does not tell which zero was stored.
    // For the same reason the write of 0.0 below counts as no change.
    EXPECT_EQ(held<decltype(vec<float, 2>({}))>(parameterConstantValue(*input)), (vec<float, 2>({0.25F, 0.0F})));

    const boost::any same = vec<float, 2>({0.25F, 0.0F});
    ASSERT_TRUE(setParameterConstantValue(context, *input, &same));
    EXPECT_EQ(context.scratch().size(), items) << "equal value, no history";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const boost::any notANumber = vec<float, 2>({nan, 0.0F});
    ASSERT_TRUE(setParameterConstantValue(context, *input, &notANumber));
    const std::size_t withNan = context.scratch().size();
    EXPECT_GT(withNan, items);
    ASSERT_TRUE(setParameterConstantValue(context, *input, &notANumber));
    EXPECT_GT(context.scratch().size(), withNan) << "NaN never equals";

    // The address is kept to show that a refused write does not even swap the held constant for an
    // equal one.
    auto* before = input->defaultValue.held();
    const boost::any text = std::string("1");
    EXPECT_FALSE(setParameterConstantValue(context, *input, &text));
    EXPECT_FALSE(setParameterConstantValue(context, *input, nullptr));
    EXPECT_EQ(input->defaultValue.held(), before);

    auto colour = Content::ParamInput::create(QStringLiteral("c"), ValueType::Color, true, 0);
    // An input of this type gives a bool, not an empty value, and held would throw if it were
    // empty.
    EXPECT_TRUE(held<bool>(parameterConstantValue(*colour)) == false);
    EXPECT_FALSE(setParameterConstantValue(context, *colour, &value));
}

TEST(ConstantValuesTest, PresetInputValues)
{
    Content::PresetInput presetInput;
    // The type has to be set before a value is written, because the value is judged against it.
    // Preset inputs are written without a ModificationContext, so there is no history to compare
    // here.
    Content::assignDetached(presetInput.type, ValueType::Integer1);
    EXPECT_TRUE(presetInputValue(presetInput).empty());
    // An unsigned number has no type code of its own but is accepted for Integer1. The value is
    // stored as 4000000000 - 4294967296 = -294967296.
    const boost::any number = 4000000000u;
    ASSERT_TRUE(setPresetInputValue(presetInput, &number));
    EXPECT_EQ(held<decltype(vec<int, 1>({}))>(presetInputValue(presetInput)),
              (vec<int, 1>({static_cast<int>(4000000000u)})));
    const boost::any word = std::string("w");
    EXPECT_FALSE(setPresetInputValue(presetInput, &word));

    Content::PresetInput colour;
    Content::assignDetached(colour.type, ValueType::Color);
    // Unlike the graph input of the same type, which reads as false, the preset input has no value
    // at all.
    EXPECT_TRUE(presetInputValue(colour).empty());
    EXPECT_FALSE(setPresetInputValue(colour, &number));
}

TEST(ConstantValuesTest, UsageListsAreReplacedWhole)
{
    auto input = Content::ParamInput::create(QStringLiteral("i"), ValueType::Color, true, 0);
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    ASSERT_TRUE(replaceUsageList(context, input->usages, {{"baseColor", "RGBA", "sRGB"}, {"height", "R", ""}}));
    ASSERT_EQ(input->usages.count(), 2u);
    EXPECT_EQ(input->usages.elementAt(1)->name.value(), "height");
    EXPECT_EQ(input->usages.elementAt(0)->colorspace.value(), "sRGB");
    // An empty list is a valid replacement: it clears both entries and still reports success.
    ASSERT_TRUE(replaceUsageList(context, input->usages, {}));
    EXPECT_EQ(input->usages.count(), 0u);
}

} // namespace
