/*
 * Exercises the text form of module values in both directions: printing a value with its type, and
 * reading text back under an expected type. A shared table pairs values with their exact typed
 * text, and the round-trip, locale, plain-text and mutation tests run over it. The other tests
 * feed chosen texts to the general reader or directly to the list, matrix, struct and enumeration
 * readers. Success is reported through a flag next to the result, and the two are checked
 * separately because an accepted void text also gives an empty value.
 */
#include "module/PluginDesc.h"
#include "module/ValueParser.h"
#include "module/ValueText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Tev::Module;

namespace {

template <typename P>
Value makeValue(const Type& type, P payload)
{
    return Value(makeData(type, std::move(payload)));
}

// Wraps the reader's result in a Value, so a refused text shows up as an empty value. The local
// flag starts false and is copied out on each call, which lets a test reuse one variable without
// resetting it.
Value parsed(const std::string& text, const Type& expected, bool* ok = nullptr)
{
    bool success = false;
    Value value(valueFromText(text, expected, &success));
    if (ok)
        *ok = success;
    return value;
}

bool equal(const Value& a, const Value& b)
{
    return a.data() && b.data() && a.data()->equals(*b.data());
}

// Makes a new description on each call. Matrix types built from two calls therefore compare equal
// only by content, which the matrix test relies on when it checks the parsed type.
std::shared_ptr<MatrixDesc> matrixDesc(const Type& element, std::uint64_t rows, std::uint64_t columns)
{
    auto desc = std::make_shared<MatrixDesc>();
    desc->elementType = element;
    desc->rows = rows;
    desc->columns = columns;
    return desc;
}

// Without a default argument the description's default stays null, and a struct built from it
// starts that member at the default of its type, such as 0 for an int.
std::shared_ptr<StructDesc::Member> memberDesc(const std::string& name, const Type& type,
                                               std::shared_ptr<Value> defaultValue = {})
{
    auto member = std::make_shared<StructDesc::Member>();
    member->name = name;
    member->type = type;
    member->defaultValue = std::move(defaultValue);
    return member;
}

// Members a (float, default 1) and c (int, no default).
std::shared_ptr<StructDesc> acDesc()
{
    auto desc = std::make_shared<StructDesc>("AC");
    desc->members.push_back(memberDesc("a", Type(TypeFloat), std::make_shared<Value>(makeData(Type(TypeFloat), 1.0f))));
    desc->members.push_back(memberDesc("c", Type(TypeInt)));
    return desc;
}

// Pairs a value with the exact text expected from the typed printer.
struct GoldenCase {
    Value value;
    std::string typed;
};

// Values of every type id with the typed texts the text form prescribes;
// each parses back equal through the general reader without an expected type.
std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    auto add = [&cases](Value value, const std::string& typed) { cases.push_back({std::move(value), typed}); };

    add(makeValue(Type(TypeBool), false), "bool(false)");
    add(makeValue(Type(TypeBool2), std::array<bool, 2>{true, false}), "bool2(true,false)");
    add(makeValue(Type(TypeBool3), std::array<bool, 3>{true, true, false}), "bool3(true,true,false)");
    add(makeValue(Type(TypeBool4), std::array<bool, 4>{false, true, false, true}), "bool4(false,true,false,true)");
    // The smallest 32-bit integer has no positive counterpart, so a reader that collects the
    // digits in a signed int before negating would overflow.
    add(makeValue(Type(TypeInt), std::numeric_limits<std::int32_t>::min()), "int(-2147483648)");
    add(makeValue(Type(TypeInt2), std::array<std::int32_t, 2>{-1, 2}), "int2(-1,2)");
    add(makeValue(Type(TypeInt3), std::array<std::int32_t, 3>{1, 2, 3}), "int3(1,2,3)");
    add(makeValue(Type(TypeInt4), std::array<std::int32_t, 4>{0, 0, 0, 2147483647}), "int4(0,0,0,2147483647)");
    add(makeValue(Type(TypeUInt), 4294967295u), "uint(4294967295)");
    add(makeValue(Type(TypeUInt2), std::array<std::uint32_t, 2>{1, 2}), "uint2(1,2)");
    add(makeValue(Type(TypeUInt3), std::array<std::uint32_t, 3>{1, 2, 3}), "uint3(1,2,3)");
    add(makeValue(Type(TypeUInt4), std::array<std::uint32_t, 4>{4, 3, 2, 1}), "uint4(4,3,2,1)");
    // 0.1f is not exactly a tenth. The longer text identifies the stored float, so reading it
    // gives the same value back.
    add(makeValue(Type(TypeFloat), 0.1f), "float(0.100000001)");
    add(makeValue(Type(TypeFloat), std::numeric_limits<float>::max()), "float(3.402823466e+38)");
    // Equality treats both zeros alike, so only the comparison of the printed text notices a lost
    // sign.
    add(makeValue(Type(TypeFloat), -0.0f), "float(-0)");
    add(makeValue(Type(TypeFloat), std::numeric_limits<float>::infinity()), "float(inf)");
    add(makeValue(Type(TypeFloat2), std::array<float, 2>{1e10f, 1e-5f}), "float2(1e+10,9.99999975e-06)");
    add(makeValue(Type(TypeFloat3), std::array<float, 3>{0.5f, -1, 2}), "float3(0.5,-1,2)");
    add(makeValue(Type(TypeFloat4), std::array<float, 4>{1, 2, 3, 4}), "float4(1,2,3,4)");
    add(makeValue(Type(TypeDouble), 0.1), "double(0.100000000000000006)");
    add(makeValue(Type(TypeDouble2), std::array<double, 2>{1.5, -2.5}), "double2(1.5,-2.5)");
    add(makeValue(Type(TypeDouble3), std::array<double, 3>{1e-300, 0, 1}), "double3(1.00000000000000003e-300,0,1)");
    add(makeValue(Type(TypeDouble4), std::array<double, 4>{1, 2, 3, 4}), "double4(1,2,3,4)");
    add(makeValue(Type(TypeColorRGB), ColorRGB{1, 0.5f, 0.25f}), "ColorRGB(1,0.5,0.25)");
    add(makeValue(Type(TypeColorRGBA), ColorRGBA{0.1f, 0, 0, 1}), "ColorRGBA(0.100000001,0,0,1)");
    Matrix3f matrix3;
    // Numbering the elements 1 to 9 shows their order in the text: the first float3 holds m[0] to
    // m[2].
    matrix3.m = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    add(makeValue(Type(TypeMatrix3f), matrix3), "Matrix3f(float3(1,2,3),float3(4,5,6),float3(7,8,9))");
    Transform transform;
    // Only the translation is set; the identity matrix in the expected text is the default.
    transform.translation = {1, 2, 3};
    add(makeValue(Type(TypeTransform), transform),
        "Transform(Matrix3f(float3(1,0,0),float3(0,1,0),float3(0,0,1)),float3(1,2,3))");
    // The comma and parentheses belong to the string, so the reader must not take them for item or
    // annotation ends.
    add(makeValue(Type(TypeString), std::string("hello, (world)")), "string(\"hello, (world)\")");
    add(makeValue(Type(TypeString), std::string()), "string(\"\")");

    add(makeValue(Type::makeList(Type(TypeInt), 3), std::vector<std::int32_t>{1, 2, 3}), "list<int>[3](1,2,3)");
    add(makeValue(Type::makeList(Type(TypeFloat), 0), std::vector<float>{}), "list<float>[0]()");
    // 35 entries with every third one true give "true,false,false,true,..."; the same rule builds
    // the expected text, with no comma before the first entry.
    BoolSequence bits;
    for (int i = 0; i < 35; ++i)
        bits.push_back(i % 3 == 0);
    std::string bitText;
    for (int i = 0; i < 35; ++i)
        bitText += std::string(i ? "," : "") + (i % 3 == 0 ? "true" : "false");
    add(makeValue(Type::makeList(Type(TypeBool), 35), bits), "list<bool>[35](" + bitText + ")");
    // The quotes keep the comma in "a,b" from splitting it into two items.
    add(makeValue(Type::makeList(Type(TypeString), 2), std::vector<std::string>{"a,b", "c"}),
        "list<string>[2](\"a,b\",\"c\")");
    add(makeValue(Type::makeList(Type(TypeInt2), 2), std::vector<std::array<std::int32_t, 2>>{{1, 2}, {3, 4}}),
        "list<int2>[2](int2(1,2),int2(3,4))");
    add(makeValue(Type::makeList(Type(TypeColorRGBA), 1), std::vector<ColorRGBA>{{0, 0, 0, 1}}),
        "list<ColorRGBA>[1](ColorRGBA(0,0,0,1))");
    add(makeValue(Type::makeList(Type(TypeMatrix3f), 1), std::vector<Matrix3f>{Matrix3f()}),
        "list<Matrix3f>[1](Matrix3f(float3(1,0,0),float3(0,1,0),float3(0,0,1)))");
    // The list type names no element type, so each item prints its own, as in int(1). The inner
    // list<float> does name one, and its items print bare as 1,2.
    std::vector<Value> mixed;
    mixed.push_back(makeValue(Type(TypeInt), 1));
    mixed.push_back(makeValue(Type(TypeString), std::string("s")));
    mixed.push_back(makeValue(Type::makeList(Type(TypeFloat), 2), std::vector<float>{1, 2}));
    add(makeValue(Type::makeList(Type(), 3), std::move(mixed)), "list[3](int(1),string(\"s\"),list<float>[2](1,2))");

    auto mode = std::make_shared<EnumDesc>("Mode");
    mode->entries = {{"Off", 0, "", ""}, {"On", 2, "", ""}};
    // An enumeration prints its number, 2, and not the entry name "On".
    add(makeValue(Type::makeEnum(mode, 0), Enum(mode, 2)), "enum{Mode}(2)");

    auto point = std::make_shared<StructDesc>("Point");
    point->members.push_back(memberDesc("x", Type(TypeFloat)));
    point->members.push_back(memberDesc("tags", Type::makeList(Type(TypeString), 0)));
    Struct pointValue(point);
    pointValue.member("x")->value = std::make_shared<Value>(makeValue(Type(TypeFloat), 2.5f));
    // The member is declared as a list of count 0 but receives a list of two strings. The text
    // shows the value's own type, list<string>[2], and not the declared one.
    pointValue.member("tags")->value =
        std::make_shared<Value>(makeValue(Type::makeList(Type(TypeString), 2), std::vector<std::string>{"u", "v"}));
    add(makeValue(Type::makeStruct(point, 0), pointValue),
        "struct{Point}(x=float(2.5),tags=list<string>[2](\"u\",\"v\"))");

    // A struct holding a struct and a matrix.
    auto outer = std::make_shared<StructDesc>("Outer");
    outer->members.push_back(memberDesc("p", Type::makeStruct(point, 0)));
    outer->members.push_back(memberDesc("m", Type::makeMatrix(matrixDesc(Type(TypeInt), 1, 2), 0)));
    // Member m is left alone, so its text comes from the default matrix of the description: one
    // row by two columns, both int(0).
    Struct outerValue(outer);
    outerValue.member("p")->value = std::make_shared<Value>(makeValue(Type::makeStruct(point, 0), pointValue));
    add(makeValue(Type::makeStruct(outer, 0), outerValue),
        "struct{Outer}(p=struct{Point}(x=float(2.5),tags=list<string>[2](\"u\",\"v\")),"
        "m=matrix<int>[1][2](int(0),int(0)))");

    const auto floats = matrixDesc(Type(TypeFloat), 2, 2);
    // A matrix built from its description already holds rows times columns default elements, here
    // four, so the last one can be changed in place through its payload.
    Matrix matrix(floats);
    *matrix.elements()[3].payload<float>() = 4.5f;
    add(makeValue(Type::makeMatrix(floats, 0), matrix), "matrix<float>[2][2](float(0),float(0),float(0),float(4.5))");
    const auto colors = matrixDesc(Type(TypeColorRGB), 1, 1);
    add(makeValue(Type::makeMatrix(colors, 0), Matrix(colors)), "matrix<ColorRGB>[1][1](ColorRGB(0,0,0))");
    return cases;
}

} // namespace

TEST(ValueParser, GoldenTypedTextsPrintAndParseBackEqual)
{
    for (const auto& c : goldenCases()) {
        EXPECT_EQ(valueToTypedText(c.value, nullptr, true), c.typed);
        bool ok = false;
        // With no expected type, everything about the type has to come from the annotation in the
        // text.
        const Value back = parsed(c.typed, Type(), &ok);
        EXPECT_TRUE(ok) << c.typed;
        EXPECT_TRUE(equal(back, c.value)) << c.typed << " read back as " << valueToTypedText(back, nullptr, true);
    }
}

TEST(ValueParser, GoldenTextsAreTheSameUnderACommaDecimalLocale)
{
    // Locale-dependent formatting would write 0.5 as 0,5 here, and the comma would also split the
    // item in two on reading.
    Tev::Test::ScopedLocale comma(Tev::Test::commaDecimalLocale());
    // Stops the test when no such locale can be set, since it would otherwise pass without testing
    // anything.
    ASSERT_TRUE(comma.available());
    for (const auto& c : goldenCases()) {
        EXPECT_EQ(valueToTypedText(c.value, nullptr, true), c.typed);
        EXPECT_TRUE(equal(parsed(c.typed, Type()), c.value)) << c.typed;
    }
}

TEST(ValueParser, PlainTextsWithoutParenthesesReadBackWithTheExpectedType)
{
    for (const auto& c : goldenCases()) {
        const std::string plain = valueToText(c.value);
        // Plain text with a parenthesis would be read as an annotated value and only the inner
        // part kept, so it cannot be expected to come back whole.
        if (plain.find('(') != std::string::npos)
            continue;
        bool ok = false;
        const Value back = parsed(plain, c.value.type(), &ok);
        EXPECT_TRUE(ok) << plain;
        EXPECT_TRUE(equal(back, c.value)) << plain;
    }
}

TEST(ValueParser, QualifiedAndParenthesisedTextsDoNotReadBackUnchanged)
{
    bool ok = true;
    // Qualifiers never reach a parsed payload.
    const Value varying = parsed("varying int(-5)", Type(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(varying.type(), Type(TypeInt));

    // Plain texts holding parentheses are cut at the first "(".
    parsed("Matrix3f(float3(1,0,0),float3(0,1,0),float3(0,0,1)),float3(0,0,0)", Type(TypeTransform), &ok);
    EXPECT_FALSE(ok);
    // No type is called "a", so the expected string type stands and the content between the
    // parentheses, "b", becomes the value. The trailing "c" is dropped.
    EXPECT_TRUE(parsed("a(b)c", Type(TypeString)).payload<std::string>() != nullptr);
    EXPECT_EQ(*parsed("a(b)c", Type(TypeString)).payload<std::string>(), "b");

    // A list of enumerations prints an element type text that does not read back.
    auto mode = std::make_shared<EnumDesc>("Mode");
    const Value enums = makeValue(Type::makeList(Type::makeEnum(mode, 0), 2), std::vector<Enum>{Enum(mode, 2), Enum(mode, 0)});
    parsed(valueToTypedText(enums), Type(), &ok);
    EXPECT_FALSE(ok);

    // Double quotes inside strings move where list items are cut.
    const Value quotes = makeValue(Type::makeList(Type(TypeString), 2), std::vector<std::string>{"a\"", "b"});
    const Value back = parsed(valueToTypedText(quotes), Type(), &ok);
    // Accepts a refusal as well as a value that differs; the only outcome ruled out is an
    // unchanged round trip.
    EXPECT_FALSE(ok && equal(back, quotes));

    // A plug-in reads back without its plug-in; void reads back as no payload.
    const Value plugin = parsed("Plugin()", Type(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(plugin.type(), Type());
    // The payload pointer itself is valid; it is the shared pointer stored behind it that is null.
    EXPECT_EQ(*plugin.payload<PluginSPtr>(), nullptr);
    // An empty value with ok set: emptiness alone does not mean that reading failed.
    EXPECT_TRUE(parsed("void(void)", Type(), &ok).isEmpty());
    EXPECT_TRUE(ok);
}

TEST(ValueParser, AnnotationsAndExpectedTypes)
{
    bool ok = false;
    // The annotation in the text wins over the expected type, so a float comes back although an
    // int was asked for.
    const Value annotated = parsed("float(1.5)", Type(TypeInt), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(*annotated.payload<float>(), 1.5f);
    EXPECT_EQ(*parsed("(3)", Type(TypeInt), &ok).payload<std::int32_t>(), 3);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(parsed("int(3", Type(TypeInt), &ok).isEmpty());
    EXPECT_FALSE(ok);
    // Text after the closing parenthesis is ignored, while a missing closing parenthesis, as
    // above, refuses the whole text.
    EXPECT_EQ(*parsed("int(3)xyz", Type(), &ok).payload<std::int32_t>(), 3);
    // With an unknown name and no expected type, the content is read again as typed text:
    // x(float(2)) gives float 2. In x(y(2)) below, that ends at a bare 2 with no type, which is
    // refused.
    EXPECT_EQ(*parsed("x(float(2))", Type(), &ok).payload<float>(), 2.0f);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(parsed("2", Type(), &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(parsed("x(y(2))", Type(), &ok).isEmpty());
    EXPECT_FALSE(ok);
    // One component where three are needed is refused, and the result reports the default type,
    // not float3. With three components the type is float3, without the Uniform qualifier.
    EXPECT_EQ(parsed("12", Type(TypeFloat3, Type::Uniform), &ok).type(), Type());
    EXPECT_FALSE(ok);
    EXPECT_EQ(parsed("1,2,3", Type(TypeFloat3, Type::Uniform), &ok).type(), Type(TypeFloat3));
    EXPECT_TRUE(ok);

    EXPECT_TRUE(parsed("void", Type(TypeVoid), &ok).isEmpty());
    EXPECT_TRUE(ok);
    // The word is matched with its case.
    parsed("Void", Type(TypeVoid), &ok);
    EXPECT_FALSE(ok);

    // A plug-in accepts empty content only.
    parsed("", Type(TypePlugin), &ok);
    EXPECT_TRUE(ok);
    parsed("x", Type(TypePlugin), &ok);
    EXPECT_FALSE(ok);

    // A single bool is not trimmed, so the leading blank refuses it; the same blank before a list
    // item is accepted.
    parsed(" true", Type(TypeBool), &ok);
    EXPECT_FALSE(ok);
    parsed("1", Type(TypeBool), &ok);
    EXPECT_TRUE(ok);
    parsed("1", Type(40), &ok);
    EXPECT_FALSE(ok);
    // A list type without meta is a list of values: items name their type.
    parsed("1", Type(TypeList), &ok);
    EXPECT_FALSE(ok);
    // The count written in the text is not used: the text says 0, one item is read, and the
    // resulting type says 1.
    EXPECT_EQ(parsed("list[0](int(1))", Type(TypeList), &ok).type(), Type::makeList(Type(), 1));
    EXPECT_TRUE(ok);
    // Void cannot be the element type of a typed list, although a list of values may hold void
    // items.
    parsed("void", Type::makeList(Type(TypeVoid), 0), &ok);
    EXPECT_FALSE(ok);
    parsed("1", Type::makeList(Type::makeList(Type(TypeInt), 0), 0), &ok);
    EXPECT_FALSE(ok);

    // The public entry forwards to the same reader.
    EXPECT_EQ(*Value(parseValue("int(7)", Type())).payload<std::int32_t>(), 7);
    // Failure gives a null pointer, and the flag argument may be null.
    EXPECT_EQ(parseValue("int(7", Type(), nullptr), nullptr);
}

TEST(ValueParser, ListsReadAllItemsOrNothing)
{
    bool ok = false;
    // The expected type says seven varying ints, but count and qualifier come out as the three
    // items read and no qualifier. Blanks around the items are trimmed.
    const Value ints = parsed("1, 2 ,3", Type::makeList(Type(TypeInt, Type::Varying), 7), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ints.type(), Type::makeList(Type(TypeInt), 3));
    EXPECT_EQ((*ints.payload<std::vector<std::int32_t>>()), (std::vector<std::int32_t>{1, 2, 3}));

    const Value bools = parsed(" true,0", Type::makeList(Type(TypeBool), 0), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(bools.payload<BoolSequence>()->size(), 2u);
    EXPECT_TRUE((*bools.payload<BoolSequence>())[0]);

    // Empty text under these element types is a valid list of count 0. The next loop passes empty
    // text for single values, where it is refused; id 22 appears in both loops to show the
    // difference.
    for (const std::uint32_t id : {0u, 2u, 7u, 14u, 22u, 26u, 27u, 29u, 30u, 31u}) {
        const Value empty = parsed("", Type::makeList(Type(id), 0), &ok);
        EXPECT_TRUE(ok) << id;
        EXPECT_EQ(empty.type(), Type::makeList(Type(id), 0)) << id;
    }
    for (const std::uint32_t id : {3u, 15u, 22u, 23u, 24u, 25u}) {
        parsed("", Type(id), &ok);
        EXPECT_FALSE(ok) << id;
    }

    // An empty item between two commas is an error and is not skipped, and it fails the whole
    // list.
    parsed("1,,2", Type::makeList(Type(TypeInt), 0), &ok);
    EXPECT_FALSE(ok);
    parsed("1,x", Type::makeList(Type(TypeInt), 0), &ok);
    EXPECT_FALSE(ok);
    // String items are taken literally, so "int(1)" stays text. The int list further down refuses
    // the same item because it expects bare numbers.
    EXPECT_EQ(listFromText<TypeString>("int(1)", Type(TypeString), &ok), std::vector<std::string>{"int(1)"});
    EXPECT_TRUE(ok);
    const auto strings = listFromText<TypeString>("\"a,b\", \"c\"", Type(TypeString), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(strings, (std::vector<std::string>{"a,b", "c"}));

    // Items with several components need their own annotation, since in a bare 1,2,3,4 nothing
    // shows where one item ends. A single item of another type, such as float2, empties the whole
    // result.
    EXPECT_EQ(listFromText<TypeInt2>("int2(1,2),int2(3,4)", Type(TypeInt2), &ok),
              (std::vector<std::array<std::int32_t, 2>>{{1, 2}, {3, 4}}));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(listFromText<TypeInt2>("1,2,3,4", Type(TypeInt2), &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(listFromText<TypeInt2>("int2(1,2),float2(3,4)", Type(TypeInt2), &ok).empty());
    EXPECT_FALSE(ok);
    listFromText<TypeInt>("int(1)", Type(TypeInt), &ok);
    EXPECT_FALSE(ok);

    // Elements of a list of values may mix types; items must name their type.
    const Value any = parsed("list[0](int(1),float(2),void(void))", Type(), &ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(any.payload<std::vector<Value>>());
    const auto& elements = *any.payload<std::vector<Value>>();
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[1].type(), Type(TypeFloat));
    EXPECT_TRUE(elements[2].isEmpty());

    // Enumeration elements keep their description; the list meta does not.
    auto mode = std::make_shared<EnumDesc>("Mode");
    // An empty annotation name falls back to the expected type.
    const Value enums = parsed("(enum{Mode}(2),enum{Mode}(0))", Type::makeList(Type::makeEnum(mode, 0), 0), &ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(enums.payload<std::vector<Enum>>());
    // The list type carries a bare TypeEnum element and the number of items read, so the
    // description has to be taken from the elements.
    EXPECT_EQ(enums.type(), Type::makeList(Type(TypeEnum), 2));
    EXPECT_EQ(enums.type().listElementType().meta, nullptr);
    const auto& values = *enums.payload<std::vector<Enum>>();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], Enum(mode, 2));
    ASSERT_TRUE(values[1].description());
    EXPECT_EQ(values[1].description()->name, "Mode");
}

TEST(ValueParser, MatricesKeepDefaultsForUnreadableElements)
{
    const Type floats = Type::makeMatrix(matrixDesc(Type(TypeFloat), 2, 2), Type::Uniform);
    bool ok = true;
    // The number of items must equal rows times columns: three items for a 2 by 2 matrix are
    // refused, and the result has no elements.
    EXPECT_TRUE(matrixFromText("1,2,3", floats, &ok).elements().empty());
    EXPECT_FALSE(ok);
    // Unlike a list, a matrix with the right item count succeeds even when an item cannot be read.
    // The element for "x" stays at its default of 0, so ok does not mean that all elements were
    // read.
    const Matrix partial = matrixFromText("1,x,3,4", floats, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(partial.elements().size(), 4u);
    EXPECT_EQ(*partial.elements()[0].payload<float>(), 1.0f);
    EXPECT_EQ(*partial.elements()[1].payload<float>(), 0.0f);

    // An annotated item replaces its element, type included: the float matrix ends up with an int
    // element and an empty one.
    const Value value = parsed("(1,int(2),void(void),4)", floats, &ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(value.payload<Matrix>());
    EXPECT_EQ(value.type(), Type::makeMatrix(matrixDesc(Type(TypeFloat), 2, 2), Type::QualifierNone));
    const auto& elements = value.payload<Matrix>()->elements();
    EXPECT_EQ(elements[1].type(), Type(TypeInt));
    EXPECT_TRUE(elements[2].isEmpty());

    for (const char* refused : {"", "(", "1,2,3,4,5"}) {
        matrixFromText(refused, floats, &ok);
        EXPECT_FALSE(ok) << refused;
    }
    // Without a description there are no dimensions to check the items against.
    matrixFromText("1", Type(TypeMatrix), &ok);
    EXPECT_FALSE(ok);
    // 2^32 times 2^32 is 2^64, which wraps to 0 in 64 bits. Such a size must be refused before the
    // product is used as an element count.
    const Type huge = Type::makeMatrix(matrixDesc(Type(TypeFloat), std::uint64_t(1) << 32, std::uint64_t(1) << 32), 0);
    matrixFromText("1", huge, &ok);
    EXPECT_FALSE(ok);
}

TEST(ValueParser, StructsSetNamedMembersAndAddUnknownOnes)
{
    const auto desc = acDesc();
    const Type type = Type::makeStruct(desc, Type::Varying);
    bool ok = false;
    // Only items of the form name=type(value) take effect. The bare "b" is skipped, and "c=2"
    // names no type, so c keeps its 0; the call still succeeds.
    const Struct value = structFromText("a=float(3),b,c=2", type, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(*value.member("a")->value->payload<float>(), 3.0f);
    EXPECT_EQ(*value.member("c")->value->payload<std::int32_t>(), 0);
    EXPECT_EQ(value.members().size(), 2u);

    // An unknown name becomes a new member of this value, typed by its text, and repeating it
    // overwrites the first value. The shared description still has two members afterwards.
    const Struct added = structFromText("d=int(4),d=int(5)", type, &ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(added.member("d"));
    EXPECT_EQ(added.member("d")->description->type, Type(TypeInt));
    EXPECT_EQ(*added.member("d")->value->payload<std::int32_t>(), 5);
    EXPECT_EQ(desc->members.size(), 2u);

    const Struct voidMember = structFromText("v=void(void)", type, &ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(voidMember.member("v"));
    EXPECT_EQ(voidMember.member("v")->description->type, Type());

    // Empty text, an unclosed member value and a struct type without a description each fail the
    // whole read, unlike a single item that cannot be used.
    structFromText("", type, &ok);
    EXPECT_FALSE(ok);
    structFromText("a=float(1", type, &ok);
    EXPECT_FALSE(ok);
    structFromText("a=float(1)", Type(TypeStruct), &ok);
    EXPECT_FALSE(ok);

    const Value parsedValue = parsed("(a=float(2))", type, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(parsedValue.type(), Type::makeStruct(desc, Type::QualifierNone));
    ASSERT_TRUE(parsedValue.payload<Struct>());
    EXPECT_EQ(*parsedValue.payload<Struct>()->member("a")->value->payload<float>(), 2.0f);
}

TEST(ValueParser, ReadingAStructLeavesTheDescriptionDefaultsAlone)
{
    const auto desc = acDesc();
    const Type type = Type::makeStruct(desc, 0);
    // Built before the read so that a write through a default shared with the description would
    // show up here. The checks below also cover the description, a struct made afterwards and the
    // type's default value, each of which has to stay at 1.
    const Struct before(desc);
    bool ok = false;
    const Struct value = structFromText("a=float(5)", type, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*value.member("a")->value->payload<float>(), 5.0f);
    EXPECT_EQ(*desc->members[0]->defaultValue->payload<float>(), 1.0f);
    EXPECT_EQ(*before.member("a")->value->payload<float>(), 1.0f);
    EXPECT_EQ(*Struct(desc).member("a")->value->payload<float>(), 1.0f);
    EXPECT_EQ(*Value::defaultValue(type).payload<Struct>()->member("a")->value->payload<float>(), 1.0f);
}

TEST(ValueParser, EnumerationsReadNumbersOnly)
{
    auto mode = std::make_shared<EnumDesc>("Mode");
    mode->entries = {{"red", 1, "", ""}};
    const Type type = Type::makeEnum(mode, Type::Uniform);
    bool ok = false;
    // The number need not match an entry: 7 is accepted although the only entry has the value 1.
    const Enum seven = enumFromText("7", type, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(seven.value(), 7);
    EXPECT_EQ(seven.description(), mode);
    // The name of an existing entry is still refused, and the result has neither a description nor
    // a value other than 0.
    const Enum red = enumFromText("red", type, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(red.description(), nullptr);
    EXPECT_EQ(red.value(), 0);
    enumFromText("", type, &ok);
    EXPECT_FALSE(ok);

    const Value value = parsed("1", type, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(value.type(), Type::makeEnum(mode, Type::QualifierNone));
    EXPECT_EQ(value.payload<Enum>()->description(), mode);
}

TEST(ValueParser, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    const int depth = 100000;
    std::string text;
    // Each level adds 8 characters in front and one closing parenthesis, and the core "int(1)" has
    // 6, so 100000 levels take 900006 characters.
    text.reserve(depth * 9 + 6);
    for (int i = 0; i < depth; ++i)
        text += "list[1](";
    text += "int(1)";
    text.append(depth, ')');
    bool ok = true;
    EXPECT_TRUE(parsed(text, Type(), &ok).isEmpty());
    EXPECT_FALSE(ok);

    // Twenty levels must still be read, so the nesting limit has to lie between this and the depth
    // above.
    std::string shallow = "int(1)";
    for (int i = 0; i < 20; ++i)
        shallow = "list[1](" + shallow + ")";
    parsed(shallow, Type(), &ok);
    EXPECT_TRUE(ok);
}

TEST(ValueParser, MutatedTextsNeverCrashAndRefuseCleanly)
{
    // The array has no terminating NUL, so sizeof is the number of pieces and each index drawn
    // below is valid.
    const char pieces[] = {'(', ')', ',', '"', '=', '[', ']', '<', '>', '{', '}', ' ', '1', 'x', '-', '.'};
    // The fixed seed repeats the same mutations on every run, so a failure can be reproduced.
    std::uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // Drops the low bits, which repeat after short periods in a generator of this kind and
        // would bias the small remainders taken below.
        return seed >> 8;
    };
    int refused = 0;
    int accepted = 0;
    for (const auto& c : goldenCases()) {
        const std::string& base = c.typed;
        // Tries each proper prefix, starting with the empty text; the full text belongs to the
        // round-trip test.
        for (std::size_t cut = 0; cut < base.size(); ++cut) {
            bool ok = false;
            const Value value = parsed(base.substr(0, cut), Type(), &ok);
            if (!ok) {
                EXPECT_TRUE(value.isEmpty());
            }
            ok ? ++accepted : ++refused;
        }
        for (int round = 0; round < 150; ++round) {
            std::string text = base;
            const int edits = 1 + static_cast<int>(next() % 4);
            // An erase can empty the text, and the remainder by its size would then divide by
            // zero, so the loop stops first.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const std::size_t pos = next() % text.size();
                switch (next() % 3) {
                case 0:
                    text[pos] = pieces[next() % sizeof(pieces)];
                    break;
                case 1:
                    text.erase(pos, 1);
                    break;
                default:
                    // pos lies inside the text, so a piece goes in front of an existing character
                    // and is not appended at the end.
                    text.insert(pos, 1, pieces[next() % sizeof(pieces)]);
                    break;
                }
            }
            bool ok = false;
            const Value value = parsed(text, Type(), &ok);
            // An accepted mutation may mean something else than the original, so it is not
            // compared; it is only printed, to run the printer on unusual values. A refused one
            // must leave no partial value behind.
            if (!ok) {
                EXPECT_TRUE(value.isEmpty()) << text;
            } else {
                (void)valueToTypedText(value, nullptr, true);
            }
            ok ? ++accepted : ++refused;
        }
    }
    // Both outcomes have to occur, otherwise one of the branches above was not tested at all.
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}
