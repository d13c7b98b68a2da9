// The default value of a parameter from its description under an inheritance
// method, and the constant class that carries each editor value type.
#include "vgrdatacontrol/controllers/parameter/ParameterDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tev::VGRDataControl;
using Tev::Data::Vec;
using Tev::VGRData::Desc::Item;
using Tev::VGRData::Desc::Parameter;
using Float1 = Vec<float, 1>;
using Float2 = Vec<float, 2>;
using Float3 = Vec<float, 3>;
using Float4 = Vec<float, 4>;
using Int1 = Vec<int, 1>;
using Int2 = Vec<int, 2>;
using Int3 = Vec<int, 3>;
using Int4 = Vec<int, 4>;

namespace {

// Name, second argument and both strings stay fixed, so a result can differ only through the flags
// and the default. An empty std::any stands for a description that carries no default.
Parameter described(uint32_t flags, std::any defaultValue)
{
    return Parameter(QStringLiteral("p"), 0, flags, std::move(defaultValue), QString(), QString());
}

constexpr uint32_t Zero = Parameter::InheritedIntegerZero;
constexpr uint32_t One = Parameter::InheritedIntegerOne;

} // namespace

// The flags matter only under the two inherited methods. The absolute method passes over them and
// answers the description's own default.
TEST(DescDefaultValue, InheritedMethodsTakeZeroBeforeOneThenTheDescriptionsDefault)
{
    struct Case {
        InheritanceMethod method;
        uint32_t flags;
        unsigned int expected;
    };
    // The default is 7 in each row, so a 0 or 1 can only come from a flag. The third row sets both
    // flags and gets 0, which fixes the order of the checks. The last row is inherited but has
    // neither flag, so it falls through to 7.
    const Case cases[] = {
        {InheritanceMethodInherited, Zero, 0u},
        {InheritanceMethodInheritedLinked, One, 1u},
        {InheritanceMethodInherited, Zero | One, 0u},
        {InheritanceMethodAbsolute, Zero, 7u},
        {InheritanceMethodAbsolute, One, 7u},
        {InheritanceMethodInherited, Parameter::Inheritable, 7u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(descDefaultValue<unsigned int>(c.method, described(c.flags, 7u)), c.expected)
            << c.method << " " << c.flags;
    }
    // The flag fills each component with 1 and does not scale or mix the stored vector. No stored
    // component equals 1, so a partly applied flag would show.
    const Parameter float3 = described(One, Float3{{0.5f, 2.0f, -1.0f}});
    EXPECT_EQ(descDefaultValue<Float3>(InheritanceMethodInherited, float3), (Float3{{1.0f, 1.0f, 1.0f}}));
    EXPECT_EQ(descDefaultValue<Float3>(InheritanceMethodAbsolute, float3),
              (Float3{{0.5f, 2.0f, -1.0f}}));
    // The flag answers before the default is read, so an empty default still gives four ones here.
    EXPECT_EQ(descDefaultValue<Int4>(InheritanceMethodInherited, described(One, std::any())),
              (Int4{{1, 1, 1, 1}}));
    // Each default is the opposite of what its flag gives, so the result proves that the flag
    // decided.
    EXPECT_TRUE(descDefaultValue<bool>(InheritanceMethodInherited, described(One, false)));
    EXPECT_FALSE(descDefaultValue<bool>(InheritanceMethodInherited, described(Zero, true)));
    // Text has no counterpart of one: the flag gives neither "1" nor the stored "abc", while the
    // absolute method still returns "abc".
    EXPECT_EQ(descDefaultValue<std::string>(InheritanceMethodInherited, described(One, std::string("abc"))), "");
    EXPECT_EQ(descDefaultValue<std::string>(InheritanceMethodAbsolute, described(One, std::string("abc"))), "abc");
}

TEST(DescDefaultValue, AbsoluteDefaultsByType)
{
    const auto absolute = InheritanceMethodAbsolute;
    EXPECT_EQ(descDefaultValue<unsigned int>(absolute, described(0, std::any())), 0u);
    // A single signed integer is accepted for an unsigned parameter and wraps modulo 2^32:
    // 4294967296 - 2 = 4294967294.
    EXPECT_EQ(descDefaultValue<unsigned int>(absolute, described(0, Int1{{-2}})), 4294967294u);
    EXPECT_EQ(descDefaultValue<Float3>(absolute, described(0, std::any())), (Float3{}));
    EXPECT_EQ(descDefaultValue<Int2>(absolute, described(0, Int2{{3, -4}})), (Int2{{3, -4}}));
    EXPECT_EQ(descDefaultValue<std::string>(absolute, described(0, std::any())), "");

    // An integer default counts as true when it is not zero, so 5 gives true. A float default is
    // not converted: 3.5 below gives false, and without the exception that other types raise.
    EXPECT_TRUE(descDefaultValue<bool>(absolute, described(0, Int1{{5}})));
    EXPECT_FALSE(descDefaultValue<bool>(absolute, described(0, Int1{{0}})));
    EXPECT_TRUE(descDefaultValue<bool>(absolute, described(0, true)));
    EXPECT_FALSE(descDefaultValue<bool>(absolute, described(0, std::any())));
    EXPECT_FALSE(descDefaultValue<bool>(absolute, described(0, 3.5f)));

    // An enumeration answers the value of its item marked as the default.
    Tev::VGRData::Desc::Items items;
    // appendItem returns the extended list, so each result must be assigned back. No value is
    // passed for an item; the third one ends up with the value 2.
    items = Tev::VGRData::Desc::appendItem(items, QStringLiteral("A"), QString(), QStringLiteral("a"));
    items = Tev::VGRData::Desc::appendItem(items, QStringLiteral("B"), QString(), QStringLiteral("b"));
    items = Tev::VGRData::Desc::appendItem(items, QStringLiteral("C"), QString(), QStringLiteral("c"),
                                           Item::kDefaultItemFlags);
    // The default of an enumeration is its item list, not a number. With the Zero flag also set,
    // the absolute method finds the marked item C and gives 2, while the inherited method gives 0.
    const Parameter enumerated(QStringLiteral("mode"), 16, Parameter::Enumerated | Zero, items, QString(), QString());
    EXPECT_EQ(descDefaultValue<unsigned int>(absolute, enumerated), 2u);
    EXPECT_EQ(descDefaultValue<unsigned int>(InheritanceMethodInherited, enumerated), 0u);
    // Without a marked item the answer is 0, even though the list holds three items.
    items.back().flags = 0;
    const Parameter unmarked(QStringLiteral("mode"), 16, Parameter::Enumerated, items, QString(), QString());
    EXPECT_EQ(descDefaultValue<unsigned int>(absolute, unmarked), 0u);
}

// A stored default of the wrong type throws, unlike a missing one, which gives the zero value. A
// three-component vector is not cut down to two, and a number is not turned into text.
TEST(DescDefaultValue, ADefaultOfAnotherTypeIsRefused)
{
    EXPECT_THROW(descDefaultValue<unsigned int>(InheritanceMethodAbsolute, described(0, 1.5f)), std::bad_any_cast);
    EXPECT_THROW(descDefaultValue<Float2>(InheritanceMethodAbsolute, described(0, Float3{})),
                 std::bad_any_cast);
    EXPECT_THROW(descDefaultValue<std::string>(InheritanceMethodAbsolute, described(0, 1u)), std::bad_any_cast);
}

TEST(NewConstantValue, EachEditorTypeGetsItsConstantClassHoldingTheValue)
{
    using namespace Tev::VGRData::Content;
    // The argument's type picks the class, so the suffix in 3u matters: an unsigned value is
    // carried by the Int32 constant.
    EXPECT_EQ(newConstantValue(3u)->toString(), "3");
    EXPECT_EQ(newConstantValue(3u)->meta().name, QStringLiteral("constantValueInt32"));
    EXPECT_EQ(newConstantValue(true)->meta().name, QStringLiteral("constantValueBool"));
    EXPECT_EQ(newConstantValue(std::string("x y"))->toString(), "x y");
    EXPECT_EQ(newConstantValue(Int3{{1, -2, 3}})->toString(), "1 -2 3");
    EXPECT_EQ(newConstantValue(Float1{{0.1f}})->meta().name, QStringLiteral("constantValueFloat1"));
    EXPECT_EQ(newConstantValue(Float4{{1, 0.5f, -2, 0}})->toString(), "1 0.5 -2 0");
    EXPECT_EQ(newConstantValue(Int2{{0, 0}})->meta().name, QStringLiteral("constantValueInt2"));

    // Equality is that of the values: NaN always changes, -0 does not.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A value has content when it differs from zero by float comparison. NaN equals nothing, so it
    // counts as content; -0 equals 0, so it does not. A bytewise comparison would turn the second
    // and third results around.
    EXPECT_TRUE(newConstantValue(Float2{{nan, 0}})->hasContent());
    EXPECT_FALSE(newConstantValue(Float2{{-0.0f, 0}})->hasContent());
    EXPECT_FALSE(newConstantValue(Float1{{nan}})->value() == (Float1{{nan}}));
}
