/*
 * Checks the library of function kinds, an ordered list with lookups by type number and by
 * identifier. The tests fix its built-in size, exact matching, the kinds kept out of the catalogue
 * and the template masks that make a kind generic. Adding a kind lengthens the list even when one
 * of its keys is taken, while lookups go on answering the first holder. Tests that need a library
 * build their own, so additions stay inside one test.
 */
#include "vgrdata/library/Functions.h"
#include "vgrdata/library/TypeEnum.h"

#include <gtest/gtest.h>

using namespace Tev::VGRData::Desc;

TEST(Functions, EveryTypeNumberFrom0To85IsTakenOnce)
{
    const Functions functions;
    // With 86 entries and each of the 86 numbers from 0 to 85 found below, no number can be taken
    // twice or lie outside that range.
    ASSERT_EQ(functions.entries().size(), 86u);
    for (uint32_t type = 0; type <= 85; ++type) {
        const FunctionSPtr kind = functions.findByType(type);
        ASSERT_TRUE(kind) << type;
        EXPECT_EQ(kind->type, type);
        // The way back through the identifier shows that identifiers are unique too: a second kind
        // with the same name would get the first one returned.
        EXPECT_EQ(functions.findByIdentifier(kind->identifier), kind);
    }
    EXPECT_FALSE(functions.findByType(86));
    // The conversion turns -1 into 4294967295, so a caller's "no type" value finds nothing.
    EXPECT_FALSE(functions.findByType(static_cast<uint32_t>(-1)));
    EXPECT_EQ(functions.entries().front()->identifier, QStringLiteral("const_float1"));
    EXPECT_EQ(functions.entries().back()->identifier, QStringLiteral("passthrough"));
}

TEST(Functions, IdentifiersAreMatchedExactly)
{
    const Functions functions;
    const FunctionSPtr lower = functions.findByIdentifier(QStringLiteral("lr"));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->type, 64u);
    EXPECT_EQ(lower->label, QStringLiteral("Comparison/Lower"));
    for (const char* missing : {"lt", "Add", "add ", ""})
        EXPECT_FALSE(functions.findByIdentifier(QString::fromLatin1(missing))) << missing;
}

TEST(Functions, CatalogueLeavesOutHiddenKindsAndInstance)
{
    const Functions functions;
    QStringList hidden;
    int offered = 0;
    for (const FunctionSPtr& kind : functions) {
        if (kind->flags & Function::kHiddenFromCatalogue)
            hidden << kind->identifier;
        else if (kind->identifier != QStringLiteral("instance"))
            ++offered;
    }
    // The list compares in registration order as well as in content.
    EXPECT_EQ(hidden, (QStringList{QStringLiteral("cross"), QStringLiteral("if"), QStringLiteral("dowhile")}));
    // The sum must come out: 86 kinds less 3 hidden ones and "instance" leaves 82. Adding a
    // visible kind to the library changes this number and the size checked in the other tests.
    EXPECT_EQ(offered, 82);
}

TEST(Functions, GenericKindsCarryOneTemplateSet)
{
    const Functions functions;
    const FunctionSPtr add = functions.findByIdentifier(QStringLiteral("add"));
    ASSERT_EQ(add->templateTypes.size(), 1u);
    // The whole set sits in one entry as a bit mask, 4080 being 0xFF0, so membership of a type is
    // tested with &, as for "ifelse" below.
    EXPECT_EQ(add->templateTypes[0], 4080u);
    EXPECT_EQ(add->outputType, uint32_t(Type::TEMPLATE));

    const FunctionSPtr vector3 = functions.findByIdentifier(QStringLiteral("vector3"));
    EXPECT_TRUE(vector3->templateTypes.empty());
    ASSERT_EQ(vector3->inputs.size(), 2u);
    EXPECT_EQ(vector3->inputs[0].value, 768);
    EXPECT_EQ(vector3->inputs[0].flags, 4096);
    EXPECT_EQ(vector3->inputs[1].flags, 0);

    // "if" has no value of its own; the control kinds may still yield void.
    EXPECT_EQ(functions.findByIdentifier(QStringLiteral("if"))->outputType, uint32_t(Type::VOID));
    EXPECT_TRUE(functions.findByIdentifier(QStringLiteral("ifelse"))->templateTypes[0] & Type::VOID);
}

TEST(Functions, AddingADuplicateKeyAppendsButLookupsKeepTheFirst)
{
    Functions functions;
    const FunctionSPtr original = functions.findByType(48);
    // Both additions have one taken and one free key: "add" with 200, then "fresh" with 48. The
    // list grows from 86 to 88, but each newcomer can be found just through its free key.
    functions.add(std::make_shared<const Function>(QStringLiteral("add"), 200, Type::FLOAT1, QString(), QString()));
    functions.add(std::make_shared<const Function>(QStringLiteral("fresh"), 48, Type::FLOAT1, QString(), QString()));
    EXPECT_EQ(functions.entries().size(), 88u);
    EXPECT_EQ(functions.findByIdentifier(QStringLiteral("add")), original);
    EXPECT_EQ(functions.findByType(48), original);
    EXPECT_EQ(functions.findByType(200)->identifier, QStringLiteral("add"));
    EXPECT_TRUE(functions.findByIdentifier(QStringLiteral("fresh")));
}

TEST(Function, TemplateSetZeroLeavesTheKindNonGeneric)
{
    // A template set of 0 leaves the list empty instead of storing a single 0, so empty() is
    // enough to tell a kind that is not generic.
    const Function plain(QStringLiteral("k"), 1, Type::FLOAT1, QString(), QString(), 0);
    EXPECT_TRUE(plain.templateTypes.empty());
    EXPECT_EQ(plain.dataType, 0u);
    EXPECT_TRUE(plain.inputs.empty());
    const Item input = Function::input(QStringLiteral("a"), 3840);
    EXPECT_EQ(input.value, 3840);
    EXPECT_EQ(input.flags, 0);
    EXPECT_TRUE(input.label.isEmpty());
    EXPECT_TRUE(input.description.isEmpty());
}
