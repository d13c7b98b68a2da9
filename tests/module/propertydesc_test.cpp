/*
 * Checks how a PropertyDesc derives its type and defaults, which values it accepts, and how its
 * attributes are read and written. The constructor takes one type or a list of accepted types and
 * fills in the defaults, and setDefaultValue later replaces the default only with a value of a
 * fitting type. Attributes are stored as text in an AttributeMap, so the typed getters and setters
 * are tested against the raw strings they leave behind.
 */
#include "module/PropertyDesc.h"

#include "module/Payloads.h"

#include <gtest/gtest.h>

using namespace Tev::Module;

namespace {

// The fixed size goes only into the type; the payload has three floats whatever is passed. That
// lets the tests show which of the two accepts() looks at.
Value listValue(std::uint64_t fixedSize)
{
    return Value(makeData(Type::makeList(Type(TypeFloat), fixedSize), std::vector<float>(3, 1.0f)));
}

} // namespace

TEST(PropertyDesc, BuildsDefaultsFromTheType)
{
    // With no accepted types the property falls back to void, and its default is a void value
    // rather than an empty one.
    const PropertyDesc fromTypes("in", std::vector<Type>{});
    EXPECT_EQ(fromTypes.type, Type(TypeVoid));
    EXPECT_EQ(fromTypes.defaultValue.type(), Type(TypeVoid));
    EXPECT_TRUE(fromTypes.acceptedTypes.empty());
    EXPECT_TRUE(fromTypes.elementDefaultValue.isEmpty());

    const std::vector<Type> accepted{Type(TypeFloat3, Type::Varying), Type(TypeFloat, Type::Varying)};
    const PropertyDesc varying("color", accepted);
    // The first accepted type becomes the property's own type and decides the default, so the
    // order of the list matters.
    EXPECT_EQ(varying.type, accepted[0]);
    EXPECT_EQ(varying.acceptedTypes, accepted);
    EXPECT_EQ((*varying.defaultValue.payload<std::array<float, 3>>()), (std::array<float, 3>{0, 0, 0}));
    EXPECT_FALSE(varying.handle);

    const PropertyDesc explicitDefault("n", Type(TypeInt), Value(makeData(Type(TypeInt), 9)));
    EXPECT_EQ(*explicitDefault.defaultValue.payload<std::int32_t>(), 9);

    const PropertyDesc list("l", Type::makeList(Type(TypeColorRGBA), 2));
    EXPECT_EQ(list.defaultValue.payload<std::vector<ColorRGBA>>()->size(), 2u);
    // A list property also gets a default for a single element, next to the one for the whole
    // list.
    EXPECT_EQ(*list.elementDefaultValue.payload<ColorRGBA>(), (ColorRGBA{0, 0, 0, 1}));

    // Types that have no default can still be described; the property then starts with an empty
    // default value.
    EXPECT_TRUE(PropertyDesc("none", Type()).defaultValue.isEmpty());
    EXPECT_TRUE(PropertyDesc("end", Type(TypeIdEnd)).defaultValue.isEmpty());
}

TEST(PropertyDesc, AcceptsByTypeIdAndFixedListSize)
{
    PropertyDesc fixed("l", Type::makeList(Type(TypeFloat), 4));
    // The sizes in the types are compared, not the number of elements: this value declares 4 and
    // holds 3, and still passes. A value with the open size 0 does not fit a fixed size.
    EXPECT_TRUE(fixed.accepts(listValue(4)));
    EXPECT_FALSE(fixed.accepts(listValue(3)));
    EXPECT_FALSE(fixed.accepts(listValue(0)));
    EXPECT_FALSE(fixed.accepts(Value()));

    const PropertyDesc open("l", Type::makeList(Type(TypeFloat), 0));
    EXPECT_TRUE(open.accepts(listValue(3)));
    // A property with size 0 takes lists of whatever declared size, and the element type is not
    // compared either: an int list of size 9 fits a float list.
    EXPECT_TRUE(open.accepts(Value(makeData(Type::makeList(Type(TypeInt), 9), std::vector<std::int32_t>{}))));

    // Qualifier and meta are not compared.
    PropertyDesc number("n", Type(TypeInt));
    EXPECT_TRUE(number.accepts(Value(makeData(Type(TypeInt, Type::Uniform), 1))));

    // A float does not fit an int property, so the call leaves the current default of 0 in place.
    // An empty Value is ignored in the same way and does not clear the default.
    number.setDefaultValue(Value(makeData(Type(TypeFloat), 2.0f)));
    EXPECT_EQ(*number.defaultValue.payload<std::int32_t>(), 0);
    number.setDefaultValue(Value());
    EXPECT_EQ(*number.defaultValue.payload<std::int32_t>(), 0);
    Value five(makeData(Type(TypeInt), 5));
    number.setDefaultValue(five);
    *five.payload<std::int32_t>() = 6;
    // Stays 5 although the caller's value was changed to 6 afterwards, so the property must hold
    // its own copy of the payload.
    EXPECT_EQ(*number.defaultValue.payload<std::int32_t>(), 5);

    // The element default is stored unchecked; an empty value clears it.
    number.setElementDefaultValue(Value(makeData(Type(TypeString), std::string("x"))));
    EXPECT_EQ(*number.elementDefaultValue.payload<std::string>(), "x");
    number.setElementDefaultValue(Value());
    EXPECT_TRUE(number.elementDefaultValue.isEmpty());
}

TEST(PropertyDesc, UsageFallsBackToTheName)
{
    PropertyDesc property("albedo", Type(TypeFloat));
    EXPECT_EQ(property.usage(), "albedo");
    // An attribute that is present but empty counts as not set, so the name is used again.
    property.attributes.set("usage", "");
    EXPECT_EQ(property.usage(), "albedo");
    property.attributes.set("usage", "baseColor");
    EXPECT_EQ(property.usage(), "baseColor");
}

TEST(AttributeMap, KnownAttributesReadAndWrite)
{
    AttributeMap attributes;
    EXPECT_EQ(attributes.colorSpace(), ColorSpaceGammaCorrected);
    attributes.setColorSpace(2);
    EXPECT_EQ(attributes.get("colorSpace"), "srgb");
    EXPECT_EQ(attributes.colorSpace(), ColorSpaceSrgb);
    // 3 is not a value the setter accepts, so the text written before it stays.
    attributes.setColorSpace(3);
    EXPECT_EQ(attributes.get("colorSpace"), "srgb");
    attributes.setColorSpace(0);
    EXPECT_EQ(attributes.colorSpace(), ColorSpaceLinear);
    // Names are matched with their case. "Linear" is unknown and reads as the same fallback that a
    // missing attribute gives.
    attributes.set("colorSpace", "Linear");
    EXPECT_EQ(attributes.colorSpace(), ColorSpaceGammaCorrected);

    EXPECT_TRUE(attributes.isVisible());
    // Visibility is stored inverted: hiding writes "isHidden", and showing removes the key instead
    // of writing "0".
    attributes.setVisible(false);
    EXPECT_EQ(attributes.get("isHidden"), "1");
    EXPECT_FALSE(attributes.isVisible());
    attributes.setVisible(true);
    EXPECT_FALSE(attributes.contains("isHidden"));
    // The presence of the key is what hides a property, whatever its text, so even "0" keeps it
    // hidden.
    attributes.set("isHidden", "0");
    EXPECT_FALSE(attributes.isVisible());

    EXPECT_FALSE(attributes.isReadOnly());
    attributes.setReadOnly(true);
    EXPECT_EQ(attributes.get("isReadOnly"), "1");
    attributes.setReadOnly(false);
    EXPECT_FALSE(attributes.isReadOnly());

    // Starts out true, so the check below proves that the call really wrote false. The flag is
    // needed because a missing attribute and an empty one both return "".
    bool found = true;
    EXPECT_EQ(attributes.get("missing", &found), "");
    EXPECT_FALSE(found);
    attributes.set("k", "v1");
    attributes.set("k", "v2");
    EXPECT_EQ(attributes.get("k", &found), "v2");
    EXPECT_TRUE(found);
    attributes.remove("k");
    EXPECT_FALSE(attributes.contains("k"));
}
