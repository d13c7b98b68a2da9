/*
 * Checks how module values compare, copy and convert from boost::any. Values are built through
 * makeData, wrapped in a Value and compared through equals on their data objects, so type, payload
 * class and payload content are tested together. The handle tests then cover cloning, moving,
 * emptiness and typed payload access. The last test ties the C++ type held in an any to the module
 * type that comes out, including held types that give an empty value.
 */
#include "module/CompoundDesc.h"
#include "module/Payloads.h"
#include "module/Value.h"

#include "data/tree/Vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tev::Module;

namespace {

// P is deduced from the argument and not derived from the type, so 3 gives an int payload and 3u
// an unsigned one. A test can therefore pair a type with a payload that does not fit it.
template <typename P>
Value makeValue(const Type& type, P payload)
{
    return Value(makeData(type, std::move(payload)));
}

// Yields false as soon as either side has no data, so two empty values do not count as equal here.
bool equal(const Value& a, const Value& b)
{
    return a.data() && b.data() && a.data()->equals(*b.data());
}

// Each instance returns the same text, so two of them differ by identity alone, which the plug-in
// comparisons below depend on.
class TestPlugin : public Plugin {
public:
    TestPlugin()
        : Plugin(nullptr)
    {
    }
    std::string text() const override { return "plugin"; }
};

} // namespace

TEST(ValueEquality, FloatsCompareByIeeeEquality)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(equal(makeValue(Type(TypeFloat), nan), makeValue(Type(TypeFloat), nan)));
    // The two zeros differ in their sign bit, so a bytewise comparison would fail here.
    EXPECT_TRUE(equal(makeValue(Type(TypeFloat), 0.0f), makeValue(Type(TypeFloat), -0.0f)));
    // nextafter gives the smallest float above 1, which rules out any tolerance in the comparison.
    EXPECT_FALSE(equal(makeValue(Type(TypeFloat), 1.0f), makeValue(Type(TypeFloat), std::nextafter(1.0f, 2.0f))));
    EXPECT_TRUE(equal(makeValue(Type(TypeDouble2), std::array<double, 2>{0.0, 1.0}),
                      makeValue(Type(TypeDouble2), std::array<double, 2>{-0.0, 1.0})));
    EXPECT_FALSE(equal(makeValue(Type(TypeColorRGB), ColorRGB{nan, 0, 0}), makeValue(Type(TypeColorRGB), ColorRGB{nan, 0, 0})));

    Transform a;
    Transform b;
    b.translation[2] = 1.0f;
    EXPECT_FALSE(equal(makeValue(Type(TypeTransform), a), makeValue(Type(TypeTransform), b)));
    b.translation[2] = 0.0f;
    // The sum is exactly 1, the value this diagonal element already has in a default transform, so
    // with the translation back at 0 both sides match again.
    b.matrix.m[4] = -0.0f + 1.0f;
    EXPECT_TRUE(equal(makeValue(Type(TypeTransform), a), makeValue(Type(TypeTransform), b)));

    // One NaN element makes lists with identical content unequal, so lists follow the same rule as
    // single floats.
    EXPECT_FALSE(equal(makeValue(Type::makeList(Type(TypeFloat), 0), std::vector<float>{1.0f, nan}),
                       makeValue(Type::makeList(Type(TypeFloat), 0), std::vector<float>{1.0f, nan})));
}

TEST(ValueEquality, TypesQualifiersMetasAndPayloadClassesMustAgree)
{
    EXPECT_TRUE(equal(makeValue(Type(TypeInt), 3), makeValue(Type(TypeInt), 3)));
    EXPECT_FALSE(equal(makeValue(Type(TypeInt), 3), makeValue(Type(TypeInt, Type::Varying), 3)));
    EXPECT_FALSE(equal(makeValue(Type(TypeInt), 3), makeValue(Type(TypeUInt), 3u)));

    const std::vector<float> floats{1.0f, 2.0f};
    EXPECT_TRUE(equal(makeValue(Type::makeList(Type(TypeFloat), 2), floats), makeValue(Type::makeList(Type(TypeFloat), 2), floats)));
    // The element count in the list type takes part: 2 against 0 differs although both payloads
    // hold the same two floats.
    EXPECT_FALSE(equal(makeValue(Type::makeList(Type(TypeFloat), 2), floats), makeValue(Type::makeList(Type(TypeFloat), 0), floats)));
    EXPECT_FALSE(equal(makeValue(Type::makeList(Type(TypeFloat), 2), floats), makeValue(Type::makeList(Type(TypeDouble), 2), floats)));
    EXPECT_FALSE(equal(makeValue(Type(TypeList), floats), makeValue(Type::makeList(Type(TypeFloat), 2), floats)));

    // A list of values under a float-list type is the wrong payload class.
    std::vector<Value> values;
    values.push_back(makeValue(Type(TypeFloat), 1.0f));
    values.push_back(makeValue(Type(TypeFloat), 2.0f));
    // Checked in both directions because equals runs on the left operand's data, and each payload
    // class has to reject the other.
    EXPECT_FALSE(equal(makeValue(Type::makeList(Type(TypeFloat), 2), values), makeValue(Type::makeList(Type(TypeFloat), 2), floats)));
    EXPECT_FALSE(equal(makeValue(Type::makeList(Type(TypeFloat), 2), floats), makeValue(Type::makeList(Type(TypeFloat), 2), values)));

    // The second string has length 3 with a trailing NUL; a comparison that stops at the first NUL
    // would call the two equal.
    EXPECT_FALSE(equal(makeValue(Type(TypeString), std::string("ab")), makeValue(Type(TypeString), std::string("ab\0", 3))));
    EXPECT_TRUE(equal(makeValue(Type(TypeString), std::string("ab")), makeValue(Type(TypeString), std::string("ab"))));
}

TEST(ValueEquality, PackedBoolsAndPluginsAndVoid)
{
    // Entry 32 is the first one past a multiple of 32, so setting it and checking its neighbour 31
    // catches an index that wraps or lands one off.
    BoolSequence bits(33, false);
    bits.set(32, true);
    BoolSequence same(33, false);
    same.set(32, true);
    BoolSequence shorter(32, false);
    const Type boolList = Type::makeList(Type(TypeBool), 0);
    EXPECT_TRUE(equal(makeValue(boolList, bits), makeValue(boolList, same)));
    EXPECT_FALSE(equal(makeValue(boolList, bits), makeValue(boolList, shorter)));
    EXPECT_TRUE(bits[32]);
    EXPECT_FALSE(bits[31]);

    auto plugin = std::make_shared<TestPlugin>();
    auto other = std::make_shared<TestPlugin>();
    // Plug-ins compare by pointer: the same object matches, two objects with the same text do not,
    // and two null pointers do.
    EXPECT_TRUE(equal(makeValue(Type(TypePlugin), PluginSPtr(plugin)), makeValue(Type(TypePlugin), PluginSPtr(plugin))));
    EXPECT_FALSE(equal(makeValue(Type(TypePlugin), PluginSPtr(plugin)), makeValue(Type(TypePlugin), PluginSPtr(other))));
    EXPECT_TRUE(equal(makeValue(Type(TypePlugin), PluginSPtr()), makeValue(Type(TypePlugin), PluginSPtr())));

    const Value voidValue(std::make_unique<Value::DataVoid>());
    EXPECT_EQ(voidValue.type(), Type(TypeVoid));
    // Against void data the type id alone decides: the right side has a qualifier, a list meta and
    // an int payload, yet it is equal. The same payload under TypeInt is not.
    EXPECT_TRUE(equal(voidValue, makeValue(Type(TypeVoid, Type::Varying, Type::makeList(Type(), 1).meta), 5)));
    EXPECT_FALSE(equal(voidValue, makeValue(Type(TypeInt), 5)));
}

TEST(ValueHandle, CopiesCloneAndNeverAlias)
{
    std::vector<Value> elements;
    elements.push_back(makeValue(Type(TypeInt), 1));
    // An empty element in the middle makes the copy handle a value without data.
    elements.emplace_back();
    elements.push_back(makeValue(Type(TypeString), std::string("x")));
    // Held by pointer so that the source can be destroyed while the copy is still being read.
    auto source = std::make_unique<Value>(makeValue(Type::makeList(Type(), 3), std::move(elements)));

    Value copy = *source;
    ASSERT_TRUE(equal(copy, *source));
    ASSERT_NE(copy.data(), source->data());
    const auto* list = copy.payload<std::vector<Value>>();
    ASSERT_TRUE(list);
    EXPECT_TRUE((*list)[1].isEmpty());
    EXPECT_NE((*list)[0].data(), source->payload<std::vector<Value>>()->at(0).data());
    const Type listType = source->type();
    source.reset();
    EXPECT_EQ(copy.type(), listType);
    EXPECT_EQ(*copy.payload<std::vector<Value>>()->at(2).payload<std::string>(), "x");

    // The meta is shared by clones, not copied.
    EXPECT_EQ(copy.data()->clone()->type.meta, copy.type().meta);

    Value moved = std::move(copy);
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_FALSE(moved.isEmpty());

    const Value empty;
    EXPECT_EQ(empty.type(), Type());
    EXPECT_TRUE(Value(empty).isEmpty());
    // Asking for a payload class other than the stored one gives null, not a conversion.
    EXPECT_EQ(moved.payload<float>(), nullptr);
}

TEST(ValueHandle, FromAnyMapsTheHeldType)
{
    EXPECT_EQ(*Value::fromAny(boost::any(true)).payload<bool>(), true);
    EXPECT_EQ(*Value::fromAny(boost::any(std::int32_t(-4))).payload<std::int32_t>(), -4);
    EXPECT_EQ(*Value::fromAny(boost::any(std::string("abc"))).payload<std::string>(), "abc");

    // A one-component vector becomes the plain scalar type, TypeInt here, and not a vector type.
    Tev::Data::Vec<std::int32_t, 1> int1;
    int1[0] = 9;
    Value one = Value::fromAny(boost::any(int1));
    EXPECT_EQ(one.type(), Type(TypeInt));
    EXPECT_EQ(*one.payload<std::int32_t>(), 9);

    Tev::Data::Vec<std::int32_t, 3> int3;
    int3.components = {1, 2, 3};
    EXPECT_EQ(Value::fromAny(boost::any(int3)).type(), Type(TypeInt3));
    EXPECT_EQ((*Value::fromAny(boost::any(int3)).payload<std::array<std::int32_t, 3>>()), (std::array<std::int32_t, 3>{1, 2, 3}));

    Tev::Data::Vec<float, 1> float1;
    float1[0] = 0.5f;
    EXPECT_EQ(*Value::fromAny(boost::any(float1)).payload<float>(), 0.5f);
    Tev::Data::Vec<float, 4> float4;
    float4.components = {1, 2, 3, 4};
    EXPECT_EQ(Value::fromAny(boost::any(float4)).type(), Type(TypeFloat4));
    // The components are left unset because only the resulting type is checked.
    Tev::Data::Vec<float, 2> float2;
    EXPECT_EQ(Value::fromAny(boost::any(float2)).type(), Type(TypeFloat2));

    EXPECT_TRUE(Value::fromAny(boost::any()).isEmpty());
    // A double or an unsigned integer is not narrowed to a neighbouring type; it gives an empty
    // value, as an any without content does.
    EXPECT_TRUE(Value::fromAny(boost::any(2.5)).isEmpty());
    EXPECT_TRUE(Value::fromAny(boost::any(std::uint32_t(1))).isEmpty());
}
