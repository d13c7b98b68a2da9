/*
 * Checks how values set on an instance node reach the graph inlined in it. Opening a scope on a
 * node puts it on a shared stack, and names reported to that stack while a link is alive turn into
 * bridges: an extra input and input node in the sub-graph, fed by a new connection on the
 * instance. The scope also records which bridges were used under the link's name, so that nested
 * scopes can build on them. Scopes therefore have to be opened from the outermost instance
 * inwards, and they close in reverse order.
 */
#include "cooker/load/InputBridges.h"

#include <gtest/gtest.h>

namespace Tev::Cooker::Detail {
namespace {

// An instance node with an inlined sub-graph that declares `inputCount` inputs.
struct Instance {
    Instance(const Tev::VGRData::Desc::ParametersSet* common, uint32_t key, uint32_t inputCount)
        : node(new CompNodeStruct(common))
    {
        node->key = key;
        node->kind = CompNodeStruct::Instance;
        node->subGraph = std::make_shared<GraphStruct>(common);
        // Uids run from 1, far below the bridge uids around 1000000, so the inputs made here never
        // take a bridge's uid.
        for (uint32_t i = 0; i < inputCount; ++i) {
            ParamInputPtr input(new ParamInputStruct);
            input->uid = i + 1;
            input->owner = node->subGraph.get();
            node->subGraph->inputs.insert(input->uid, input);
        }
    }
    GraphStruct& graph() const { return *node->subGraph; }
    CompNodePtr node;
};

class InputBridges : public ::testing::Test {
protected:
    std::shared_ptr<Tev::VGRData::Desc::ParametersSet> common = Tev::VGRData::Desc::commonParametersSet();
    // Declared after common, because its initializer reads that pointer.
    BridgeScopeStack stack{common.get()};
};

TEST_F(InputBridges, NothingHappensWithoutAnOpenScopeOrAName)
{
    ParamInputStruct input;
    stack.useName("#tint");
    stack.addInputBridge(input);
    EXPECT_EQ(stack.collecting(), nullptr);
    EXPECT_EQ(stack.creating(), nullptr);

    Instance instance(common.get(), 10, 0);
    // Value and connection are both present for "#tint", so the empty name below is the one reason
    // that no bridge appears.
    instance.node->inputValues.insert("#tint", {TypeFloat1, 0});
    instance.node->inputs.push_back({"#tint", 5, 6, nullptr});
    InputBridgeScope scope(stack, *instance.node);
    // The scope must already be open here, since creating() returns null without one.
    BridgeUseLink link(*stack.creating(), "param");
    stack.useName("");
    EXPECT_TRUE(scope.bridges().empty());
    EXPECT_EQ(instance.node->inputs.size(), 1u);
}

TEST_F(InputBridges, AValueOfTheInstanceBecomesOneBridge)
{
    Instance instance(common.get(), 10, 3);
    CompNodeStruct outside(common.get());
    instance.node->inputValues.insert("#tint", {TypeFloat1, 0});
    instance.node->inputs.push_back({"#tint", 77, 78, &outside});
    instance.node->inputValues.insert("#lonely", {TypeFloat1, 0}); // no connection of that name
    instance.node->inputs.push_back({"#unvalued", 1, 2, nullptr}); // no input value of that name

    InputBridgeScope scope(stack, *instance.node);
    EXPECT_EQ(stack.innermost(), &scope);
    {
        BridgeUseLink link(*stack.creating(), "outputcolor");
        stack.useName("#tint");
        // A repeated name finds the existing bridge, which keeps both the bridge count and the
        // recorded uses at one.
        stack.useName("#tint");
        stack.useName("#lonely");
        stack.useName("#unvalued");
    }
    ASSERT_EQ(scope.bridges().size(), 1u);
    const BridgeEntry& bridge = scope.bridges().at("#tint");
    // The leading '#' of the value name moves in front of the prefix: "#tint" gives
    // "#__inpvalue__bridge__" plus "tint". The short name is the same text without '#'.
    EXPECT_STREQ(bridge.fullName, "#__inpvalue__bridge__tint");
    EXPECT_STREQ(bridge.shortName, "__inpvalue__bridge__tint");

    // The uid is 1000000 plus the number of inputs before the bridge was added, here 3. The
    // input's uid and the node's key and uid share this number, so either lookup leads to the same
    // bridge.
    const ParamInputStruct* input = instance.graph().findInputByUid(1000003);
    ASSERT_NE(input, nullptr);
    EXPECT_STREQ(input->identifier, "__inpvalue__bridge__tint");
    EXPECT_EQ(input->index, 3);
    EXPECT_EQ(input->valueType, TypeFloat1);
    EXPECT_EQ(input->ioType, 0u);
    EXPECT_EQ(input->showAsPin, 1);
    EXPECT_EQ(input->defaultValue, nullptr);
    EXPECT_EQ(bridge.node->kind, CompNodeStruct::InputBridge);
    EXPECT_EQ(bridge.node->key, 1000003u);
    EXPECT_EQ(bridge.node->uid, 1000003u);
    EXPECT_EQ(bridge.node->owner, &instance.graph());
    EXPECT_EQ(instance.graph().findNodeByKey(1000003), bridge.node);
    EXPECT_EQ(instance.graph().inputNodes.back().get(), bridge.node);

    // Two connections were there before. The third copies key, output and source pointer from the
    // "#tint" connection, so the bridge reads what the instance itself was given.
    ASSERT_EQ(instance.node->inputs.size(), 3u);
    const InputConnection& feed = instance.node->inputs.back();
    EXPECT_STREQ(feed.name, "__inpvalue__bridge__tint");
    EXPECT_EQ(feed.sourceKey, 77u);
    EXPECT_EQ(feed.sourceOutput, 78u);
    EXPECT_EQ(feed.source, &outside);
    ASSERT_EQ(scope.uses().count("outputcolor"), 1u);
    EXPECT_EQ(scope.uses().at("outputcolor").size(), 1u);
}

TEST_F(InputBridges, BridgeUidsAvoidNodeKeysAndInputUids)
{
    Instance instance(common.get(), 10, 3);
    CompNodePtr squatter(new CompNodeStruct(common.get()));
    squatter->key = 1000003;
    instance.graph().registerNodeKey(squatter.get());
    ParamInputPtr taken(new ParamInputStruct);
    taken->uid = 1100006;
    instance.graph().inputs.insert(taken->uid, taken);

    InputBridgeScope scope(stack, *instance.node);
    // Four inputs now: the first candidate is 1000004.
    EXPECT_EQ(scope.createBridge("a", TypeFloat1).node->key, 1000004u);
    // Bridge "a" became the fifth input, so the next candidate is 1000005. With that key occupied,
    // the search steps on by 100003 and lands on 1100008.
    squatter->key = 1000005;
    instance.graph().registerNodeKey(squatter.get());
    EXPECT_EQ(scope.createBridge("b", TypeFloat1).node->key, 1000005u + 100003u);
}

TEST_F(InputBridges, IoTypesFollowTheValueTypeTable)
{
    Instance instance(common.get(), 10, 0);
    InputBridgeScope scope(stack, *instance.node);
    struct Case {
        uint32_t valueType;
        uint32_t ioType;
    };
    for (const Case& c : {Case{TypeColor, 255}, Case{TypeResourcePath, 7}, Case{TypeInteger3, 9}, Case{0x10000, 0x10000}}) {
        // The type number in the name keeps the cases apart; a shared name would not give separate
        // bridges.
        const BridgeEntry& bridge = scope.createBridge("v" + std::to_string(c.valueType), c.valueType);
        EXPECT_EQ(instance.graph().findInputByUid(bridge.node->key)->ioType, c.ioType) << c.valueType;
    }
    // A name without '#' gets the "inpnumeric" prefix and is kept whole.
    EXPECT_STREQ(scope.bridges().at("v1").fullName, "#__inpnumeric__bridge__v1");
}

TEST_F(InputBridges, NeededBridgesArePassedDownEveryLevel)
{
    Instance outer(common.get(), 10, 0);
    CompNodeStruct outside(common.get());
    outer.node->inputValues.insert("#tint", {TypeFloat1, 0});
    outer.node->inputs.push_back({"#tint", 77, 0, &outside});
    Instance middle(common.get(), 20, 0);
    Instance inner(common.get(), 30, 0);

    InputBridgeScope outerScope(stack, *outer.node);
    {
        BridgeUseLink link(*stack.creating(), "colour");
        stack.useName("#tint");
    }
    // The inner graphs' function graphs use "colour": the outer scope needs its bridges.
    stack.collecting();
    // "colour" is the link name recorded above, not a value of the node; it stands for the bridges
    // used under it, here the one for "#tint".
    stack.useName("colour");
    ASSERT_EQ(outerScope.needed().size(), 1u);
    const BridgeEntry& outerBridge = outerScope.bridges().at("#tint");

    // Opening the scope is enough to bridge what the enclosing scope needs, so needed() must be
    // filled before this. The new key appends "__up^" to the outer one, and the new bridge counts
    // as needed in turn, which carries it to the next level.
    InputBridgeScope middleScope(stack, *middle.node);
    ASSERT_EQ(middleScope.needed().size(), 1u);
    const BridgeEntry& middleBridge = middleScope.bridges().at("#tint__up^");
    EXPECT_STREQ(middleBridge.fullName, "#__inpvalue__bridge__tint__up^");
    const InputConnection& middleFeed = middle.node->inputs.back();
    EXPECT_STREQ(middleFeed.name, "__inpvalue__bridge__tint__up^");
    // Each level reads the bridge node directly around it, not the original source outside.
    EXPECT_EQ(middleFeed.source, outerBridge.node);
    EXPECT_EQ(middleFeed.sourceKey, outerBridge.node->key);

    {
        InputBridgeScope innerScope(stack, *inner.node);
        const BridgeEntry& innerBridge = innerScope.bridges().at("#tint__up^__up^");
        EXPECT_STREQ(innerBridge.fullName, "#__inpvalue__bridge__tint__up^__up^");
        EXPECT_STREQ(inner.graph().findInputByUid(innerBridge.node->key)->identifier,
                     "__inpvalue__bridge__tint__up^__up^");
        EXPECT_EQ(inner.node->inputs.back().source, middleBridge.node);

        // Connecting hands the needed bridges to the node that reads them, once.
        CompNodeStruct reader(common.get());
        innerScope.connectNeeded(&reader);
        innerScope.connectNeeded(&reader);
        ASSERT_EQ(reader.inputs.size(), 1u);
        // A reading node is connected under the full name with '#', while the feed of an instance
        // uses the short name, which matches the input's identifier.
        EXPECT_STREQ(reader.inputs[0].name, innerBridge.fullName);
        EXPECT_EQ(reader.inputs[0].source, innerBridge.node);
        EXPECT_EQ(reader.inputValues.find(innerBridge.fullName)->valueType, TypeFloat1);
        EXPECT_EQ(stack.innermost(), &innerScope);
    }
    EXPECT_EQ(stack.innermost(), &middleScope);
}

TEST_F(InputBridges, PlainNamesTakeTheParentsBridges)
{
    Instance outer(common.get(), 10, 0);
    // A type other than the TypeFloat1 used elsewhere shows that the inner bridge takes its type
    // from the outer one.
    outer.node->inputValues.insert("#tint", {TypeFloat2, 0});
    outer.node->inputs.push_back({"#tint", 77, 0, nullptr});
    Instance inner(common.get(), 20, 0);

    InputBridgeScope outerScope(stack, *outer.node);
    {
        BridgeUseLink link(*stack.creating(), "function_a");
        stack.useName("#tint");
    }
    InputBridgeScope innerScope(stack, *inner.node);
    {
        BridgeUseLink link(*stack.creating(), "function_b");
        // The inner node has no such value; the name is found among the uses of the enclosing
        // scope, and the bridge recorded there is bridged again. "unknown" was recorded nowhere
        // and adds nothing.
        stack.useName("function_a");
        stack.useName("function_a");
        stack.useName("unknown");
    }
    ASSERT_EQ(innerScope.bridges().size(), 1u);
    // The key is the outer bridge's short name. Lacking '#', it gets the "inpnumeric" prefix,
    // hence the four underscores in a row below.
    const BridgeEntry& bridge = innerScope.bridges().at("__inpvalue__bridge__tint");
    EXPECT_STREQ(bridge.fullName, "#__inpnumeric__bridge____inpvalue__bridge__tint");
    EXPECT_EQ(bridge.node->valueType, TypeFloat2);
    EXPECT_EQ(inner.node->inputs.size(), 1u);
    EXPECT_EQ(inner.node->inputs[0].source, outerScope.bridges().at("#tint").node);
    EXPECT_EQ(innerScope.uses().at("function_b").size(), 1u);

    // Suspended, names reach no scope.
    stack.suspend();
    stack.useName("function_a");
    EXPECT_EQ(stack.innermost(), nullptr);
    stack.resume();
    EXPECT_EQ(stack.innermost(), &innerScope);
}

} // namespace
} // namespace Tev::Cooker::Detail
