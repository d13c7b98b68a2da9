/*
 * Pins down how enum, struct and matrix payloads take their defaults from a description, compare
 * and copy, and how setMemberValue writes through a dotted path. The builders return a new
 * description on each call, so two values made from separate calls can be equal only by content,
 * not by a shared pointer. Payloads are wrapped by makeData into a Value and reached again through
 * payload<T>(). Copying differs by kind: struct copies share their member objects, while matrix
 * copies have their own elements.
 */
#include "module/Payloads.h"

#include <gtest/gtest.h>

using namespace Tev::Module;

namespace {

// The entries are deliberately not in numeric order. A new Enum takes the first entry, 7, so a
// default of zero or of the lowest value would be noticed.
std::shared_ptr<EnumDesc> blendDesc(const std::string& name = "Blend")
{
    auto desc = std::make_shared<EnumDesc>(name);
    desc->entries = {{"A", 7, "", ""}, {"B", 3, "", ""}};
    return desc;
}

// Without a default the pointer stays null, and it is left to Struct to create a value from the
// type, as it does for the float y below.
std::shared_ptr<StructDesc::Member> memberDesc(const std::string& name, const Type& type,
                                               std::shared_ptr<Value> defaultValue = {})
{
    auto member = std::make_shared<StructDesc::Member>();
    member->name = name;
    member->type = type;
    member->defaultValue = std::move(defaultValue);
    return member;
}

// Members x (int, default 4) and y (float, no default).
std::shared_ptr<StructDesc> pointDesc(const std::string& name = "Point")
{
    auto desc = std::make_shared<StructDesc>(name);
    desc->members.push_back(memberDesc("x", Type(TypeInt), std::make_shared<Value>(makeData(Type(TypeInt), 4))));
    desc->members.push_back(memberDesc("y", Type(TypeFloat)));
    return desc;
}

std::shared_ptr<MatrixDesc> matrixDesc(std::uint64_t rows, std::uint64_t columns)
{
    auto desc = std::make_shared<MatrixDesc>();
    desc->elementType = Type(TypeFloat);
    desc->rows = rows;
    desc->columns = columns;
    return desc;
}

// The qualifier is part of the type, which lets the path tests offer an int that differs from the
// member in nothing else.
Value intValue(std::int32_t v, std::uint32_t qualifier = Type::QualifierNone)
{
    return Value(makeData(Type(TypeInt, qualifier), v));
}

} // namespace

TEST(EnumValue, DefaultsLookupAndChecks)
{
    Enum blend(blendDesc());
    EXPECT_EQ(blend.value(), 7);
    bool found = false;
    EXPECT_EQ(blend.name(&found), "A");
    EXPECT_TRUE(found);

    Value value(makeData(Type::makeEnum(blendDesc(), 0), blend));
    // 5 is no entry of the description, so it is refused and the old 7 stays. Setting the value
    // already held, as done below with 3, still counts as success.
    EXPECT_FALSE(setEnumValue(value.data(), 5));
    EXPECT_EQ(value.payload<Enum>()->value(), 7);
    EXPECT_TRUE(setEnumValue(value.data(), 3));
    EXPECT_EQ(value.payload<Enum>()->name(), "B");
    EXPECT_TRUE(setEnumValue(value.data(), 3));

    Value notEnum = intValue(1);
    EXPECT_FALSE(setEnumValue(notEnum.data(), 1));
    EXPECT_FALSE(setEnumValue(nullptr, 1));

    Enum open(std::make_shared<EnumDesc>("Open"));
    // A description without entries accepts any number but can't name it, so name() gives an empty
    // string and reports not found.
    EXPECT_TRUE(open.setValue(12345));
    EXPECT_EQ(open.value(), 12345);
    EXPECT_EQ(open.name(&found), "");
    EXPECT_FALSE(found);

    Enum none;
    EXPECT_FALSE(none.setValue(0));
    // Only setValue checks the entries. The constructor keeps 99 although no entry has it.
    EXPECT_EQ(Enum(blendDesc(), 99).value(), 99);
}

TEST(EnumValue, EqualityNeedsDescriptionsOfTheSameName)
{
    // The names decide, not the entries: the right-hand description has none and the values still
    // match.
    EXPECT_EQ(Enum(blendDesc("Blend"), 3), Enum(std::make_shared<EnumDesc>("Blend"), 3));
    EXPECT_NE(Enum(blendDesc("Blend"), 3), Enum(blendDesc("Blend"), 7));
    EXPECT_NE(Enum(blendDesc("Blend"), 3), Enum(blendDesc("Mode"), 3));
    const Enum none;
    // Without a description an Enum is not even equal to itself, so code that expects reflexive
    // equality can't rely on it.
    EXPECT_NE(none, none);
}

TEST(StructValue, MembersShareDescriptionDefaultsAndCopiesShareMembers)
{
    const auto desc = pointDesc();
    Struct point(desc);
    ASSERT_EQ(point.members().size(), 2u);
    // Compares pointers: the new struct holds the description's own default object. Writing into x
    // in place would therefore change the default for later structs too.
    EXPECT_EQ(point.member("x")->value, desc->members[0]->defaultValue);
    ASSERT_TRUE(point.member("y")->value);
    EXPECT_EQ(*point.member("y")->value->payload<float>(), 0.0f);
    EXPECT_EQ(point.member("z"), nullptr);

    // The name alone makes it a duplicate; the different type does not help.
    EXPECT_FALSE(point.addMember(memberDesc("x", Type(TypeFloat))));
    EXPECT_FALSE(point.addMember(nullptr));
    // The empty type gives nothing to build a value from, so the member is added with a null
    // value. The addition stays in this struct and does not grow the shared description.
    EXPECT_TRUE(point.addMember(memberDesc("z", Type())));
    EXPECT_FALSE(point.member("z")->value);
    EXPECT_EQ(desc->members.size(), 2u);

    // A clone shares the member objects with its source.
    Value value(makeData(Type::makeStruct(desc, 0), Struct(desc)));
    Value clone = value;
    *clone.payload<Struct>()->member("y")->value->payload<float>() = 2.5f;
    EXPECT_EQ(*value.payload<Struct>()->member("y")->value->payload<float>(), 2.5f);
}

TEST(StructValue, EqualityComparesNamesAndMemberValuesInOrder)
{
    Struct a(pointDesc("Point"));
    Struct b(pointDesc("Point"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, Struct(pointDesc("Other")));
    Struct noDescription;
    const auto members = pointDesc("Point");
    for (const auto& member : members->members)
        noDescription.addMember(member);
    // When one side has no description, the struct names are not compared. This struct thus equals
    // both a Point and an Other, which do not equal each other: equality is not transitive.
    EXPECT_EQ(a, noDescription);
    EXPECT_EQ(noDescription, Struct(pointDesc("Other")));
    EXPECT_NE(a, Struct());
    EXPECT_EQ(Struct(), Struct());

    // Replaces the pointer in b alone, so a keeps the default 4. Going back to 4 through yet
    // another object restores equality, as values are compared and not addresses. A null value
    // matches only null, and an empty Value only another empty one.
    b.member("x")->value = std::make_shared<Value>(intValue(5));
    EXPECT_NE(a, b);
    b.member("x")->value = std::make_shared<Value>(intValue(4));
    EXPECT_EQ(a, b);
    b.member("x")->value.reset();
    EXPECT_NE(a, b);
    a.member("x")->value.reset();
    EXPECT_EQ(a, b);
    a.member("y")->value = std::make_shared<Value>();
    EXPECT_NE(a, b);
    b.member("y")->value = std::make_shared<Value>();
    EXPECT_EQ(a, b);

    Struct longer(pointDesc("Point"));
    longer.addMember(memberDesc("z", Type(TypeInt)));
    EXPECT_NE(Struct(pointDesc("Point")), longer);
}

TEST(MatrixValue, EqualityAndCloning)
{
    Matrix a(matrixDesc(2, 2));
    Matrix b(matrixDesc(2, 2));
    EXPECT_EQ(a, b);
    *b.elements()[3].payload<float>() = 1.0f;
    EXPECT_NE(a, b);
    EXPECT_NE(Matrix(matrixDesc(2, 2)), Matrix(matrixDesc(2, 3)));

    // Positions this matrix leaves empty are not compared.
    Matrix holes(matrixDesc(2, 2));
    // b has 1.0 at this position. Holes are skipped on the left side only, so holes == b is true
    // while b == holes is false.
    holes.elements()[3].reset();
    EXPECT_EQ(holes, b);
    EXPECT_NE(b, holes);

    Value value(makeData(Type::makeMatrix(matrixDesc(2, 2), 0), a));
    Value clone = value;
    *clone.payload<Matrix>()->elements()[0].payload<float>() = 9.0f;
    EXPECT_EQ(*value.payload<Matrix>()->elements()[0].payload<float>(), 0.0f);
    EXPECT_FALSE(value.data()->equals(*clone.data()));

    auto huge = std::make_shared<MatrixDesc>();
    huge->elementType = Type(TypeFloat);
    // The element count would be 2^66, which wraps to 0 in 64 bits. The constructor must throw
    // instead of building a matrix without elements.
    huge->rows = std::uint64_t(1) << 33;
    huge->columns = std::uint64_t(1) << 33;
    EXPECT_THROW(Matrix{huge}, std::bad_alloc);
}

TEST(StructMemberPath, ReplacesTheAddressedMemberWithACopy)
{
    const auto desc = pointDesc();
    Value target(makeData(Type::makeStruct(desc, 0), Struct(desc)));
    Value three = intValue(3);
    // The argument is copied, so changing three to 10 afterwards leaves the member at 3.
    ASSERT_TRUE(setMemberValue(target, "x", three));
    *three.payload<std::int32_t>() = 10;
    EXPECT_EQ(*target.payload<Struct>()->member("x")->value->payload<std::int32_t>(), 3);
    // The description's default and later structs keep the old value.
    EXPECT_EQ(*desc->members[0]->defaultValue->payload<std::int32_t>(), 4);
    EXPECT_EQ(*Struct(desc).member("x")->value->payload<std::int32_t>(), 4);

    // Copies share members, so the new value is seen through a copy made before.
    Value copy = target;
    ASSERT_TRUE(setMemberValue(target, "y", Value(makeData(Type(TypeFloat), 1.5f))));
    EXPECT_EQ(*copy.payload<Struct>()->member("y")->value->payload<float>(), 1.5f);
    // A single trailing dot is tolerated: "x." addresses x.
    EXPECT_TRUE(setMemberValue(target, "x.", intValue(6)));
    EXPECT_EQ(*target.payload<Struct>()->member("x")->value->payload<std::int32_t>(), 6);

    const struct {
        const char* path;
        Value value;
    } refused[] = {
        {"", intValue(1)},
        {"x", Value(makeData(Type(TypeFloat), 1.0f))},
        {"x", intValue(1, Type::Uniform)},
        {"x", Value()},
        {"w", intValue(1)},
        {"x.y", intValue(1)},
    };
    // Covers an empty path, a wrong type, a wrong qualifier, an empty value, an unknown name and a
    // step into an int. Each refusal must leave x at 6.
    for (const auto& c : refused) {
        EXPECT_FALSE(setMemberValue(target, c.path, c.value)) << c.path;
        EXPECT_EQ(*target.payload<Struct>()->member("x")->value->payload<std::int32_t>(), 6) << c.path;
    }

    Value empty;
    EXPECT_FALSE(setMemberValue(empty, "x", intValue(1)));
    Value notStruct = intValue(1);
    EXPECT_FALSE(setMemberValue(notStruct, "x", intValue(1)));
}

TEST(StructMemberPath, WalksNestedStructsInPlace)
{
    const auto inner = pointDesc("Inner");
    auto outerDesc = std::make_shared<StructDesc>("Outer");
    outerDesc->members.push_back(memberDesc("a", Type::makeStruct(inner, 0)));
    outerDesc->members.push_back(memberDesc("n", Type(TypeInt)));
    outerDesc->members.push_back(memberDesc("", Type()));
    outerDesc->members.push_back(memberDesc("none", Type()));

    Value outer(makeData(Type::makeStruct(outerDesc, 0), Struct(outerDesc)));
    // Taken before the write so that the check below can show that the inner struct is still the
    // same object: only the last member on the path gets a new value.
    Struct* nested = outer.payload<Struct>()->member("a")->value->payload<Struct>();
    ASSERT_TRUE(nested);
    ASSERT_TRUE(setMemberValue(outer, "a.x", intValue(8)));
    EXPECT_EQ(nested, outer.payload<Struct>()->member("a")->value->payload<Struct>());
    EXPECT_EQ(*nested->member("x")->value->payload<std::int32_t>(), 8);

    // A path can't pass through an int, through a member whose value is null, or through an empty
    // part that names no member of the inner struct.
    EXPECT_FALSE(setMemberValue(outer, "n.x", intValue(1)));
    EXPECT_FALSE(setMemberValue(outer, "none.x", intValue(1)));
    EXPECT_FALSE(setMemberValue(outer, "a..x", intValue(1)));

    // An empty value fits only a member described with the empty type.
    ASSERT_TRUE(setMemberValue(outer, "none", Value()));
    ASSERT_TRUE(outer.payload<Struct>()->member("none")->value);
    EXPECT_TRUE(outer.payload<Struct>()->member("none")->value->isEmpty());
}
