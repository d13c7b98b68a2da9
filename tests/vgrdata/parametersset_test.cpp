/*
 * Checks the building blocks of descriptions: parameter sets, their parameters, the numbered items
 * of an enumeration and the built-in sets. Parameters are appended to a set in order, and the
 * lookups then differ in which match they prefer: find() takes the first, primaryInput() the last.
 * A parameter's default is held in a std::any, so reading it as an integer depends on the type
 * stored there and on the enumerated flag. The tests share no state, and the built-in sets are
 * created anew on each call.
 */
#include "vgrdata/library/ParametersSet.h"
#include "vgrdata/library/TypeEnum.h"

#include "data/tree/Vec.h"

#include <gtest/gtest.h>

#include <any>

using namespace Tev::VGRData::Desc;

TEST(ParametersSet, KindsZeroAndOneTakeFixedIdentifiers)
{
    // The kind decides, not the name passed in: 0 and 1 replace it with a fixed identifier, while
    // kinds 2 and 3 keep what they are given.
    EXPECT_EQ(ParametersSet(0, QStringLiteral("Common_parameters"), {}, {}).identifier(), QStringLiteral("__common__"));
    EXPECT_EQ(ParametersSet(1, QStringLiteral("Filters_parameters"), {}, {}).identifier(), QStringLiteral("__main__"));
    EXPECT_EQ(ParametersSet(2, QStringLiteral("gradientrgba"), {}, {}).identifier(), QStringLiteral("gradientrgba"));
    EXPECT_EQ(ParametersSet(3, QStringLiteral("quadrant"), {}, {}).identifier(), QStringLiteral("quadrant"));
}

TEST(ParametersSet, DuplicateIdentifiersAreKeptAndFindAnswersTheFirst)
{
    ParametersSet set(1, {}, {}, {});
    // add() returns the set itself, which is what allows the calls to be chained.
    set.add(Parameter(QStringLiteral("intensity"), Type::FLOAT1, 0, std::any(), QStringLiteral("first"), {}))
        .add(Parameter(QStringLiteral("intensity"), Type::FLOAT1, 0, std::any(), QStringLiteral("second"), {}));
    ASSERT_EQ(set.parameters().size(), 2u);
    ASSERT_NE(set.find(QStringLiteral("intensity")), nullptr);
    EXPECT_EQ(set.find(QStringLiteral("intensity"))->label, QStringLiteral("first"));
    // The search is case-sensitive and reports a miss as a null pointer, so callers have to check
    // before they dereference.
    EXPECT_EQ(set.find(QStringLiteral("Intensity")), nullptr);
}

TEST(ParametersSet, PrimaryInputNeedsAnImageTypeAndFlag0x20)
{
    struct Case {
        uint32_t type;
        uint32_t flags;
        bool primary;
    };
    // Flags 35 are 0x23 and contain 0x20, flags 3 do not. Type 256 fails in spite of the flag
    // because it is no image type. Type 2307 is 2304 + 3, so image bits count even when other type
    // bits are set beside them.
    const Case cases[] = {
        {3, 35, true}, {3, 3, false}, {256, 0x20, false}, {1, 0x21, true}, {2, 0x20, true}, {2307, 0x20, true},
    };
    for (const Case& c : cases) {
        ParametersSet set(1, {}, {}, {});
        set.add(Parameter::input(QStringLiteral("input1"), c.type, c.flags, {}, {}));
        EXPECT_EQ(set.primaryInput() != nullptr, c.primary) << c.type << " " << c.flags;
    }

    ParametersSet set(1, {}, {}, {});
    set.add(Parameter::input(QStringLiteral("input1"), 3, 0x23, {}, {}))
        .add(Parameter::input(QStringLiteral("input2"), 3, 0x3, {}, {}));
    ASSERT_NE(set.primaryInput(), nullptr);
    EXPECT_EQ(set.primaryInput()->identifier, QStringLiteral("input1"));
    // Of several flagged inputs the last one added wins: input1 is the answer while input2 lacks
    // 0x20, and input3 with 0x21 then takes over.
    set.add(Parameter::input(QStringLiteral("input3"), 3, 0x21, {}, {}));
    EXPECT_EQ(set.primaryInput()->identifier, QStringLiteral("input3"));
}

TEST(Item, AppendNumbersItemsAndLeavesTheGivenListAlone)
{
    const Items first = appendItem({}, QStringLiteral("A"), {}, QStringLiteral("a"));
    // The new item's value is the length of the list it is appended to, here 1. The result is a
    // new list, so `first` must still have one item afterwards; code that drops the return value
    // adds nothing.
    const Items second = appendItem(first, QStringLiteral("B"), QStringLiteral("tip"), QStringLiteral("b"), 3072);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].value, 0);
    EXPECT_EQ(second[0].flags, 0);
    EXPECT_EQ(second[1].value, 1);
    EXPECT_EQ(second[1].flags, 3072);
    EXPECT_EQ(second[1].identifier, QStringLiteral("b"));
    EXPECT_EQ(second[1].label, QStringLiteral("B"));
    EXPECT_EQ(second[1].description, QStringLiteral("tip"));
}

TEST(Parameter, IntegerDefaultReadsEnumerationsAndIntegerHolders)
{
    Items items = appendItem({}, {}, {}, QStringLiteral("a"));
    items = appendItem(items, {}, {}, QStringLiteral("b"), 3072);
    items = appendItem(items, {}, {}, QStringLiteral("c"), 3072);
    items = appendItem(items, {}, {}, QStringLiteral("d"), 7);
    const Parameter enumerated(QStringLiteral("e"), Type::INTEGER1, Parameter::Enumerated, items, {}, {});
    // The items have the values 0 to 3 in order. Without an argument the first item flagged 3072
    // is chosen, which is "b" with value 1, not "c".
    EXPECT_EQ(enumerated.integerDefault(), 1u);
    EXPECT_EQ(enumerated.integerDefault(7), 3u);
    // No item is flagged 99, and the fallback is 0. Having bits in common is not enough for a
    // match: 99 and the 7 of "d" share the two lowest bits.
    EXPECT_EQ(enumerated.integerDefault(99), 0u);

    // Without the enumerated flag the items are not consulted.
    const Parameter notFlagged(QStringLiteral("e"), Type::INTEGER1, 0, items, {}, {});
    EXPECT_EQ(notFlagged.integerDefault(), 0u);

    // A bare uint32_t, a one-element integer vector and an empty std::any are all accepted, the
    // last one giving 0.
    const Parameter plain(QStringLiteral("p"), Type::INTEGER1, 0, uint32_t{42}, {}, {});
    EXPECT_EQ(plain.integerDefault(), 42u);
    const Parameter vector(QStringLiteral("v"), Type::INTEGER1, 0, Tev::Data::Vec<int, 1>{{9}}, {}, {});
    EXPECT_EQ(vector.integerDefault(), 9u);
    const Parameter none(QStringLiteral("n"), Type::INTEGER1, 0, std::any(), {}, {});
    EXPECT_EQ(none.integerDefault(), 0u);

    const Parameter wrongHolder(QStringLiteral("f"), Type::FLOAT1, 0, Tev::Data::Vec<float, 1>{{1.0f}}, {}, {});
    // A holder of another type throws instead of yielding 0, so integerDefault() must not be
    // called on a parameter with a float default.
    EXPECT_THROW(wrongHolder.integerDefault(), std::bad_any_cast);
}

TEST(Parameter, CopyIsIndependentOfTheOriginal)
{
    Parameter original(QStringLiteral("p"), Type::FLOAT2, 0x40, Tev::Data::Vec<float, 2>{{1.0f, 2.0f}}, {}, {},
                       Attributes{{QStringLiteral("min"), QStringLiteral("0")}});
    Parameter copy = original;
    // The cast to a reference reaches the vector stored inside the copy; a cast by value would
    // change a temporary and the test would prove nothing.
    std::any_cast<Tev::Data::Vec<float, 2>&>(copy.defaultValue)[0] = 5.0f;
    copy.attributes.insert(QStringLiteral("min"), QStringLiteral("1"));
    using Vec2 = Tev::Data::Vec<float, 2>;
    // The alias Vec2 keeps the comma of Vec<float, 2> out of the macro call, where the
    // preprocessor would take it for an argument separator.
    EXPECT_EQ(std::any_cast<Vec2>(original.defaultValue)[0], 1.0f);
    EXPECT_EQ(original.attributes.value(QStringLiteral("min")), QStringLiteral("0"));
}

TEST(Parameter, EditorForInterpretation)
{
    // Most interpretations name their editor directly, but "enum", "matrix" and "sampler" map to a
    // different word, so the name cannot simply be passed through.
    const std::pair<const char*, const char*> cases[] = {
        {"angle", "angle"},   {"color", "color"},       {"enum", "dropdownlist"}, {"matrix", "transformation"},
        {"sizepow2", "sizepow2"}, {"sampler", "text"},
    };
    for (const auto& [interpretation, editor] : cases) {
        const auto found = editorForInterpretation(QString::fromLatin1(interpretation));
        ASSERT_TRUE(found.has_value()) << interpretation;
        EXPECT_EQ(*found, QString::fromLatin1(editor));
    }
    // An interpretation without an editor gives an empty optional, and so does one that differs in
    // case alone.
    EXPECT_FALSE(editorForInterpretation(QStringLiteral("font")).has_value());
    EXPECT_FALSE(editorForInterpretation(QStringLiteral("Angle")).has_value());
}

TEST(BuiltInParametersSets, EachCallBuildsANewSet)
{
    const ParametersSetSPtr first = commonParametersSet();
    const ParametersSetSPtr second = commonParametersSet();
    // The shared pointers are compared by address. Two filters that each call the function
    // therefore get separate sets, and changing one leaves the other as it was.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->primaryInput(), nullptr);
    ASSERT_NE(first->find(QStringLiteral("format")), nullptr);
    EXPECT_EQ(first->find(QStringLiteral("format"))->integerDefault(), 0u);
    EXPECT_EQ(first->find(QStringLiteral("pixelratio"))->integerDefault(), 1u);
    EXPECT_EQ(first->find(QStringLiteral("tiling"))->integerDefault(), 3u);
    EXPECT_EQ(first->find(QStringLiteral("randomseed"))->integerDefault(), 0u);
    EXPECT_EQ(inputParametersSet()->identifier(), QStringLiteral("__main__"));
}
