/*
 * Checks the intermediate structures alone, built by hand with no package loaded: lookup of
 * parameter descriptions, slots of scoped variables, searches by name and uid, node copying,
 * instance paths and the value type table. Tests that need descriptions first make a Descriptions
 * object and pass raw pointers from it to graphs and nodes, so it has to stay alive while lookups
 * run. Links such as owner, inlinedIn and parentScope are set directly here, which shows the least
 * that each lookup needs.
 */
#include "cooker/IntermStructs.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/library/Filter.h"
#include "vgrdata/library/ParametersSet.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tev::Cooker::Detail {
namespace {

using Tev::VGRData::Desc::Filter;
using Tev::VGRData::Desc::Parameter;
using Tev::VGRData::Desc::ParametersSet;

// The name outputsize stands in both sets with different types, Integer2 in the common one and
// Float2 in the filter's main one, so the type found tells which set answered.
struct Descriptions {
    Descriptions()
    {
        common = std::make_shared<ParametersSet>(ParametersSet::Common, QString(), QString(), QString());
        common->add(Parameter(QStringLiteral("outputsize"), TypeInteger2, 0, std::any(), QString(), QString()));
        common->add(Parameter(QStringLiteral("randomseed"), TypeInteger1, 0, std::any(), QString(), QString()));
        filter = std::make_shared<Filter>(QStringLiteral("blur"), 7, TypeColor, 0, QString(), QString(), QString());
        auto main = std::make_shared<ParametersSet>(ParametersSet::Main, QString(), QString(), QString());
        main->add(Parameter(QStringLiteral("intensity"), TypeFloat1, 0, std::any(), QString(), QString()));
        main->add(Parameter(QStringLiteral("outputsize"), TypeFloat2, 0, std::any(), QString(), QString()));
        // The common set goes in first and still must not win: a node with this filter is expected
        // to resolve outputsize to the Float2 of the main set.
        filter->addParametersSet(common);
        filter->addParametersSet(main);
    }
    std::shared_ptr<ParametersSet> common;
    std::shared_ptr<Filter> filter;
};

TEST(IntermStructs, ParameterDescriptionsComeFromTheFilterThenTheCommonSet)
{
    Descriptions d;
    // Without a filter a node knows the common set only, and names match by exact case, so
    // RandomSeed finds nothing.
    CompNodePtr bridge(new CompNodeStruct(d.common.get()));
    EXPECT_EQ(bridge->findParameterDesc("randomseed"), d.common->find(QStringLiteral("randomseed")));
    EXPECT_EQ(bridge->findParameterDesc("intensity"), nullptr);
    EXPECT_EQ(bridge->findParameterDesc("RandomSeed"), nullptr);

    CompNodePtr node(new CompNodeStruct(d.common.get()));
    node->filter = d.filter.get();
    EXPECT_EQ(node->findParameterDesc("intensity")->type, TypeFloat1);
    EXPECT_EQ(node->findParameterDesc("outputsize")->type, TypeFloat2); // the filter's own wins
    EXPECT_EQ(node->findParameterDesc("randomseed")->type, TypeInteger1);

    // A graph answers from the common set alone, so the filter's intensity stays unknown to it.
    GraphStruct graph(d.common.get());
    EXPECT_NE(graph.findParameterDesc("outputsize"), nullptr);
    EXPECT_EQ(graph.findParameterDesc("intensity"), nullptr);
}

TEST(IntermStructs, VariablesTakeSlotsAcrossNestedScopes)
{
    Descriptions d;
    GraphStruct outer(d.common.get());
    CompNodeStruct inner(d.common.get());
    // The parent link does two things: lookups continue outwards through it, and slot numbers in
    // the inner scope carry on from the outer count.
    inner.parentScope = &outer;

    // A type of 0 asks for a plain lookup; any other type used below declares the variable when
    // the name is not found.
    EXPECT_EQ(ParametersBaseStruct::variable(outer, "x", 0), nullptr); // lookups never create
    VariableEntry* colour = ParametersBaseStruct::variable(outer, "colour", TypeFloat4);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->slot, 0);
    EXPECT_EQ(outer.slotCount, 4);

    // The Float4 declared outside fills slots 0 to 3. The Float2 therefore starts at 4 and brings
    // the inner count to 6, counted from the outermost scope and not from this one.
    VariableEntry* scale = ParametersBaseStruct::variable(inner, "scale", TypeFloat2);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->slot, 4);
    EXPECT_EQ(inner.slotCount, 6);

    // Declared already: returned unchanged, whatever the type asked for.
    EXPECT_EQ(ParametersBaseStruct::variable(inner, "scale", TypeInteger1), scale);
    EXPECT_EQ(scale->type, TypeFloat2);
    EXPECT_EQ(ParametersBaseStruct::variable(inner, "colour", TypeFloat4), colour);

    // Isolation refuses a typed request for a name that an outer scope holds, while a lookup with
    // type 0 still reaches it. The refusal must not leave an entry behind in the inner scope.
    inner.isolated = 1;
    EXPECT_EQ(ParametersBaseStruct::variable(inner, "colour", TypeFloat4), nullptr);
    EXPECT_EQ(ParametersBaseStruct::variable(inner, "colour", 0), colour);
    EXPECT_EQ(inner.variables.count("colour"), 0u);

    // A text has a component count of 0, so it records the current count, 6, as its slot and
    // leaves that count alone. The next numeric variable would start at 6 too.
    VariableEntry* text = ParametersBaseStruct::variable(inner, "name", TypeString);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->slot, 6);
    EXPECT_EQ(inner.slotCount, 6); // texts take no slot
}

TEST(IntermStructs, LookupsOfInputsOutputsAndWidgetOptions)
{
    Descriptions d;
    ParamInputStruct input;
    input.widgetOptions = {{"max", "10"}, {"min", "0"}, {"step", "0.5"}};
    EXPECT_STREQ(input.widgetOption("min", "x"), "0");
    EXPECT_STREQ(input.widgetOption("clamp", "fallback"), "fallback");
    EXPECT_EQ(input.widgetOption("clamp", nullptr), nullptr);

    CompNodePtr node(new CompNodeStruct(d.common.get()));
    EXPECT_EQ(node->mappedOutputUid(5), 0u);
    // Key 5 is given twice and the first entry wins, 50 and not 99. Before the map is filled the
    // same uid yields 0, the answer for an unmapped output.
    node->outputUidMap = {{5, 50}, {6, 60}, {5, 99}};
    EXPECT_EQ(node->mappedOutputUid(5), 50u);

    CompNodePtr source(new CompNodeStruct(d.common.get()));
    // With two inputs of one name the first is taken, so the lookup gives source key 20 and never
    // reaches 30.
    node->inputs = {{"input1", 10, 11, nullptr}, {"input2", 20, 21, source.get()}, {"input2", 30, 31, nullptr}};
    EXPECT_EQ(node->findInput("input2")->sourceKey, 20u);
    EXPECT_EQ(node->findInputSource("input2"), source.get());
    EXPECT_EQ(node->findInputSource("input1"), nullptr);
    EXPECT_EQ(node->findInput("Input1"), nullptr);

    GraphStruct graph(d.common.get());
    // Uids go in as 30, 10, 20 and are kept sorted. Identifier "a" belongs to 30 and 20, and the
    // search returns 20 although 30 was inserted earlier.
    for (uint32_t uid : {30u, 10u, 20u}) {
        ParamInputPtr in(new ParamInputStruct);
        in->uid = uid;
        in->identifier = uid == 10 ? "b" : "a";
        graph.inputs.insert(uid, in);
    }
    EXPECT_EQ(graph.inputs.at(0).first, 10u);
    EXPECT_EQ(graph.findInputByIdentifier("a")->uid, 20u); // first in uid order
    EXPECT_EQ(graph.findInputByUid(30)->uid, 30u);
    EXPECT_EQ(graph.findInputByUid(31), nullptr);
}

TEST(IntermStructs, CopiedNodeSharesItsDataButNotItsCount)
{
    Descriptions d;
    CompNodePtr node(new CompNodeStruct(d.common.get()));
    ParamPtr param(new ParamStruct);
    param->kind = TypeFloat1;
    param->value = 2.5f;
    node->parameters.insert("intensity", param);
    node->gradient = new GradientStruct;
    node->flags = 0xA1;
    node->kind = CompNodeStruct::Instance;
    // A node accepts a single fxMap; a second one throws and does not replace the first.
    node->addFxMap(std::make_shared<FxMapStruct>(node.get(), "fx"));
    EXPECT_THROW(node->addFxMap(std::make_shared<FxMapStruct>(node.get(), "second")), std::length_error);

    CompNodePtr copy(new CompNodeStruct(*node));
    // The use count belongs to the object and not to its contents, so the copy starts afresh and
    // is held once, by its own pointer.
    EXPECT_EQ(copy->useCount(), 1u);
    EXPECT_EQ(node->useCount(), 1u);
    EXPECT_EQ(copy->parameters.find("intensity")->get(), param.get());
    // Three holders: the local pointer, the original's map and the copy's map. A change made
    // through one of them is seen by all.
    EXPECT_EQ(param->useCount(), 3u);
    EXPECT_EQ(copy->gradient.get(), node->gradient.get());
    EXPECT_EQ(copy->fxMap.at(0).get(), node->fxMap.at(0).get());
    EXPECT_EQ(copy->flags, 0x21); // bit 0x80 is not copied
    EXPECT_EQ(copy->kind, CompNodeStruct::Instance);
}

TEST(IntermStructs, InstancePathRunsFromTheOutermostGraphInwards)
{
    Descriptions d;
    auto outerContent = std::make_unique<Tev::VGRData::Content::CompNode>();
    auto innerContent = std::make_unique<Tev::VGRData::Content::CompNode>();

    // The chain is root, outerInstance, middle, innerInstance, leaf, filter. Each link leads
    // outwards only, through owner and then inlinedIn, so the path is gathered from the inside and
    // has to come out reversed.
    auto root = std::make_shared<GraphStruct>(d.common.get());
    CompNodePtr outerInstance(new CompNodeStruct(d.common.get()));
    outerInstance->owner = root.get();
    outerInstance->source = Tev::Data::SecuredPtr<Tev::VGRData::Content::CompNode>(outerContent.get());

    auto middle = std::make_shared<GraphStruct>(d.common.get());
    middle->inlinedIn = GraphStruct::InlinedIn{root.get(), outerInstance.get()};
    CompNodePtr innerInstance(new CompNodeStruct(d.common.get()));
    innerInstance->owner = middle.get();
    innerInstance->source = Tev::Data::SecuredPtr<Tev::VGRData::Content::CompNode>(innerContent.get());

    auto leaf = std::make_shared<GraphStruct>(d.common.get());
    leaf->inlinedIn = GraphStruct::InlinedIn{middle.get(), innerInstance.get()};
    CompNodePtr filter(new CompNodeStruct(d.common.get()));
    filter->owner = leaf.get();

    const InstancePath path = filter->instancePath();
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0].get(), outerContent.get());
    EXPECT_EQ(path[1].get(), innerContent.get());
    // The instance sits directly in root, which is not inlined anywhere, so its path is empty. A
    // node with no owner gets the same answer and no failure.
    EXPECT_TRUE(outerInstance->instancePath().empty());
    CompNodePtr orphan(new CompNodeStruct(d.common.get()));
    EXPECT_TRUE(orphan->instancePath().empty());
}

TEST(IntermStructs, ValueTypeTable)
{
    struct Case {
        uint32_t type;
        uint32_t ioType;
        uint32_t components;
    };
    // Boolean and Integer1 share io type 4. Images, texts and resource paths have no components,
    // and a type outside the table, 0x10000, passes through as its own io type with 0 components.
    const Case cases[] = {{TypeColor, 255, 0},   {TypeGrayscale, 5, 0}, {TypeBoolean, 4, 1},  {TypeInteger1, 4, 1},
                          {TypeInteger2, 8, 2},  {TypeInteger3, 9, 3},  {TypeInteger4, 10, 4}, {TypeFloat1, 0, 1},
                          {TypeFloat2, 1, 2},    {TypeFloat3, 2, 3},    {TypeFloat4, 3, 4},   {TypeString, 6, 0},
                          {TypeResourcePath, 7, 0}, {0x10000, 0x10000, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ioTypeOf(c.type), c.ioType) << c.type;
        EXPECT_EQ(componentCount(c.type), c.components) << c.type;
    }
}

} // namespace
} // namespace Tev::Cooker::Detail
