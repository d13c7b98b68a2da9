/*
 * Checks how module values turn into text and back. The first tests cover the helpers that cut a
 * text into items and type annotations, the next compare printed values with the expected text,
 * and the later ones read vectors, colours, matrices, transforms and strings. Nested values are
 * printed with their type name and parentheses, and the item splitter does not cut inside
 * parentheses, so a comma within a nested value does not end an item. Readers report success
 * through a flag, and the failed reads checked here return zeros.
 */
#include "module/PluginDesc.h"
#include "module/TextConversion.h"
#include "module/ValueText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

using namespace Tev::Module;

namespace {

// The type and the payload are not compared here, as P is deduced from the argument alone. Callers
// therefore write std::int32_t(5) or 0.1f to get the class that belongs to the type id, and one
// row below pairs TypeInt with a float.
template <typename P>
Value makeValue(const Type& type, P payload)
{
    return Value(makeData(type, std::move(payload)));
}

// Returns the parts so that a test can compare them in one expression. Without a flag the result
// of the split is dropped. After a failed split the parts are whatever splitItems left in the
// vector, so the failure cases check the flag alone.
std::vector<std::string> items(const std::string& text, bool* ok = nullptr)
{
    std::vector<std::string> result;
    const bool split = splitItems(text, result);
    if (ok)
        *ok = split;
    return result;
}

using Items = std::vector<std::string>;

// Overrides text() with a fixed string, which lets the printing test tell that a plugin value
// prints what the plugin itself returns.
class TextPlugin : public Plugin {
public:
    TextPlugin()
        : Plugin(nullptr)
    {
    }
    std::string text() const override { return "own text"; }
};

} // namespace

TEST(ValueText, SplitItemsCutsOutsideQuotesAndParentheses)
{
    // Starts as false, so the first success check can pass only if the split has reported true.
    bool ok = false;
    EXPECT_EQ(items("1, 2 ,3", &ok), (Items{"1", "2", "3"}));
    EXPECT_TRUE(ok);
    // Empty items count: a comma at either end yields one more item, so "a," gives two.
    EXPECT_EQ(items("a,"), (Items{"a", ""}));
    EXPECT_EQ(items(",a"), (Items{"", "a"}));
    // A comma within parentheses or quotes belongs to its item, so "f(1,2),3" has two items and
    // not three.
    EXPECT_EQ(items("f(1,2),3"), (Items{"f(1,2)", "3"}));
    EXPECT_EQ(items("\"a,b\",c"), (Items{"\"a,b\"", "c"}));
    // A closing parenthesis ahead of the opening one is accepted because their numbers match,
    // while the lone "(" further down is refused.
    EXPECT_EQ(items(")(", &ok), (Items{")("}));
    EXPECT_TRUE(ok);
    // A quote that stays open is no failure. The comma after it does not cut, and the text remains
    // one item.
    EXPECT_EQ(items("\"x,y", &ok), (Items{"\"x,y"}));
    EXPECT_TRUE(ok);
    // A text of blanks alone stays as it is and counts as one item, in line with trimBlanks below.
    // The empty text, by contrast, makes the split fail.
    EXPECT_EQ(items(" ", &ok), (Items{" "}));
    EXPECT_TRUE(ok);
    // A parenthesis inside quotes opens no level; if it did, the comma after the quotes would not
    // cut.
    EXPECT_EQ(items("\"(\",1"), (Items{"\"(\"", "1"}));
    items("(", &ok);
    EXPECT_FALSE(ok);
    items("a,(b,c", &ok);
    EXPECT_FALSE(ok);
    items("", &ok);
    EXPECT_FALSE(ok);

    EXPECT_EQ(trimBlanks("  \t "), "  \t ");
    EXPECT_EQ(trimBlanks(" a b "), "a b");
    // Carriage return, newline and tab are trimmed like spaces.
    EXPECT_EQ(trimBlanks("\r\na\t"), "a");
}

TEST(ValueText, AnnotationsSplitAtTheFirstOpenAndLastCloseParenthesis)
{
    std::string name;
    std::string inner;
    ASSERT_TRUE(splitTypeAnnotation("int3(1,2,3)", name, inner));
    EXPECT_EQ(name, "int3");
    EXPECT_EQ(inner, "1,2,3");
    // Text after the last closing parenthesis is dropped without a failure, so "xyz" appears in
    // neither part.
    ASSERT_TRUE(splitTypeAnnotation("int(3)xyz", name, inner));
    EXPECT_EQ(inner, "3");
    // Without parentheses the whole text is the inner part and the name is empty.
    ASSERT_TRUE(splitTypeAnnotation("plain", name, inner));
    EXPECT_EQ(name, "");
    EXPECT_EQ(inner, "plain");
    // The closing parenthesis stands before the opening one, so the inner part runs to the end of
    // the text. With no closing parenthesis at all, as in "int(3", the split fails.
    ASSERT_TRUE(splitTypeAnnotation(")x(y", name, inner));
    EXPECT_EQ(name, ")x");
    EXPECT_EQ(inner, "y");
    EXPECT_FALSE(splitTypeAnnotation("int(3", name, inner));

    Type type;
    // A qualifier in front of the name becomes part of the type.
    ASSERT_TRUE(readTypeAnnotation("uniform float2(1,2)", type, inner));
    EXPECT_EQ(type, Type(TypeFloat2, Type::Uniform));
    // An empty name is no error: it reads as the default type, and the inner text is still
    // returned.
    ASSERT_TRUE(readTypeAnnotation("(3)", type, inner));
    EXPECT_EQ(type, Type());
    EXPECT_EQ(inner, "3");

    // The name ends at the first opening parenthesis and must not be empty. A closing parenthesis
    // must occur somewhere in the text, but "a)b(" shows that it may come first.
    EXPECT_TRUE(leadingTypeName("x(float(2))", name));
    EXPECT_EQ(name, "x");
    EXPECT_FALSE(leadingTypeName("(1)", name));
    EXPECT_FALSE(leadingTypeName("a(", name));
    EXPECT_TRUE(leadingTypeName("a)b(", name));
    EXPECT_EQ(name, "a)b");
}

TEST(ValueText, PrintsEveryPlainTypeAsPlainAndTypedText)
{
    // Floats print with nine significant digits, so 0.1f gives 0.100000001, and doubles with
    // eighteen. The largest float has ten, since nine would round it up to 3.40282347e+38, which
    // is above the float range.
    const struct {
        Value value;
        // The text without the name of the value's own type. Parts of a compound keep theirs, as
        // the float3 rows of the Matrix3f case show.
        std::string plain;
        // The plain text in parentheses after the type name, with a qualifier such as "varying" in
        // front.
        std::string typed;
    } cases[] = {
        {Value(), "", ""},
        {Value(std::make_unique<Value::DataVoid>()), "void", "void(void)"},
        {makeValue(Type(TypeBool), true), "true", "bool(true)"},
        {makeValue(Type(TypeBool2), std::array<bool, 2>{true, false}), "true,false", "bool2(true,false)"},
        {makeValue(Type(TypeBool4), std::array<bool, 4>{false, false, true, true}), "false,false,true,true",
         "bool4(false,false,true,true)"},
        {makeValue(Type(TypeInt), std::int32_t(5)), "5", "int(5)"},
        {makeValue(Type(TypeInt, Type::Varying), std::int32_t(-5)), "-5", "varying int(-5)"},
        {makeValue(Type(TypeInt3), std::array<std::int32_t, 3>{1, 2, 3}), "1,2,3", "int3(1,2,3)"},
        {makeValue(Type(TypeUInt), std::uint32_t(4294967295u)), "4294967295", "uint(4294967295)"},
        {makeValue(Type(TypeUInt2), std::array<std::uint32_t, 2>{0, 7}), "0,7", "uint2(0,7)"},
        {makeValue(Type(TypeFloat), 0.1f), "0.100000001", "float(0.100000001)"},
        {makeValue(Type(TypeFloat), std::numeric_limits<float>::max()), "3.402823466e+38", "float(3.402823466e+38)"},
        {makeValue(Type(TypeFloat2), std::array<float, 2>{1.0f, 0.5f}), "1,0.5", "float2(1,0.5)"},
        {makeValue(Type(TypeFloat4), std::array<float, 4>{1e10f, 1e-5f, 0, -2}), "1e+10,9.99999975e-06,0,-2",
         "float4(1e+10,9.99999975e-06,0,-2)"},
        {makeValue(Type(TypeDouble), 0.1), "0.100000000000000006", "double(0.100000000000000006)"},
        {makeValue(Type(TypeDouble3), std::array<double, 3>{1.5, -0.25, 2}), "1.5,-0.25,2", "double3(1.5,-0.25,2)"},
        {makeValue(Type(TypeColorRGB), ColorRGB{1, 0.5f, 0}), "1,0.5,0", "ColorRGB(1,0.5,0)"},
        {makeValue(Type(TypeColorRGBA), ColorRGBA{0, 0, 0, 1}), "0,0,0,1", "ColorRGBA(0,0,0,1)"},
        {makeValue(Type(TypeMatrix3f), Matrix3f()), "float3(1,0,0),float3(0,1,0),float3(0,0,1)",
         "Matrix3f(float3(1,0,0),float3(0,1,0),float3(0,0,1))"},
        {makeValue(Type(TypeTransform), Transform()),
         "Matrix3f(float3(1,0,0),float3(0,1,0),float3(0,0,1)),float3(0,0,0)",
         "Transform(Matrix3f(float3(1,0,0),float3(0,1,0),float3(0,0,1)),float3(0,0,0))"},
        {makeValue(Type(TypeString), std::string("a\"b")), "a\"b", "string(a\"b)"},
        {makeValue(Type(TypePlugin), PluginSPtr(std::make_shared<TextPlugin>())), "own text", "Plugin(own text)"},
        {makeValue(Type(TypePlugin), PluginSPtr()), "", "Plugin()"},
        {makeValue(Type(33), std::int32_t(1)), "", ""},
        // A payload of the wrong class for its id prints nothing.
        {makeValue(Type(TypeInt), 1.0f), "", "int()"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueToText(c.value), c.plain) << c.typed;
        bool found = false;
        EXPECT_EQ(valueToTypedText(c.value, &found), c.typed);
        // The flag follows isEmpty() and not the text, because a value with a payload can print
        // nothing, as the null plugin does in its plain form.
        EXPECT_EQ(found, !c.value.isEmpty());
        EXPECT_EQ(c.value.toTypedText(), c.typed);
    }

    // A string prints bare by default, and the quotes come with the extra argument. In toTypedText
    // that argument follows the pointer for the found flag.
    const Value text = makeValue(Type(TypeString), std::string("abc"));
    EXPECT_EQ(valueToText(text, true), "\"abc\"");
    EXPECT_EQ(text.toTypedText(nullptr, true), "string(\"abc\")");
    EXPECT_EQ(typedTextById(TypeInt2, "1,2"), "int2(1,2)");
    // An empty type name leaves out the parentheses as well.
    EXPECT_EQ(typedText("", "x"), "x");
}

TEST(ValueText, ListsWriteElementsPlainOrTyped)
{
    // The description has no entries, so the enum elements below can print nothing but their
    // numbers.
    const auto mode = std::make_shared<EnumDesc>("Mode");
    std::vector<Value> anyValues;
    anyValues.push_back(makeValue(Type(TypeInt), std::int32_t(1)));
    anyValues.push_back(makeValue(Type(TypeInt), std::int32_t(7)));
    // An empty value in the middle of the list. It prints as nothing but keeps its commas, which
    // gives "int(7),,string".
    anyValues.emplace_back();
    anyValues.push_back(makeValue(Type(TypeString), std::string("s")));
    BoolSequence bits;
    bits.push_back(true);
    bits.push_back(false);

    // Single numbers and bools print bare and strings get quotes, while vectors, enums and the
    // elements of an untyped list carry their type name. The parentheses keep the commas of
    // "int2(1,2)" apart from those between elements. The last three rows, an empty list, a list of
    // void and a list of lists with an int payload, print nothing.
    const struct {
        Value value;
        std::string plain;
    } cases[] = {
        {makeValue(Type::makeList(Type(TypeInt), 0), std::vector<std::int32_t>{1, 2, 3}), "1,2,3"},
        {makeValue(Type::makeList(Type(TypeString), 0), std::vector<std::string>{"a", "b"}), "\"a\",\"b\""},
        {makeValue(Type::makeList(Type(TypeInt2), 0),
                   std::vector<std::array<std::int32_t, 2>>{{1, 2}, {3, 4}}),
         "int2(1,2),int2(3,4)"},
        {makeValue(Type::makeList(Type::makeEnum(mode, 0), 0), std::vector<Enum>{Enum(mode, 2), Enum(mode, 0)}),
         "enum{Mode}(2),enum{Mode}(0)"},
        {makeValue(Type::makeList(Type(), 0), std::move(anyValues)), "int(1),int(7),,string(\"s\")"},
        {makeValue(Type::makeList(Type(TypeBool), 0), bits), "true,false"},
        {makeValue(Type::makeList(Type(TypeFloat, Type::Varying), 0), std::vector<float>{0.5f}), "0.5"},
        {makeValue(Type::makeList(Type(TypeFloat2, Type::Varying), 0), std::vector<std::array<float, 2>>{{1, 2}}),
         "varying float2(1,2)"},
        {makeValue(Type::makeList(Type(TypeFloat), 0), std::vector<float>{}), ""},
        {makeValue(Type::makeList(Type(TypeVoid), 0), std::vector<std::int32_t>{1}), ""},
        {makeValue(Type::makeList(Type::makeList(Type(TypeInt), 1), 0), std::vector<std::int32_t>{1}), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueToText(c.value), c.plain);

    // The number in brackets is the one given to makeList and not the element count: it stays 0
    // with three elements.
    EXPECT_EQ(valueToTypedText(cases[0].value), "list<int>[0](1,2,3)");
}

TEST(ValueText, StructsAndMatricesWriteTypedMembersAndElements)
{
    auto desc = std::make_shared<StructDesc>("S");
    for (const char* name : {"a", "b", "c"}) {
        auto member = std::make_shared<StructDesc::Member>();
        member->name = name;
        desc->members.push_back(member);
    }
    // The three members stand for three states. Member "a" is given no value and prints as its
    // bare name, "b" prints a typed value, and "c" holds an empty value and prints "c=" with
    // nothing behind it.
    Struct value(desc);
    value.member("b")->value = std::make_shared<Value>(makeValue(Type(TypeInt), std::int32_t(1)));
    value.member("c")->value = std::make_shared<Value>();
    EXPECT_EQ(valueToText(makeValue(Type::makeStruct(desc, 0), value)), "a,b=int(1),c=");

    auto quoted = std::make_shared<StructDesc>("Q");
    auto text = std::make_shared<StructDesc::Member>();
    text->name = "t";
    // The struct below sets no value of its own, so the text printed for "t" comes from this
    // default. Inside a struct the string is quoted, unlike a string printed alone.
    text->defaultValue = std::make_shared<Value>(makeValue(Type(TypeString), std::string("x")));
    quoted->members.push_back(text);
    EXPECT_EQ(valueToTypedText(makeValue(Type::makeStruct(quoted, 0), Struct(quoted))), "struct{Q}(t=string(\"x\"))");

    // A leading member printing as the empty text gets no comma after it.
    auto unnamed = std::make_shared<StructDesc>("U");
    for (const char* name : {"", "b"}) {
        auto member = std::make_shared<StructDesc::Member>();
        member->name = name;
        unnamed->members.push_back(member);
    }
    EXPECT_EQ(valueToText(makeValue(Type::makeStruct(unnamed, 0), Struct(unnamed))), "b");

    auto matrixDesc = std::make_shared<MatrixDesc>();
    matrixDesc->elementType = Type(TypeFloat);
    matrixDesc->rows = 2;
    matrixDesc->columns = 2;
    Matrix matrix(matrixDesc);
    *matrix.elements()[1].payload<float>() = 1.5f;
    // Emptying the first of the four elements leaves three texts. As with the unnamed member
    // above, an empty text at the start takes no comma, whereas an empty element in the middle of
    // a list does.
    matrix.elements()[0].reset();
    EXPECT_EQ(valueToTypedText(makeValue(Type::makeMatrix(matrixDesc, 0), matrix)),
              "matrix<float>[2][2](float(1.5),float(0),float(0))");

    // Made without a value, the enum takes 4 from its one entry. It prints that number and not the
    // entry's name.
    auto blend = std::make_shared<EnumDesc>("Blend");
    blend->entries = {{"Multiply", 4, "", ""}};
    EXPECT_EQ(valueToTypedText(makeValue(Type::makeEnum(blend, 0), Enum(blend))), "enum{Blend}(4)");
}

TEST(ValueText, ReadersOfCompoundPlainTypes)
{
    bool ok = false;
    EXPECT_EQ(vectorFromText<TypeInt3>("1, 2 ,3", &ok), (std::array<std::int32_t, 3>{1, 2, 3}));
    EXPECT_TRUE(ok);
    // Too few items fail the whole read, and so does one bad item: "1,x" returns zeros and not the
    // 1 that could be read.
    EXPECT_EQ(vectorFromText<TypeInt3>("1,2", &ok), (std::array<std::int32_t, 3>{}));
    EXPECT_FALSE(ok);
    EXPECT_EQ(vectorFromText<TypeInt2>("1,x", &ok), (std::array<std::int32_t, 2>{}));
    EXPECT_FALSE(ok);
    // A bool can be given as a number or as a word, also mixed within one vector.
    EXPECT_EQ(vectorFromText<TypeBool2>("1,false", &ok), (std::array<bool, 2>{true, false}));
    EXPECT_TRUE(ok);
    // A negative number wraps around for unsigned elements, so -1 becomes 4294967295, which is
    // 2^32 - 1, and the read succeeds.
    EXPECT_EQ(vectorFromText<TypeUInt2>("-1,3", &ok), (std::array<std::uint32_t, 2>{4294967295u, 3u}));
    EXPECT_TRUE(ok);
    // 1e39 lies above the largest float, about 3.4e38, and a float vector refuses it. The colour
    // reader below accepts the same text and returns infinity.
    EXPECT_EQ(vectorFromText<TypeFloat2>("1e39,0", &ok), (std::array<float, 2>{}));
    EXPECT_FALSE(ok);
    EXPECT_EQ(vectorFromText<TypeDouble4>("1,2,3,4", &ok), (std::array<double, 4>{1, 2, 3, 4}));
    EXPECT_TRUE(ok);
    vectorFromText<TypeFloat2>("", &ok);
    EXPECT_FALSE(ok);

    const ColorRGB red = colorRGBFromText("1e39,0,0", &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(std::isinf(red.r) && red.r > 0);
    // Four channels can be written as a nested ColorRGB plus alpha, or as four numbers. Three
    // numbers are refused, and so is a nested colour under the name ColorRGBA. Alpha is 0 as well
    // after a failure.
    EXPECT_EQ(colorRGBAFromText("ColorRGB(1,0,0),0.5", &ok), (ColorRGBA{1, 0, 0, 0.5f}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(colorRGBAFromText("1,0,0", &ok), (ColorRGBA{0, 0, 0, 0}));
    EXPECT_FALSE(ok);
    EXPECT_EQ(colorRGBAFromText("ColorRGBA(1,0,0),0.5", &ok), (ColorRGBA{0, 0, 0, 0}));
    EXPECT_FALSE(ok);
    EXPECT_EQ(colorRGBAFromText("0.25,0.5,0.75,1", &ok), (ColorRGBA{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_TRUE(ok);

    EXPECT_EQ(matrix3fFromText("float3(1,0,0),float3(0,1,0),float3(0,0,1)", &ok), Matrix3f());
    EXPECT_TRUE(ok);
    // Rows fill m in the order of the text, and a qualifier in front of float3 is accepted.
    EXPECT_EQ(matrix3fFromText("uniform float3(1,2,3),float3(4,5,6),float3(7,8,9)", &ok).m,
              (std::array<float, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(ok);
    // A failed read gives nine zeros and not the identity that a default Matrix3f holds, so a
    // caller can't take the result for a valid default. Nine bare numbers fail because the rows
    // must be float3 annotations, and an int3 row fails too.
    const std::array<float, 9> zeros{};
    EXPECT_EQ(matrix3fFromText("1,0,0,0,1,0,0,0,1", &ok).m, zeros);
    EXPECT_FALSE(ok);
    EXPECT_EQ(matrix3fFromText("int3(1,0,0),float3(0,1,0),float3(0,0,1)", &ok).m, zeros);
    EXPECT_FALSE(ok);

    // The matrix keeps its default, the identity, so the translation is the one part that differs
    // from a default transform.
    Transform moved;
    moved.translation = {1, 2, 3};
    EXPECT_EQ(transformFromText("Matrix3f(float3(1,0,0),float3(0,1,0),float3(0,0,1)),float3(1,2,3)", &ok), moved);
    EXPECT_TRUE(ok);
    // One row in place of three makes the nested matrix fail, and with it the whole transform.
    const Transform failed = transformFromText("Matrix3f(float3(1,0,0)),float3(1,2,3)", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(failed.matrix.m, zeros);

    // Quotes at the ends are removed, even an opening one without a partner, but a quote within
    // the text stays. A single quote alone gives the empty string.
    EXPECT_EQ(stringFromText("\"quoted\"", &ok), "quoted");
    EXPECT_TRUE(ok);
    EXPECT_EQ(stringFromText("\"open"), "open");
    EXPECT_EQ(stringFromText("a\"b"), "a\"b");
    EXPECT_EQ(stringFromText("\""), "");
}

TEST(ValueText, NumberTextsDoNotDependOnTheLocale)
{
    // These three numbers are exact in binary and print short, while the colour below needs all
    // nine digits.
    const Value values = makeValue(Type(TypeFloat3), std::array<float, 3>{0.5f, 1.25f, -3.75f});
    const Value color = makeValue(Type(TypeColorRGBA), ColorRGBA{0.1f, 0.2f, 0.3f, 0.4f});
    const std::string expectedVector = "float3(0.5,1.25,-3.75)";
    const std::string expectedColor = "ColorRGBA(0.100000001,0.200000003,0.300000012,0.400000006)";
    EXPECT_EQ(valueToTypedText(values), expectedVector);
    EXPECT_EQ(valueToTypedText(color), expectedColor);

    // With a decimal comma "0.5,1.25" would turn into "0,5,1,25", four items in place of two, so
    // printing and reading must both ignore the locale.
    Tev::Test::ScopedLocale comma(Tev::Test::commaDecimalLocale());
    // Stops the test when the locale can't be set, as the checks below would then prove nothing.
    ASSERT_TRUE(comma.available());
    EXPECT_EQ(valueToTypedText(values), expectedVector);
    EXPECT_EQ(valueToTypedText(color), expectedColor);
    bool ok = false;
    EXPECT_EQ(vectorFromText<TypeFloat3>("0.5,1.25,-3.75", &ok), (std::array<float, 3>{0.5f, 1.25f, -3.75f}));
    EXPECT_TRUE(ok);
}
