/*
 * Checks the value that Value::defaultValue builds from a Type: plain types first, then lists,
 * then types that carry a description. The tests share no state; they build a Type, ask for its
 * default and read the result through payload<T>(), where T has to be the C++ type the value
 * stores. A type without a default gives an empty Value, and the tests keep that apart from a
 * Value that is present but holds an empty container or a null pointer.
 */
#include "module/DefaultValue.h"
#include "module/Payloads.h"

#include <gtest/gtest.h>

using namespace Tev::Module;

namespace {

// Takes rows before columns, and makes a new description on each call, so no two tests share one
// that could be changed.
std::shared_ptr<MatrixDesc> matrixDesc(const Type& element, std::uint64_t rows, std::uint64_t columns)
{
    auto desc = std::make_shared<MatrixDesc>();
    desc->elementType = element;
    desc->rows = rows;
    desc->columns = columns;
    return desc;
}

} // namespace

TEST(DefaultValue, NumbersAreZeroColoursOpaqueBlackAndMatricesIdentity)
{
    // The valid ids run from 1 to 31, so id 0 (the empty type) and id 32 lie just outside on
    // either side; both must give an empty Value rather than some fallback payload.
    EXPECT_TRUE(Value::defaultValue(Type()).isEmpty());
    EXPECT_TRUE(Value::defaultValue(Type(32)).isEmpty());

    // Void has a real default: the Value is not empty and its data is a DataVoid. The Varying
    // qualifier passed in is gone from the result, unlike the Uniform float3 at the end of this
    // test, which keeps its qualifier.
    const Value voidValue = Value::defaultValue(Type(TypeVoid, Type::Varying));
    ASSERT_FALSE(voidValue.isEmpty());
    EXPECT_EQ(voidValue.type(), Type(TypeVoid));
    EXPECT_NE(dynamic_cast<const Value::DataVoid*>(voidValue.data()), nullptr);

    EXPECT_EQ(*Value::defaultValue(Type(TypeBool)).payload<bool>(), false);
    EXPECT_EQ((*Value::defaultValue(Type(TypeBool3)).payload<std::array<bool, 3>>()), (std::array<bool, 3>{}));
    EXPECT_EQ((*Value::defaultValue(Type(TypeInt4)).payload<std::array<std::int32_t, 4>>()), (std::array<std::int32_t, 4>{}));
    EXPECT_EQ(*Value::defaultValue(Type(TypeUInt)).payload<std::uint32_t>(), 0u);
    EXPECT_EQ((*Value::defaultValue(Type(TypeFloat2)).payload<std::array<float, 2>>()), (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(*Value::defaultValue(Type(TypeDouble)).payload<double>(), 0.0);
    EXPECT_EQ(*Value::defaultValue(Type(TypeColorRGB)).payload<ColorRGB>(), (ColorRGB{0, 0, 0}));
    // Only the colour with alpha has a non-zero component: it starts at {0, 0, 0, 1}, so a default
    // colour is opaque and not fully transparent.
    EXPECT_EQ(*Value::defaultValue(Type(TypeColorRGBA)).payload<ColorRGBA>(), (ColorRGBA{0, 0, 0, 1}));
    EXPECT_EQ(Value::defaultValue(Type(TypeMatrix3f)).payload<Matrix3f>()->m,
              (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The Transform is copied out because the Value is a temporary that ends with this statement;
    // keeping the payload pointer for the two checks below would leave it dangling.
    const Transform identity = *Value::defaultValue(Type(TypeTransform)).payload<Transform>();
    EXPECT_EQ(identity.matrix.m, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(identity.translation, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(*Value::defaultValue(Type(TypeString)).payload<std::string>(), "");
    // A plugin default is a payload that holds a null PluginSPtr. Dereferencing payload() works
    // here, so code that reads such a value has to test the inner pointer as well.
    EXPECT_EQ(*Value::defaultValue(Type(TypePlugin)).payload<PluginSPtr>(), nullptr);

    // The payload keeps the given type, qualifier and shared meta.
    EXPECT_EQ(Value::defaultValue(Type(TypeFloat3, Type::Uniform)).type(), Type(TypeFloat3, Type::Uniform));
}

TEST(DefaultValue, ListsHoldTheirFixedCountOfElementDefaults)
{
    // The fixed count in the list type decides the length, and the slots are filled with the
    // element type's own default, here opaque black five times.
    const Value colors = Value::defaultValue(Type::makeList(Type(TypeColorRGBA), 5));
    ASSERT_TRUE(colors.payload<std::vector<ColorRGBA>>());
    EXPECT_EQ((*colors.payload<std::vector<ColorRGBA>>()), std::vector<ColorRGBA>(5, ColorRGBA{0, 0, 0, 1}));

    // A count of 0 still gives a typed, non-empty Value; only the vector inside it has no
    // elements.
    const Value empty = Value::defaultValue(Type::makeList(Type(TypeFloat), 0));
    ASSERT_FALSE(empty.isEmpty());
    EXPECT_TRUE(empty.payload<std::vector<float>>()->empty());

    // Bool lists are stored as a packed BoolSequence with 32 bits to a word, so 40 bools need two
    // words: 32 in the first and 8 in the second.
    const Value bits = Value::defaultValue(Type::makeList(Type(TypeBool), 40));
    ASSERT_TRUE(bits.payload<BoolSequence>());
    EXPECT_EQ(bits.payload<BoolSequence>()->size(), 40u);
    EXPECT_EQ(bits.payload<BoolSequence>()->words(), (std::vector<std::uint32_t>{0u, 0u}));

    // An empty element type means a list of Values, whose slots have no type to build a default
    // from. The count of 3 still holds, with three empty Values.
    const Value anyValues = Value::defaultValue(Type::makeList(Type(), 3));
    ASSERT_TRUE(anyValues.payload<std::vector<Value>>());
    ASSERT_EQ(anyValues.payload<std::vector<Value>>()->size(), 3u);
    for (const Value& element : *anyValues.payload<std::vector<Value>>())
        EXPECT_TRUE(element.isEmpty());
    // A list type without meta has no element type: an empty list of values.
    ASSERT_TRUE(Value::defaultValue(Type(TypeList)).payload<std::vector<Value>>());
    EXPECT_TRUE(Value::defaultValue(Type(TypeList)).payload<std::vector<Value>>()->empty());

    const auto blend = std::make_shared<EnumDesc>("Blend");
    // These element types give the whole list no default, even with a count of 2. Enums, structs
    // and matrices with a description do have a default on their own, as the next test shows, but
    // not as list elements.
    const Type noDefault[] = {
        Type::makeList(Type(TypeVoid), 2),
        Type::makeList(Type::makeList(Type(TypeInt), 1), 2),
        Type::makeList(Type::makeEnum(blend, 0), 2),
        Type::makeList(Type::makeStruct(std::make_shared<StructDesc>("S"), 0), 2),
        Type::makeList(Type::makeMatrix(matrixDesc(Type(TypeInt), 1, 1), 0), 2),
    };
    for (const Type& type : noDefault)
        EXPECT_TRUE(Value::defaultValue(type).isEmpty()) << Type::toText(type);
}

TEST(DefaultValue, CompoundTypesBuildFromTheirDescriptions)
{
    // The element count is rows times columns, so 2 by 3 gives six separate int Values, each 0.
    const Value matrix = Value::defaultValue(Type::makeMatrix(matrixDesc(Type(TypeInt), 2, 3), 0));
    ASSERT_TRUE(matrix.payload<Matrix>());
    ASSERT_EQ(matrix.payload<Matrix>()->elements().size(), 6u);
    for (const Value& element : matrix.payload<Matrix>()->elements())
        EXPECT_EQ(*element.payload<std::int32_t>(), 0);
    // One zero dimension is enough to leave no elements (0 * 4 = 0), yet the Matrix payload itself
    // exists and can be read.
    EXPECT_TRUE(Value::defaultValue(Type::makeMatrix(matrixDesc(Type(TypeInt), 0, 4), 0)).payload<Matrix>()->elements().empty());

    // Elements are independent clones.
    Value copy = matrix;
    *copy.payload<Matrix>()->elements()[0].payload<std::int32_t>() = 5;
    // Element 0 was set to 5 through the copy. Element 1 would read 5 as well if the slots had
    // been filled with one shared payload.
    EXPECT_EQ(*copy.payload<Matrix>()->elements()[0].payload<std::int32_t>(), 5);
    EXPECT_EQ(*copy.payload<Matrix>()->elements()[1].payload<std::int32_t>(), 0);

    auto noEntries = std::make_shared<EnumDesc>("E");
    EXPECT_EQ(Value::defaultValue(Type::makeEnum(noEntries, 0)).payload<Enum>()->value(), 0);
    auto entries = std::make_shared<EnumDesc>("E");
    // The first entry in list order decides the default, not the smallest value: with A = 7 before
    // B = 3 the result is 7. An enum without entries falls back to 0.
    entries->entries = {{"A", 7, "", ""}, {"B", 3, "", ""}};
    EXPECT_EQ(Value::defaultValue(Type::makeEnum(entries, 0)).payload<Enum>()->value(), 7);

    auto desc = std::make_shared<StructDesc>("S");
    auto x = std::make_shared<StructDesc::Member>();
    x->name = "x";
    x->type = Type(TypeInt);
    x->defaultValue = std::make_shared<Value>(makeData(Type(TypeInt), 4));
    desc->members.push_back(x);
    const Value first = Value::defaultValue(Type::makeStruct(desc, 0));
    const Value second = Value::defaultValue(Type::makeStruct(desc, 0));
    // These compare shared pointers, not numbers: both structs refer to the very Value object that
    // the description holds. Changing that object in place through one struct would show in the
    // other and in the description.
    EXPECT_EQ(first.payload<Struct>()->member("x")->value, x->defaultValue);
    EXPECT_EQ(second.payload<Struct>()->member("x")->value, x->defaultValue);

    // Types read from text without their description have no default.
    EXPECT_TRUE(Value::defaultValue(Type(TypeStruct)).isEmpty());
    EXPECT_TRUE(Value::defaultValue(Type(TypeMatrix)).isEmpty());
}
