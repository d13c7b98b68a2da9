// The function-graph and function-node controllers on functions read from a
// package: building a function body node by node, the types that flow along
// polymorphic nodes, instance nodes of package functions, removal with and
// without reconnection, the constant edits, and the walks into the
// functions that instance nodes call.
#include "FunctionPackage.h"
#include "MaterialMapPackage.h"

#include "data/tree/Vec.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/function/FuncDataModifier.h"
#include "vgrdatacontrol/packages/FunctionController.h"
#include "vgrdatacontrol/controllers/node/SubGraphListener.h"

#include <cmath>
#include <limits>

namespace Tev::Test {
namespace {

using Tev::VGRDataControl::ConnectorType;
using Tev::VGRDataControl::FuncGraphController;
using Tev::VGRDataControl::FuncNodeController;
using Tev::VGRDataControl::GraphController;
using Float2 = Tev::Data::Vec<float, 2>;

// The first five numbers choose the kind of node in addFunctionNode; the last two are type codes
// compared with ConnectorType::types. The two sets must not be mixed.
constexpr int kConstFloat1 = 21;
constexpr int kConstFloat2 = 22;
constexpr int kConstString = 15;
constexpr int kGetFloat1 = 10;
constexpr int kAdd = 48;
constexpr int kFloat2 = 512;
// What an addition reports while no typed input feeds it. It gives way to a concrete code such as
// kFloat2 once one does, and comes back when the last typed input goes.
constexpr int kPolymorphic = 0x20000;

const std::string& out()
{
    return Tev::VGRDataControl::uniqueFilterOutputIdentifier();
}

// Goes through the static GraphController::connect, so the link is made and recorded as an edit
// would make it. Neither node is checked for null here: callers test the nodes first.
bool connect(FuncNodeController* from, FuncNodeController* to, const std::string& input)
{
    return GraphController::connect(from->outputConnector(out()), to->inputConnector(input));
}

Float2 float2(float x, float y)
{
    // Both components are written, so the result does not depend on what a freshly made Vec holds.
    Float2 value;
    value[0] = x;
    value[1] = y;
    return value;
}

// The body of "f": a constant, two additions in a chain, the second the
// output.
struct Chain {
    // Borrowed pointers: the graph makes the nodes, and removing a node from it ends the use of
    // its pointer here. They stay null when a node could not be added.
    FuncNodeController* constant = nullptr;
    FuncNodeController* first = nullptr;
    FuncNodeController* second = nullptr;
};

// Leaves the constant unconnected on purpose, so that a caller can watch the moment the first
// typed link arrives.
Chain buildChain(FuncGraphController& graph)
{
    Chain chain;
    chain.constant = graph.addFunctionNode(kConstFloat2);
    chain.first = graph.addFunctionNode(kAdd);
    chain.second = graph.addFunctionNode(kAdd);
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // Chain. The failure is recorded here, and the plain test below stops before connect would
    // follow a null pointer.
    EXPECT_TRUE(chain.constant && chain.first && chain.second);
    if (!chain.constant || !chain.first || !chain.second)
        return chain;
    EXPECT_TRUE(connect(chain.first, chain.second, "a"));
    return chain;
}

// The steps build on each other: each block starts from the document the one before it left, and
// the undo count near the end covers the whole test. An edit added in the middle must be undone
// again or the expected documents no longer match.
TEST(FuncGraphController, BuildsResolvesRemovesAndUndoesAFunctionBody)
{
    FunctionPackage fixture;
    ASSERT_TRUE(fixture.package);
    FuncGraphController* graph = fixture.controller(0);
    ASSERT_TRUE(graph);
    // Taken before the first edit, as the state that undoing everything must give back.
    const std::string empty = fixture.written();

    Chain chain = buildChain(*graph);
    ASSERT_TRUE(chain.second);
    // The two additions are already linked, but a link between two unresolved nodes carries no
    // type, so both stay polymorphic.
    EXPECT_EQ(chain.first->currentVariantType().types, kPolymorphic);
    EXPECT_EQ(chain.second->currentVariantType().types, kPolymorphic);
    // An unresolved node may not be the output of a function.
    graph->setOutputNode(chain.second);
    EXPECT_EQ(graph->outputNodeController(), nullptr);

    // One connection resolves the whole chain in one step.
    const std::size_t steps = fixture.history->steps.size();
    // The type travels constant to first to second: 512 enters at "a" of the first addition,
    // becomes the type of its output and so resolves the second. All of it belongs to the step of
    // the connection, so one undo takes back the link and both types.
    ASSERT_TRUE(connect(chain.constant, chain.first, "a"));
    EXPECT_EQ(fixture.history->steps.size(), steps + 1);
    EXPECT_EQ(chain.first->currentVariantType().types, kFloat2);
    EXPECT_EQ(chain.second->currentVariantType().types, kFloat2);
    // Input "b" has no link; it takes its type from the node, not from a source.
    EXPECT_EQ(chain.first->inputConnector("b")->type().types, kFloat2);
    EXPECT_EQ(chain.second->inputConnector("a")->type().types, kFloat2);
    EXPECT_EQ(chain.second->outputConnector(out())->type().types, kFloat2);

    // The same call that was refused above is accepted now that the node has a concrete type.
    graph->setOutputNode(chain.second);
    EXPECT_EQ(graph->outputNodeController(), chain.second);
    EXPECT_TRUE(chain.second->isGraphOutput());
    // The value must be a Vec of two floats, the form this constant stores; the true result tells
    // that the document changed.
    EXPECT_TRUE(chain.constant->setValue(float2(1.5f, -2.f)));
    EXPECT_EQ(fixture.written(), FunctionPackage::expected(QStringLiteral("function_graphs_1_chain.vgr")));

    // A text can feed no addition, and an arriving text changes no type.
    FuncNodeController* text = graph->addFunctionNode(kConstString);
    ASSERT_TRUE(text);
    // The question is put to the node that owns the output, with the output first and the other
    // node's input second.
    EXPECT_FALSE(text->isTypeCompatible(text->outputConnector(out()), chain.first->inputConnector("b")));
    EXPECT_TRUE(chain.constant->isTypeCompatible(chain.constant->outputConnector(out()),
                                                 chain.first->inputConnector("b")));
    // connect does not enforce what isTypeCompatible answers: the link is made although the check
    // above said no, and both the node and its input keep 512.
    ASSERT_TRUE(connect(text, chain.first, "b"));
    EXPECT_EQ(chain.first->currentVariantType().types, kFloat2);
    EXPECT_EQ(chain.first->inputConnector("b")->type().types, kFloat2);
    // Two undos, one for the link and one for the text node, bring back the document as it was
    // before the text was added.
    ASSERT_TRUE(fixture.history->undo());
    ASSERT_TRUE(fixture.history->undo());

    // Disconnecting the only typed input gives the polymorphic type back.
    ASSERT_TRUE(GraphController::disconnect(chain.constant->outputConnector(out()),
                                            chain.first->inputConnector("a")));
    // The link from the first addition to the second does not count as a typed input, since its
    // type came only from the constant.
    EXPECT_EQ(chain.first->currentVariantType().types, kPolymorphic);
    ASSERT_TRUE(fixture.history->undo());
    EXPECT_EQ(chain.first->currentVariantType().types, kFloat2);
    // Equal to the same document as before, which shows that the text node and the disconnection
    // left nothing behind once undone.
    const std::string built = fixture.written();
    EXPECT_EQ(built, FunctionPackage::expected(QStringLiteral("function_graphs_1_chain.vgr")));

    // The middle node goes; its source feeds the second addition directly.
    graph->removeNode(chain.first, true);
    // With true as second argument the constant takes the place of the removed node at input "a"
    // of the second addition. From here on the test no longer uses chain.first.
    EXPECT_EQ(fixture.written(), FunctionPackage::expected(QStringLiteral("function_graphs_2_reconnected.vgr")));
    EXPECT_EQ(fixture.history->steps.back().name, QStringLiteral("Remove Node"));

    // Removing the output node clears the root in the same step.
    const std::size_t before = fixture.history->steps.size();
    graph->removeNode(chain.second, false);
    // Removing the node and resetting rootnode to 0 must share a step; otherwise one undo could
    // leave a root that names a missing node, or a node that lost its role as output.
    EXPECT_EQ(fixture.history->steps.size(), before + 1);
    EXPECT_EQ(fixture.body(0)->rootnode.value(), 0u);
    EXPECT_EQ(graph->outputNodeController(), nullptr);
    const std::string last = fixture.written();

    int undone = 0;
    // Runs until undo reports that nothing is left. The count is needed to redo exactly as far,
    // back to the document in which both additions are gone.
    while (fixture.history->undo())
        ++undone;
    EXPECT_EQ(fixture.written(), empty);
    for (int step = 0; step < undone; ++step)
        ASSERT_TRUE(fixture.history->redo());
    EXPECT_EQ(fixture.written(), last);
    ASSERT_TRUE(fixture.history->undo());
    // The removal of the output node is undone, so the root points to it again. It is looked up as
    // the second of the two remaining controllers, after the constant, and not through
    // chain.second, because the node has been removed and restored since that pointer was taken.
    EXPECT_EQ(fixture.body(0)->rootnode.value(), graph->nodeControllers().at(1)->uid());
}

// Follows the type of one addition as its typed inputs go one at a time: two sources, then one,
// then none.
TEST(FuncGraphController, ASecondTypedInputKeepsTheTypeWhenTheFirstGoes)
{
    FunctionPackage fixture;
    ASSERT_TRUE(fixture.package);
    FuncGraphController* graph = fixture.controller(0);
    FuncNodeController* first = graph->addFunctionNode(kConstFloat2);
    FuncNodeController* second = graph->addFunctionNode(kConstFloat2);
    FuncNodeController* addition = graph->addFunctionNode(kAdd);
    ASSERT_TRUE(first && second && addition);
    // Null is already the output of a graph without one: no step.
    const std::size_t steps = fixture.history->steps.size();
    graph->setOutputNode(nullptr);
    EXPECT_EQ(fixture.history->steps.size(), steps);

    ASSERT_TRUE(connect(first, addition, "a"));
    ASSERT_TRUE(connect(second, addition, "b"));
    ASSERT_TRUE(GraphController::disconnect(first->outputConnector(out()), addition->inputConnector("a")));
    // Input "b" still brings 512, so losing "a" must not reset the node. A reset on every
    // disconnection would pass the chain test but fail here.
    EXPECT_EQ(addition->currentVariantType().types, kFloat2);
    ASSERT_TRUE(GraphController::disconnect(second->outputConnector(out()), addition->inputConnector("b")));
    // Now no typed input is left, and only now does the polymorphic type return.
    EXPECT_EQ(addition->currentVariantType().types, kPolymorphic);
    // An identifier no input has is compatible with nothing.
    EXPECT_EQ(addition->inputTypeCode("nothing", true), 0);
}

// Guards the documents the chain test compares with. If reading and writing alone changed them, a
// mismatch there would say nothing about the edits.
TEST(FuncGraphController, ExpectedDocumentsReadBackUnchanged)
{
    for (const char* name : {"function_graphs_1_chain.vgr", "function_graphs_2_reconnected.vgr"}) {
        const std::string text = FunctionPackage::expected(QString::fromLatin1(name));
        Content::PackageReadError error;
        std::unique_ptr<Content::Package> package =
            Content::readPackageDocument(QByteArray::fromStdString(text), error);
        ASSERT_TRUE(package) << name;
        // The written text is trimmed first, so blank space at either end does not count;
        // everything between must match character for character.
        EXPECT_EQ(Content::writePackageDocument(*package).trimmed().toStdString(), text) << name;
    }
}

// Covers an instance node through four states: the function as first called, renamed with its
// reference, renamed without it, and a reference that names nothing.
TEST(FuncGraphController, AnInstanceNodeShowsTheCalledFunctionAndFollowsIt)
{
    FunctionPackage fixture;
    ASSERT_TRUE(fixture.package);
    FuncGraphController* caller = fixture.controller(1);
    ASSERT_TRUE(caller);
    Content::Function* called = fixture.function(0);
    FuncNodeController* instance =
        caller->addFunctionInstanceNode(FuncGraphController::FunctionBox(called));
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->isInstance());
    // The node stores a path, and resolving it must lead to the very same object, not to a copy of
    // the function.
    EXPECT_EQ(instance->referencedFunction().get(), called);
    // The label shown is the identifier here: setting m_identifier further down turns it into
    // "offset".
    EXPECT_EQ(instance->label(), QStringLiteral("f"));
    EXPECT_EQ(instance->help(), QStringLiteral("Offsets a point"));
    ASSERT_EQ(instance->inputConnectors().size(), 2);
    EXPECT_EQ(instance->inputConnectors().at(0)->identifier(), "x");
    EXPECT_EQ(instance->inputConnectors().at(0)->label(), QStringLiteral("X value"));
    // The first input shows a label that differs from its identifier; the second shows plain "y".
    EXPECT_EQ(instance->inputConnectors().at(1)->label(), QStringLiteral("y"));
    EXPECT_EQ(instance->inputType("y").types, kFloat2);
    EXPECT_EQ(instance->outputType(out()).types, kFloat2);
    // Kept to compare the address after the rename. Connections hang on this object, so rebuilding
    // the description must update it rather than replace it.
    InputConnectorController* x = instance->inputConnectors().at(0);

    // A rename that rewrites the reference rebuilds the description: the
    // label follows, the existing connector object stays.
    int followed = 0;
    instance->functionChanged.connect([&followed] { ++followed; });
    int announced = 0;
    Tev::VGRDataControl::SubGraphListener::getOrCreate(*instance->node())
        .changed.connect([&](const Tev::VGRDataControl::SubGraphChangeDesc& change) {
            EXPECT_EQ(change.node.get(), instance->node());
            ++announced;
        });
    // The instance node's first function data holds the path of the called function as a string
    // constant. The cast gives null if another kind of constant is stored there.
    auto* path = dynamic_cast<Content::ConstantValueString*>(
        instance->node()->funcDatas.elementAt(0)->constantValue.held());
    ASSERT_TRUE(path);
    // Only the part naming the function is exchanged; the rest of the stored path must stay, or it
    // would no longer lead to this package.
    const std::string renamed = replacedOnce(path->value(), "pkg:///f", "pkg:///offset");
    auto modifier = Tev::Data::DataModifierAsync::instance();
    modifier->executeDataModification(
        [&](Tev::Data::ModificationContext& context) {
            // The new identifier and the new path go into one modification. Split in two, the path
            // would name a missing function in between and the node would turn into a ghost for
            // that time.
            called->m_identifier.setValue(context, std::string("offset"));
            path->setValue(context, renamed);
            return true;
        },
        QStringLiteral("Rename"), QString());
    // Both changed values may signal the node, so only a lower bound is set here, while the
    // listener of the subgraph must announce the whole modification once.
    EXPECT_GE(followed, 1);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(instance->label(), QStringLiteral("offset"));
    EXPECT_EQ(instance->functionDescription()->label, QStringLiteral("offset"));
    EXPECT_EQ(instance->inputConnectors().at(0), x);

    // A rename that leaves the reference behind makes a ghost at once.
    ASSERT_TRUE(fixture.history->undo());
    // One undo takes back the identifier and the path together, so the reference resolves again.
    EXPECT_EQ(instance->label(), QStringLiteral("f"));
    // The undo may have raised the counter as well, so the next check needs a fresh starting
    // value.
    const int before = followed;
    Tev::VGRDataControl::FunctionController::fromFunction(FuncGraphController::FunctionBox(called))
        ->setIdentifier(QStringLiteral("renamed"));
    // Only the function changes this time; the node's own path still says "f". The node must
    // therefore hear of changes in the called function, not just of changes in its own data.
    EXPECT_GT(followed, before);
    EXPECT_EQ(instance->label(), QStringLiteral("Ghost Instance"));
    ASSERT_TRUE(fixture.history->undo());
    EXPECT_EQ(instance->label(), QStringLiteral("f"));

    // A path that names nothing shows the texts of a ghost.
    path->setValue(*std::make_unique<Tev::Data::ModificationContext>(
                       std::make_shared<Tev::Data::HistoryScratch>()),
                   std::string("pkg:///nowhere"));
    // The path was written through a context of its own instead of the shared modifier, and the
    // node still follows it.
    EXPECT_EQ(instance->label(), QStringLiteral("Ghost Instance"));
    EXPECT_EQ(instance->help(),
              QStringLiteral("Represents a function which cannot be located in any of the loaded Packages"));
    EXPECT_TRUE(instance->description().isEmpty());
}

// Both walks, the one for allowed calls and the one for variables in use, enter the functions that
// instance nodes name, so each has to stop when it meets a function again.
TEST(FuncGraphController, WalksIntoCalledFunctionsEndEvenOnCycles)
{
    FunctionPackage fixture;
    ASSERT_TRUE(fixture.package);
    FuncGraphController* f = fixture.controller(0);
    FuncGraphController* g = fixture.controller(1);
    FuncGraphController* loopA = fixture.controller(2);
    ASSERT_TRUE(f && g && loopA);
    using Box = FuncGraphController::FunctionBox;
    EXPECT_TRUE(g->canInstantiate(Box(fixture.function(0))));
    // A direct call to itself is the shortest cycle.
    EXPECT_FALSE(f->canInstantiate(Box(fixture.function(0))));
    // loopA calls loopB, which calls loopA again.
    EXPECT_FALSE(f->canInstantiate(Box(fixture.function(2))));
    // A walk that did not remember where it had been would not return here; it has to end and
    // answer false.
    EXPECT_FALSE(loopA->isVariableUsed("x"));

    // A reader of "x" in f counts for g once g calls f and f's output leads
    // to it; unconnected readers are listed but not used.
    FuncNodeController* reader = f->addFunctionNode(kGetFloat1);
    ASSERT_TRUE(reader);
    // The value of a reading node is the name of the variable it reads, which is what usesVariable
    // compares.
    EXPECT_TRUE(reader->setValue(std::string("x")));
    EXPECT_TRUE(reader->usesVariable("x"));
    EXPECT_FALSE(reader->usesVariable("y"));
    EXPECT_EQ(f->variableReaders("x"), QList<FuncNodeController*>{reader});
    // The reader exists but no output leads to it. variableReaders goes through the nodes,
    // isVariableUsed starts at the output.
    EXPECT_FALSE(f->isVariableUsed("x"));
    f->setOutputNode(reader);
    EXPECT_TRUE(f->isVariableUsed("x"));
    FuncNodeController* instance = g->addFunctionInstanceNode(Box(fixture.function(0)));
    ASSERT_TRUE(instance);
    // The instance node is not yet the output of g, so the walk never reaches it and never enters
    // f.
    EXPECT_FALSE(g->isVariableUsed("x"));
    g->setOutputNode(instance);
    // The path is now complete: output of g, instance node, output of f, reader of "x".
    EXPECT_TRUE(g->isVariableUsed("x"));
    EXPECT_FALSE(g->isVariableUsed("y"));
}

TEST(FuncGraphController, LabelsAndOutputTypesComeFromTheOwner)
{
    FunctionPackage fixture;
    ASSERT_TRUE(fixture.package);
    EXPECT_EQ(fixture.controller(0)->label(), QStringLiteral("f"));
    EXPECT_EQ(fixture.controller(1)->label(), QStringLiteral("Caller"));
    // Taken as bits, 0x4FF4 contains 0x200, the code of kFloat2, but not 0x20000, the polymorphic
    // one. This agrees with the chain test, where an addition becomes the output only after it is
    // resolved.
    EXPECT_EQ(fixture.controller(0)->acceptedOutputTypes(), 0x4FF4u);
    EXPECT_EQ(fixture.controller(0)->ownerHelpRecord().title, QStringLiteral("Function"));
    int labels = 0;
    fixture.controller(0)->labelChangedSignal.connect([&labels] { ++labels; });
    // The cast picks the version of assignAttributeCallback that has the signature of a
    // StringSetter; the name alone would not settle it.
    Tev::VGRDataControl::executeSetStringAttribute(
        static_cast<Tev::VGRDataControl::StringSetter>(&Tev::VGRDataControl::assignAttributeCallback),
        Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>(&fixture.function(0)->attributes.label),
        "Offset", QStringLiteral("Label"), QString());
    EXPECT_EQ(labels, 1);
    // The label attribute wins over the identifier "f" as soon as it is set.
    EXPECT_EQ(fixture.controller(0)->label(), QStringLiteral("Offset"));

    // Options of the graph, and the output switch announced.
    FuncGraphController* graph = fixture.controller(0);
    graph->setOption(QStringLiteral("precision"), 3);
    EXPECT_EQ(graph->option(QStringLiteral("precision"), QVariant()).toInt(), 3);
    // An option that was never set gives back the default passed in.
    EXPECT_EQ(graph->option(QStringLiteral("missing"), 7).toInt(), 7);
    int outputs = 0;
    graph->outputNodeChanged.connect([&outputs] { ++outputs; });
    FuncNodeController* constant = graph->addFunctionNode(kConstFloat2);
    ASSERT_TRUE(constant);
    graph->setOutputNode(constant);
    EXPECT_EQ(outputs, 1);
    EXPECT_EQ(fixture.history->steps.back().name, QStringLiteral("Debug: Setting a node as output"));
    graph->setOutputNode(constant);
    // Choosing the present output again is no change, so nothing is announced.
    EXPECT_EQ(outputs, 1);
}

// Follows one constant from no stored data, through creation and merged edits, back to nothing by
// a single undo.
TEST(FuncDataModifier, SetsCreatesMergesAndRefusesConstants)
{
    FunctionPackage fixture;
    ASSERT_TRUE(fixture.package);
    FuncGraphController* graph = fixture.controller(0);
    FuncNodeController* constant = graph->addFunctionNode(kConstFloat1);
    FuncNodeController* addition = graph->addFunctionNode(kAdd);
    ASSERT_TRUE(constant && addition);
    EXPECT_TRUE(addition->value().empty());
    // An addition has no constant of its own, so there is no modifier, and its value is an empty
    // any.
    EXPECT_EQ(addition->dataModifier(), nullptr);
    using Float1 = Tev::Data::Vec<float, 1>;
    // The modifier is made for the exact type of the constant. A single float is held as a Vec of
    // length one, so this cast succeeds only for Float1.
    auto* modifier = dynamic_cast<Tev::VGRDataControl::FuncDataModifier<Float1>*>(constant->dataModifier());
    ASSERT_TRUE(modifier);

    // The default creates nothing; a wrong type changes nothing.
    Float1 zero;
    zero[0] = 0.f;
    // With no data stored the value already reads as zero, so setting zero is no change.
    EXPECT_FALSE(modifier->set(zero));
    EXPECT_FALSE(constant->setValue(std::string("0.5")));
    // A bare float is not a Vec of length one, and no conversion is tried.
    EXPECT_FALSE(constant->setValue(0.5f));
    EXPECT_EQ(constant->node()->funcDatas.count(), 0u);

    Tev::Data::ModificationHistory& history = fixture.packages.modifier->history();
    const int steps = history.undoCount();
    int changes = 0;
    constant->dataChanged.connect([&changes] { ++changes; });
    Float1 half;
    half[0] = 0.5f;
    EXPECT_TRUE(constant->setValue(half));
    // Creating the data may signal more than once, so the exact number is left open.
    EXPECT_GE(changes, 1);
    ASSERT_EQ(constant->node()->funcDatas.count(), 1u);
    const Content::FuncData* data = constant->node()->funcDatas.elementAt(0);
    EXPECT_EQ(data->name.value(), "const_float1");
    EXPECT_TRUE(dynamic_cast<const Content::ConstantValueFloat1*>(data->constantValue.held()));
    EXPECT_EQ(history.undoText(), QStringLiteral("CHANGE_THE_FUNCDATA_VALUE_Constant/Float_HISTORY_DESC"));
    EXPECT_FALSE(constant->setValue(half));
    Float1 quarter;
    quarter[0] = 0.25f;
    EXPECT_TRUE(constant->setValue(quarter));
    // A NaN never equals itself, so it always makes a change.
    Float1 nan;
    nan[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(modifier->set(nan));
    EXPECT_TRUE(modifier->set(nan));
    // Consecutive constant edits merge into one step.
    EXPECT_EQ(history.undoCount(), steps + 1);
    ASSERT_TRUE(history.undo());
    // The merged step began with the creation of the data, so undoing it removes the data
    // altogether and the modifier reads its default again.
    EXPECT_EQ(constant->node()->funcDatas.count(), 0u);
    EXPECT_EQ(modifier->value(), zero);
}

// A modifier signals its own edits; for edits by others it needs a listener on the function data,
// whose attaching and detaching are checked here too.
TEST(FuncDataModifier, AListenerReportsChangesMadeElsewhere)
{
    FunctionPackage fixture;
    ASSERT_TRUE(fixture.package);
    FuncNodeController* reader = fixture.controller(0)->addFunctionNode(kGetFloat1);
    ASSERT_TRUE(reader);
    Tev::VGRDataControl::BaseFuncDataModifier* modifier = reader->dataModifier();
    ASSERT_TRUE(modifier);
    // Set before the counter is connected, so it is not counted, and so that element 0 exists for
    // the edit further down.
    ASSERT_TRUE(reader->setValue(std::string("x")));
    int changes = 0;
    modifier->changed.connect([&changes] { ++changes; });
    {
        Tev::VGRDataControl::FuncDataListener listener(
            Tev::Data::SecuredPtr<Tev::Data::BaseObject>(&reader->node()->funcDatas));
        modifier->setListener(&listener);
        // Attaching signals once, as the value may have changed unheard before; attaching the same
        // listener again does nothing.
        EXPECT_EQ(changes, 1);
        modifier->setListener(&listener);
        EXPECT_EQ(changes, 1);
        // The constant changed by another edit than the modifier's own.
        fixture.packages.modifier->executeDataModification(
            [reader](Tev::Data::ModificationContext& context) {
                auto* name = dynamic_cast<Content::ConstantValueString*>(
                    reader->node()->funcDatas.elementAt(0)->constantValue.held());
                name->setValue(context, std::string("y"));
                return true;
            },
            QStringLiteral("Elsewhere"), QString());
        EXPECT_GE(changes, 2);
        EXPECT_EQ(boost::any_cast<std::string>(reader->value()), "y");
        const int before = changes;
        // Detached before the block ends, because the listener is a local object and the modifier
        // keeps using the one it was given.
        modifier->setListener(nullptr);
        EXPECT_EQ(changes, before + 1);
    }
}

// The modifiers get an empty node, so nothing is stored and value() can only give the default,
// which comes from the description.
TEST(FuncDataModifier, DefaultsFollowTheValueInterpretation)
{
    // The two descriptions are alike except for the valueInterpretation attribute, so a difference
    // in the defaults can come only from it.
    Tev::VGRData::Desc::Function plain(QStringLiteral("const_int2"), 0, 32, QStringLiteral("Int2"), QString(), 0,
                                       32);
    Tev::VGRData::Desc::Function enumerated(
        QStringLiteral("const_int2"), 0, 32, QStringLiteral("Int2"), QString(), 0, 32, {},
        Tev::VGRData::Desc::Attributes{{QStringLiteral("valueInterpretation"), QStringLiteral("enum")}});
    using Int2 = Tev::Data::Vec<int, 2>;
    using Modifier = Tev::VGRDataControl::FuncDataModifier<Int2>;
    const Modifier plainModifier({}, std::make_shared<const Tev::VGRData::Desc::Function>(plain));
    const Modifier enumModifier({}, std::make_shared<const Tev::VGRData::Desc::Function>(enumerated));
    EXPECT_EQ(plainModifier.value()[1], 0);
    EXPECT_EQ(enumModifier.value()[0], 0);
    // The plain default is 0, 0, while the enumerated one is 0, 1.
    EXPECT_EQ(enumModifier.value()[1], 1);
}

} // namespace
} // namespace Tev::Test
