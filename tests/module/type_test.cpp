/*
 * Checks the Type class from its id table up to its text form. A Type is an id, a qualifier and an
 * optional shared meta that describes lists, enums, structs and matrices; equality and the
 * accessors are tested first because the text tests rely on both. Type::toText and Type::fromText
 * are then tested one at a time, as a round trip, and finally on several hundred mutated texts.
 * Reading back is exact only for a part of what can be written, and the tests mark that boundary.
 */
#include "module/CompoundDesc.h"
#include "module/Type.h"

#include <gtest/gtest.h>

using namespace Tev::Module;

namespace {

// Makes a new object on each call, so two types built from two calls are equal only if the
// descriptions are compared by content and not by pointer.
std::shared_ptr<EnumDesc> enumDesc(const std::string& name)
{
    return std::make_shared<EnumDesc>(name);
}

std::shared_ptr<StructDesc> structDesc(const std::string& name)
{
    return std::make_shared<StructDesc>(name);
}

// Rows come first, which matches dimension 0 of the matrix meta and the first bracket in the type
// text.
std::shared_ptr<MatrixDesc> matrixDesc(const Type& element, std::uint64_t rows, std::uint64_t columns)
{
    auto desc = std::make_shared<MatrixDesc>();
    desc->elementType = element;
    desc->rows = rows;
    desc->columns = columns;
    return desc;
}

} // namespace

TEST(TypeNames, TableIsExactAndCaseSensitive)
{
    // The order is the contract: ids count from 1, so the name of an id sits at id - 1. For
    // example "float" is the 14th name and has id 14. Adding a name in the middle would shift the
    // ids after it.
    const char* const names[] = {"void",     "bool",     "bool2",     "bool3",     "bool4",  "int",    "int2",
                                 "int3",     "int4",     "uint",      "uint2",     "uint3",  "uint4",  "float",
                                 "float2",   "float3",   "float4",    "double",    "double2", "double3", "double4",
                                 "ColorRGB", "ColorRGBA", "Matrix3f", "Transform", "string", "Plugin", "list",
                                 "enum",     "struct",   "matrix"};
    for (std::uint32_t id = 1; id <= 31; ++id) {
        EXPECT_STREQ(typeIdName(id), names[id - 1]);
        EXPECT_EQ(typeIdFromName(names[id - 1]), id);
    }
    EXPECT_EQ(typeIdFromName("ColorRGBA"), 23u);
    // Lookups neither fold case nor trim spaces, and an unknown name gives 0, the id of the empty
    // type.
    EXPECT_EQ(typeIdFromName("colorrgba"), 0u);
    EXPECT_EQ(typeIdFromName(""), 0u);
    EXPECT_EQ(typeIdFromName("float "), 0u);
    // Ids outside the table give an empty string and not a null pointer, so the result can be
    // printed without a check.
    EXPECT_STREQ(typeIdName(0), "");
    EXPECT_STREQ(typeIdName(32), "");
}

TEST(TypeEquality, ComparesIdsQualifiersAndMetasStructurally)
{
    const Type floatType(TypeFloat);
    // The fixed size is part of the type, and 0, the open size, is a size of its own and no
    // wildcard. This is stricter than PropertyDesc::accepts, which lets an open list take other
    // sizes.
    EXPECT_NE(Type::makeList(floatType, 4), Type::makeList(floatType, 0));
    EXPECT_EQ(Type::makeList(floatType, 4), Type::makeList(floatType, 4));
    EXPECT_EQ(Type::makeList(Type(), 2), Type::makeList(Type(), 2));
    EXPECT_NE(Type::makeList(Type(TypeInt), 2), Type::makeList(floatType, 2));
    // The qualifier of the element counts too, not only that of the list.
    EXPECT_NE(Type::makeList(Type(TypeFloat, Type::Varying), 2), Type::makeList(floatType, 2));

    const Type withMeta = Type::makeList(floatType, 1);
    const Type withoutMeta(TypeList);
    // Tested in both directions, because just one side has a meta and the comparison must handle
    // the null on either side.
    EXPECT_NE(withMeta, withoutMeta);
    EXPECT_NE(withoutMeta, withMeta);

    const Type enumA = Type::makeEnum(enumDesc("A"), 0);
    const Type structA = Type::makeStruct(structDesc("A"), 0);
    // An enum and a struct meta of the same name are equal to each other, so comparing metas alone
    // cannot tell the two kinds apart. The id has to be compared as well, and that makes the types
    // differ.
    EXPECT_TRUE(enumA.meta->equals(*structA.meta));
    EXPECT_NE(enumA, structA);
    EXPECT_EQ(enumA, Type::makeEnum(enumDesc("A"), 0));
    EXPECT_NE(enumA, Type::makeEnum(enumDesc("a"), 0));
    EXPECT_NE(enumA, Type::makeEnum(enumDesc("A"), Type::Uniform));

    EXPECT_EQ(Type::makeMatrix(matrixDesc(floatType, 3, 3), 0), Type::makeMatrix(matrixDesc(floatType, 3, 3), 0));
    EXPECT_NE(Type::makeMatrix(matrixDesc(floatType, 3, 3), 0), Type::makeMatrix(matrixDesc(floatType, 3, 2), 0));
    EXPECT_NE(Type::makeMatrix(matrixDesc(floatType, 2, 2), 0), Type::makeMatrix(matrixDesc(Type(TypeInt), 2, 2), 0));

    // Nested element types take part in the comparison.
    EXPECT_EQ(Type::makeList(Type::makeList(Type(TypeInt), 2), 0), Type::makeList(Type::makeList(Type(TypeInt), 2), 0));
    // The outer lists look the same and only the inner size differs, 2 against 3, so equality has
    // to go down through the nested metas.
    EXPECT_NE(Type::makeList(Type::makeList(Type(TypeInt), 2), 0), Type::makeList(Type::makeList(Type(TypeInt), 3), 0));
}

TEST(TypeAccessors, LookAtTheClassOfTheMeta)
{
    const auto blend = enumDesc("Blend");
    const Type enumType = Type::makeEnum(blend, Type::Uniform);
    EXPECT_EQ(enumType.id, 29u);
    EXPECT_EQ(enumType.qualifier, 1u);
    // The accessor returns the same shared object that was passed in, not a copy.
    EXPECT_EQ(enumType.enumDesc(), blend);
    // Asking for a part the type does not have is allowed and gives a neutral answer: the empty
    // type, null or 0. Callers need not check the id first.
    EXPECT_EQ(enumType.listElementType(), Type());
    EXPECT_EQ(enumType.structDesc(), nullptr);
    EXPECT_EQ(enumType.listSize(), 0u);

    const Type listType = Type::makeList(Type(TypeFloat2, Type::Varying), 7);
    // The list itself has no qualifier while its element is varying; the two are kept separately.
    EXPECT_EQ(listType.qualifier, 0u);
    EXPECT_EQ(listType.enumDesc(), nullptr);
    EXPECT_EQ(listType.listElementType(), Type(TypeFloat2, Type::Varying));
    EXPECT_EQ(listType.listSize(), 7u);
    EXPECT_EQ(listType.meta->dimensionCount(), 1u);
    EXPECT_EQ(listType.meta->dimension(0), 7u);
    // A list has one dimension, and an index past the last gives 0 instead of failing. The matrix
    // below does the same at index 2.
    EXPECT_EQ(listType.meta->dimension(1), 0u);

    const auto desc = matrixDesc(Type(TypeFloat), 2, 5);
    const Type matrixType = Type::makeMatrix(desc, 0);
    EXPECT_EQ(matrixType.matrixDesc(), desc);
    EXPECT_EQ(matrixType.meta->dimension(0), 2u);
    EXPECT_EQ(matrixType.meta->dimension(1), 5u);
    EXPECT_EQ(matrixType.meta->dimension(2), 0u);

    // A struct type's description is found only through a struct meta.
    const auto point = structDesc("Point");
    EXPECT_EQ(Type::makeStruct(point, 0).structDesc(), point);
    EXPECT_EQ(Type(TypeStruct).structDesc(), nullptr);

    auto member = std::make_shared<StructDesc::Member>();
    member->name = "x";
    // The description can still be extended after types were made from it. Member lookup compares
    // names with their case.
    point->members.push_back(member);
    EXPECT_EQ(point->member("x"), member);
    EXPECT_EQ(point->member("X"), nullptr);
}

TEST(TypeText, WritesQualifierNameCompoundElementAndDimensions)
{
    // An unknown qualifier such as 7 has no word but still writes the space, which gives " int". A
    // list without an element type leaves out the angle brackets, and ids without a name print as
    // nothing.
    const struct {
        Type type;
        std::string text;
    } cases[] = {
        {Type(TypeFloat), "float"},
        {Type(TypeFloat3, Type::Uniform), "uniform float3"},
        {Type(TypeInt, Type::Varying), "varying int"},
        {Type(TypeInt, 7), " int"},
        {Type(), ""},
        {Type(40), ""},
        {Type(TypeList, Type::Uniform, Type::makeList(Type(TypeFloat), 4).meta), "uniform list<float>[4]"},
        {Type::makeEnum(enumDesc("Blend"), 0), "enum{Blend}"},
        {Type::makeStruct(structDesc("My Point"), Type::Varying), "varying struct{My Point}"},
        {Type::makeMatrix(matrixDesc(Type(TypeFloat), 3, 3), 0), "matrix<float>[3][3]"},
        {Type::makeList(Type::makeList(Type(TypeInt), 2), 0), "list<list<int>[2]>[0]"},
        {Type::makeList(Type(), 5), "list[5]"},
        {Type::makeList(Type(TypeFloat, Type::Uniform), 2), "list<uniform float>[2]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Type::toText(c.type), c.text);
}

TEST(TypeText, ReadsWellFormedTextsAndGivesTheEmptyTypeForTheRest)
{
    // A refused text gives id 0 and no meta, but a recognised qualifier can survive, as "uniform
    // enum{A}" shows with qualifier 1. An unknown first word, as in "sometimes float", is read as
    // no qualifier and does not refuse the text. Element types have to be bare names, so a nested
    // list or a qualified element is refused.
    const struct {
        std::string text;
        std::uint32_t id;
        std::uint32_t qualifier;
        bool hasMeta;
    } cases[] = {
        {"float", 14, 0, false},
        {"uniform float3", 16, 1, false},
        {"varying float3", 16, 2, false},
        {"Plugin", 27, 0, false},
        {"list<float>", 0, 0, false},
        {"list[2][2]", 0, 0, false},
        {"matrix[4][4]", 0, 0, false},
        {"matrix<float>[4]", 0, 0, false},
        {"uniform enum{A}", 0, 1, false},
        {"float ", 0, 0, false},
        {"list<uniform float>[2]", 0, 0, false},
        {"list<list<int>[2]>[0]", 0, 0, false},
        {"list<enum{A}>[3]", 0, 0, false},
        {"list[x]", 0, 0, false},
        {"matrix<float>[3][x]", 0, 0, false},
        {"list", 0, 0, false},
        {"enum", 0, 0, false},
        {"", 0, 0, false},
        {"Float", 0, 0, false},
        {"sometimes float", 14, 0, false},
        {"list<float>[18446744073709551616]", 0, 0, false},
        {"list<float>[-1]", 28, 0, true},
        {"list<nothing>[2]", 0, 0, false},
    };
    for (const auto& c : cases) {
        const Type type = Type::fromText(c.text);
        EXPECT_EQ(type.id, c.id) << c.text;
        EXPECT_EQ(type.qualifier, c.qualifier) << c.text;
        // The flag shows that a meta exists only where the text was accepted, so a refused list
        // leaves no half-built description behind.
        EXPECT_EQ(type.meta != nullptr, c.hasMeta) << c.text;
    }

    // Here the qualifier goes with a compound type and belongs to the list; its element stays
    // unqualified.
    const Type varyingList = Type::fromText("varying list<float>[3]");
    EXPECT_EQ(varyingList.id, 28u);
    EXPECT_EQ(varyingList.qualifier, 2u);
    EXPECT_EQ(varyingList.listElementType(), Type(TypeFloat));
    EXPECT_EQ(varyingList.listSize(), 3u);

    // Empty brackets mean the open size, the same as writing 0.
    EXPECT_EQ(Type::fromText("list<float>[]"), Type::makeList(Type(TypeFloat), 0));
    EXPECT_EQ(Type::fromText("list[5]"), Type::makeList(Type(), 5));
    // The size is read as an unsigned 64-bit number, so -1 wraps to 2^64 - 1. One more than that,
    // written out in digits, is refused in the table above.
    EXPECT_EQ(Type::fromText("list<float>[-1]").listSize(), 18446744073709551615u);

    const Type matrix = Type::fromText("matrix<float>[4][4]");
    ASSERT_EQ(matrix.id, 31u);
    ASSERT_TRUE(matrix.matrixDesc());
    EXPECT_EQ(matrix.matrixDesc()->rows, 4u);
    EXPECT_EQ(matrix.matrixDesc()->columns, 4u);
    EXPECT_EQ(matrix.matrixDesc()->elementType, Type(TypeFloat));

    // The space inside the braces belongs to the name and must not be taken for the end of a
    // qualifier.
    const Type blend = Type::fromText("enum{My Blend}");
    EXPECT_EQ(blend.id, 29u);
    EXPECT_EQ(blend.qualifier, 0u);
    ASSERT_TRUE(blend.enumDesc());
    EXPECT_EQ(blend.enumDesc()->name, "My Blend");
    // The text holds only the name, so the description that is read has no entries. It still
    // equals the original type, because enum types compare by name.
    EXPECT_TRUE(blend.enumDesc()->entries.empty());

    const Type point = Type::fromText("struct{Point}");
    ASSERT_TRUE(point.structDesc());
    EXPECT_EQ(point.structDesc()->name, "Point");
    EXPECT_TRUE(point.structDesc()->members.empty());
}

TEST(TypeText, WrittenTypesReadBackEqualWhereTheElementIsABareName)
{
    // The enum and struct rows carry no qualifier on purpose: a qualified enum prints but does not
    // read back, as the table of the previous test shows.
    const Type roundTrips[] = {
        Type(TypeFloat),
        Type(TypeColorRGBA, Type::Uniform),
        Type(TypeString, Type::Varying),
        Type::makeList(Type(TypeInt2), 4),
        Type::makeList(Type(TypeString), 0),
        Type::makeList(Type(), 3),
        Type::makeEnum(enumDesc("Blend"), Type::QualifierNone),
        Type::makeStruct(structDesc("Point"), Type::QualifierNone),
        Type::makeMatrix(matrixDesc(Type(TypeDouble), 2, 3), Type::QualifierNone),
    };
    for (const Type& type : roundTrips)
        EXPECT_EQ(Type::fromText(Type::toText(type)), type) << Type::toText(type);

    // These types print a text that the reader refuses, since the element is itself compound or
    // has a qualifier. Storing such a type as text loses it completely: what comes back is the
    // empty type.
    const Type notBack[] = {
        Type::makeList(Type::makeList(Type(TypeInt), 2), 0),
        Type::makeList(Type::makeEnum(enumDesc("A"), 0), 3),
        Type::makeList(Type(TypeFloat, Type::Uniform), 2),
    };
    for (const Type& type : notBack)
        EXPECT_EQ(Type::fromText(Type::toText(type)), Type()) << Type::toText(type);
}

TEST(TypeText, SplitAtCutsAtEveryDelimiterText)
{
    using Pieces = std::vector<std::string>;
    // The delimiter is matched as a whole string. Unlike split(), an empty piece at the end is
    // kept, so "3][" gives two pieces, and empty text gives one empty piece unless empty ones are
    // skipped.
    EXPECT_EQ(splitAt("3][4", "][", false), (Pieces{"3", "4"}));
    EXPECT_EQ(splitAt("3][", "][", false), (Pieces{"3", ""}));
    EXPECT_EQ(splitAt("", "][", false), (Pieces{""}));
    EXPECT_EQ(splitAt("", "][", true), Pieces{});
    EXPECT_EQ(splitAt("][a][][b", "][", true), (Pieces{"a", "b"}));
    // Matches do not overlap: the first "aa" is cut at position 0, and the search goes on behind
    // it with the single "a" that is left.
    EXPECT_EQ(splitAt("aaa", "aa", false), (Pieces{"", "a"}));
}

// Whether the type text of a type reads back unambiguously: a compound name
// must be non-empty and hold none of the characters that delimit the parts of
// a type text, and an element type must be written as a bare type name.
bool hasUnambiguousText(const Type& type)
{
    // The accessor returns null for other kinds of type, so the chain of checks falls through to
    // the one that applies. A name such as "a}b" would put a closing brace into the text before
    // its real end.
    if (const auto desc = type.enumDesc())
        return !desc->name.empty() && desc->name.find_first_of("{}<>[]") == std::string::npos;
    if (const auto desc = type.structDesc())
        return !desc->name.empty() && desc->name.find_first_of("{}<>[]") == std::string::npos;
    if (type.id == TypeList || type.id == TypeMatrix) {
        const Type element = type.id == TypeList ? type.listElementType() : type.matrixDesc()->elementType;
        // Only a bare element name reads back, so an element with a meta or a qualifier rules the
        // text out: list<uniform float>[2] gives false.
        return !element.meta && element.qualifier == Type::QualifierNone;
    }
    return true;
}

// Mutated type texts: whatever the reader accepts, and whose text is
// unambiguous, prints to a text that reads back to the same type and prints
// the same again; everything else reads as the empty type.
TEST(TypeText, MutatedTextsThatReadPrintAndReadBackEqual)
{
    // The seeds cover plain, qualified, list, matrix, enum and struct texts. The nested list is
    // itself refused, so its mutations start from the failing side.
    const std::string seeds[] = {"varying list<float>[3]", "matrix<float>[4][4]", "enum{My Blend}", "list<list<int>[2]>[0]",
                                 "struct{a}", "uniform float3"};
    // An array of single characters and not a string literal, so sizeof gives exactly the ten
    // entries and no terminating zero can be picked.
    const char inserts[] = {'{', '}', '<', '>', '[', ']', ' ', 'x', '0', '-'};
    // The fixed seed makes each run try the same texts, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, and the lowest simply
        // alternates. Dropping eight of them keeps next() % 2 from following a fixed pattern.
        return seed >> 8;
    };
    int accepted = 0;
    int refused = 0;
    auto check = [&](const std::string& text) {
        const Type read = Type::fromText(text);
        if (read == Type()) {
            ++refused;
            return;
        }
        // Texts that read but are ambiguous count neither as accepted nor as refused, so they
        // cannot help to reach the minimum counts at the end.
        if (!hasUnambiguousText(read))
            return;
        ++accepted;
        const std::string printed = Type::toText(read);
        // The first check compares types and the second compares texts, so a printed form that is
        // equal in meaning but keeps changing would also be caught.
        EXPECT_EQ(Type::fromText(printed), read) << '"' << text << "\" printed as \"" << printed << '"';
        EXPECT_EQ(Type::toText(Type::fromText(printed)), printed) << '"' << text << '"';
    };
    for (const std::string& base : seeds) {
        // The bound is inclusive: the cuts run from the empty text to the whole seed.
        for (std::size_t cut = 0; cut <= base.size(); ++cut)
            check(base.substr(0, cut));
        for (int round = 0; round < 200; ++round) {
            std::string text = base;
            const int edits = 1 + static_cast<int>(next() % 3);
            // Deletions can use up a short text, and the empty check stops the loop before next()
            // % text.size() would divide by zero.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const std::size_t pos = next() % text.size();
                // About half of the edits overwrite a character in place and the others delete
                // one, so a mutated text is never longer than its seed.
                if (next() % 2)
                    text[pos] = inserts[next() % sizeof(inserts)];
                else
                    text.erase(pos, 1);
            }
            check(text);
        }
    }
    // Both outcomes occur, so neither branch is checked vacuously.
    EXPECT_GT(accepted, 50);
    // If the reader began to accept or refuse nearly everything, the loop above could still pass;
    // these minimum counts make that visible.
    EXPECT_GT(refused, 50);
}
