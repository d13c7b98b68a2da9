// Nodes of a compositing graph with types and texts of their own, read from
// value_nodes.vgr: the Dot and value-processor controllers, the relay of a
// dynamic parameter's function graph, the help records of each kind of
// object, the variables a function graph may read and the drag records of
// data objects.
#include "PackagesHarness.h"
#include "WiredGraph.h"

#include "data/modifications/HistoryScratch.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdatacontrol/controllers/node/CompFilterPassthroughNodeController.h"
#include "vgrdatacontrol/controllers/node/CompFilterValueProcessorNodeController.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/catalogue/DataObjectHelp.h"
#include "vgrdatacontrol/utilities/DragData.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/controllers/function/FxMapGraphController.h"
#include "vgrdatacontrol/controllers/function/FunctionGraphVariables.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/controllers/settings/UrlReference.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace Tev::VGRDataControl {
// GoogleTest finds this printer by argument-dependent lookup, so it has to live in the namespace
// of ObjectHelp. The fields are printed in the order used by the braced records in the tests
// below, so a failed comparison can be read against them side by side.
void PrintTo(const ObjectHelp& help, std::ostream* os)
{
    *os << "{" << help.title.toStdString() << " | " << help.summary.toStdString() << " | "
        << help.identifier.toStdString() << " | " << help.description.toStdString() << " | "
        << help.label.toStdString() << "}";
}
} // namespace Tev::VGRDataControl

namespace Tev::Test {
namespace {

using namespace Tev::VGRDataControl;
namespace Content = Tev::VGRData::Content;
using ObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

// Loads a fresh copy of the fixture for each test and finds the objects by position or uid. Tests
// read the stored document through the helpers and the live view through the controllers, and many
// of them check that the two agree.
class ValueNodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = packages.copyFixture(QStringLiteral("value_nodes.vgr"));
        // A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test body. That is
        // why the later code can use the pointers filled in here without testing them again.
        ASSERT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        ASSERT_TRUE(package);
        // Positions in the package content matter: the graph is at 0, a folder at 1, the function
        // "helper" at 2 and a resource at 3. Reordering the fixture breaks these lookups.
        graph = dynamic_cast<Content::Graph*>(package->content.at(0));
        ASSERT_TRUE(graph);
        controller = CompGraphController::fromGraph(*graph);
        ASSERT_TRUE(controller);
        // Made after loading. The tests compare the number of steps with a count taken just before
        // their edit, so they do not depend on the history being empty.
        history = std::make_unique<GroupedHistory>(packages.commands.data());
    }

    // Scans the stored nodes and returns the first match, or null when no node has the uid. The
    // callers dereference the result directly, so the uids they pass must exist in the fixture.
    Content::CompNode* node(unsigned int uid) const
    {
        for (std::size_t index = 0; index < graph->compNodes.count(); ++index) {
            if (graph->compNodes.elementAt(index)->uid.value() == uid)
                return graph->compNodes.elementAt(index);
        }
        return nullptr;
    }

    // Reads the type stored in the document for the first output, not the one the controller
    // reports. A type that was announced but not written would therefore show up as a difference.
    // The node needs at least one output.
    unsigned int comptype(unsigned int uid) const { return node(uid)->compOutputs.elementAt(0)->comptype.value(); }

    // For nodes whose implementation is a filter. A name that is not stored gives null, which is
    // also the case for a parameter that still has its default and was therefore not written.
    Content::Parameter* parameter(unsigned int uid, const std::string& name) const
    {
        Content::CompFilter* filter = node(uid)->compImplementation.compFilter();
        for (std::size_t index = 0; index < filter->parameters.count(); ++index) {
            if (filter->parameters.elementAt(index)->name.value() == name)
                return filter->parameters.elementAt(index);
        }
        return nullptr;
    }

    // The value of a parameter can hold different kinds of object. The cast gives null when it
    // currently holds something other than a function graph, for example a constant. The parameter
    // itself must be stored.
    Content::FuncGraph* functionOfNode(unsigned int uid, const std::string& name) const
    {
        return dynamic_cast<Content::FuncGraph*>(parameter(uid, name)->paramValue.held());
    }

    // Looks a function node up by uid inside one function body. Here too null means that the uid
    // is not present.
    Content::FuncNode* funcNode(Content::FuncGraph* body, unsigned int uid) const
    {
        for (std::size_t index = 0; index < body->paramNodes.count(); ++index) {
            if (body->paramNodes.elementAt(index)->uid.value() == uid)
                return body->paramNodes.elementAt(index);
        }
        return nullptr;
    }

    NodeController* nodeController(unsigned int uid) const { return controller->getNodeController(uid); }

    // Declared before the history, which was built from its command stack. Members are destroyed
    // in reverse order, so the history goes first while that stack still exists.
    PackagesHarness packages{true};
    QString path;
    // The raw pointers here are not owned by the fixture: they point to objects that live as long
    // as the loaded package does.
    Content::Package* package = nullptr;
    Content::Graph* graph = nullptr;
    CompGraphController* controller = nullptr;
    std::unique_ptr<GroupedHistory> history;
};

const std::string& out()
{
    return uniqueFilterOutputIdentifier();
}

// Connecting node 10 to the Dot changes the stored type of the Dot from 1 to 2, and the blend
// behind it goes along. Both changes belong to the undo step of the connection.
TEST_F(ValueNodes, ADotTakesTheArrivingTypeAndPassesItOn)
{
    // The cast also checks that the node got the passthrough controller and not a general one.
    auto* dot = dynamic_cast<CompFilterPassthroughNodeController*>(nodeController(20));
    ASSERT_TRUE(dot);
    EXPECT_EQ(comptype(20), 1u);
    const std::size_t steps = history->steps.size();
    ASSERT_TRUE(GraphController::connect(nodeController(10)->outputConnector(out()), dot->inputConnector("input")));
    // Exactly one more step means that the type changes were folded into the connection. A
    // separate step for them would let a user undo the types and keep the link.
    EXPECT_EQ(history->steps.size(), steps + 1);
    EXPECT_EQ(comptype(20), 2u);
    // The stored type and the types of both connectors have to agree after the change, otherwise
    // further connections would be judged by an outdated type.
    EXPECT_EQ(dot->inputConnector("input")->type().types, 2);
    EXPECT_EQ(dot->outputConnector(out())->type().types, 2);
    // Any identifier, also one the node does not have.
    EXPECT_EQ(dot->inputType("nothing").types, 2);
    EXPECT_EQ(dot->outputType("nothing").types, 2);
    // The blend fed by the Dot follows in the same step.
    EXPECT_EQ(comptype(30), 2u);
    // One undo has to bring back both nodes, the Dot and the blend behind it, although only the
    // connection was requested.
    ASSERT_TRUE(history->undo());
    EXPECT_EQ(comptype(20), 1u);
    EXPECT_EQ(comptype(30), 1u);
}

// The output type of this node comes from the root of its function. It starts at 256, becomes 1024
// when node 4002 is made the root, and falls back to 256 when a constant replaces the function.
TEST_F(ValueNodes, AValueProcessorFollowsItsFunctionsRootType)
{
    auto* processor = dynamic_cast<CompFilterValueProcessorNodeController*>(nodeController(40));
    ASSERT_TRUE(processor);
    // The output counts as variant even though the connected input does not drive it: the type is
    // decided inside the function, not by what arrives.
    EXPECT_TRUE(processor->isVariantInput(out()));
    EXPECT_FALSE(processor->isVariantDriver("input"));
    // Taken before the root is changed, so that the later 1024 is known to be the result of
    // setOutputNode.
    EXPECT_EQ(processor->declaredOutputType(out()).types, 256);

    Content::FuncGraph* body = functionOfNode(40, "function");
    FuncGraphController* function = FuncGraphController::fromGraph(FuncGraphController::GraphBox(body));
    ASSERT_TRUE(function);
    // The node is found in the document first and then turned into its controller, because
    // setOutputNode expects the controller.
    FuncNodeController* float3 = function->nodeControllerOf(FuncNodeController::FuncNodeBox(funcNode(body, 4002)));
    ASSERT_TRUE(float3);
    const std::size_t steps = history->steps.size();
    function->setOutputNode(float3);
    // Choosing the root and writing the new output type of the owning node form a single step,
    // just as with the Dot.
    EXPECT_EQ(history->steps.size(), steps + 1);
    EXPECT_EQ(comptype(40), 1024u);
    EXPECT_EQ(processor->declaredOutputType(out()).types, 1024);
    // The type is checked in three places: stored in the document, declared by the controller and
    // carried by the connector.
    EXPECT_EQ(processor->outputConnector(out())->type().types, 1024);

    // A constant in place of the function leaves no root: one float.
    Content::Parameter* holder = parameter(40, "function");
    // Replacing the held value takes the function graph out of the parameter. The body and the
    // controllers fetched above are not used after this point.
    packages.modifier->executeDataModification(
        [holder](Tev::Data::ModificationContext& context) {
            auto constant = std::make_unique<Content::ConstantValueFloat1>();
            holder->paramValue.setAlternative(context, std::move(constant));
            return true;
        },
        QStringLiteral("Make constant"), QString());
    EXPECT_EQ(comptype(40), 256u);
    // Undo returns the function graph with the root chosen earlier. The result is therefore 1024
    // and not the 256 of the freshly loaded file, since the setOutputNode step is still applied.
    ASSERT_TRUE(history->undo());
    EXPECT_EQ(comptype(40), 1024u);
}

// When the root is a call, the type of the called function decides. The test gives the call node,
// the function and the output different numbers in turn, so that the source of the result can be
// told apart.
TEST_F(ValueNodes, AValueProcessorFollowsTheFunctionItsRootCalls)
{
    Content::FuncGraph* body = functionOfNode(40, "function");
    FuncGraphController* function = FuncGraphController::fromGraph(FuncGraphController::GraphBox(body));
    ASSERT_TRUE(function);
    FuncNodeController* instance = function->nodeControllerOf(FuncNodeController::FuncNodeBox(funcNode(body, 4004)));
    ASSERT_TRUE(instance);
    // The call must resolve to a loaded function, because its type is what the rest of the test
    // relies on.
    ASSERT_TRUE(instance->referencedFunction());
    function->setOutputNode(instance);
    EXPECT_EQ(comptype(40), 2048u);

    // The node's own type is not what counts; the called function's is.
    auto* helper = dynamic_cast<Content::Function*>(package->content.at(2));
    ASSERT_TRUE(helper);
    // Writes 512 into the call node itself. If the processor read the type from there it would
    // show 512, but it stays at 2048, the type of the called function.
    packages.modifier->executeDataModification(
        [&](Tev::Data::ModificationContext& context) {
            funcNode(body, 4004)->type.setValue(context, 512u);
            return true;
        },
        QStringLiteral("Node type"), QString());
    EXPECT_EQ(comptype(40), 2048u);
    // Changing the function in the package has to reach the processor in another object: 1024
    // replaces 2048 there, and it also replaces the 512 just written to the call node.
    packages.modifier->executeDataModification(
        [&](Tev::Data::ModificationContext& context) {
            helper->type.setValue(context, 1024u);
            return true;
        },
        QStringLiteral("Function type"), QString());
    EXPECT_EQ(comptype(40), 1024u);
    // The instance node took the called function's type in that step.
    EXPECT_EQ(funcNode(body, 4004)->type.value(), 1024u);
}

// A dynamic parameter has to report changes made inside its function graph, since its own stored
// value object stays the same while the graph is edited.
TEST_F(ValueNodes, ADynamicParameterRelaysItsGraphsChanges)
{
    auto* transformation = dynamic_cast<CompNodeController*>(nodeController(80));
    ASSERT_TRUE(transformation);
    ParameterController* matrix = transformation->parameterController("matrix22");
    ASSERT_TRUE(matrix);
    // The parameter must hold a function graph already. Otherwise there would be no graph whose
    // changes could be relayed, and functionOfNode would give null.
    ASSERT_TRUE(matrix->isDynamic());
    int changes = 0;
    // Connected before the controller of the graph is fetched and before anything is edited, so
    // the count starts at zero and takes in the first announcement.
    matrix->changed.connect([&changes] { ++changes; });
    Content::FuncGraph* body = functionOfNode(80, "matrix22");
    FuncGraphController* function = FuncGraphController::fromGraph(FuncGraphController::GraphBox(body));
    ASSERT_TRUE(function);
    // What the graph's controller announces reaches the parameter.
    function->graphChangedSignal();
    // One announcement of the graph leads to one report of the parameter, so the relay is
    // connected once.
    EXPECT_EQ(changes, 1);
    FuncNodeController* root = function->outputNodeController();
    ASSERT_TRUE(root);
    // All four components are set by hand. Despite its name the value is 2 0 0 2 and not an
    // identity matrix, so that it differs from a plain default and setting it is a real change.
    Tev::Data::Vec<float, 4> identity;
    identity[0] = 2.f;
    identity[1] = identity[2] = 0.f;
    identity[3] = 2.f;
    EXPECT_TRUE(root->setValue(identity));
    // A real edit may announce itself more than once on its way up. The test asks for at least one
    // report beyond the one counted above and leaves the exact number open.
    EXPECT_GE(changes, 2);
}

// Compares complete records in the order title, summary, identifier, description and label. Fields
// that an object kind does not fill must come back empty, so an expected record with empty places
// is a check as well.
TEST_F(ValueNodes, HelpRecordsOfEachKindOfObject)
{
    using Box = ObjectBox;
    // For a graph the identifier, description and label come from the document, whereas title and
    // summary are fixed texts for the kind of object.
    const ObjectHelp graphRecord = objectHelp(Box(graph));
    EXPECT_EQ(graphRecord, (ObjectHelp{QStringLiteral("Graph"), QStringLiteral("A Sorbex must contain at least one Graph"),
                                       QStringLiteral("values"), QStringLiteral("Nodes with types of their own"),
                                       QStringLiteral("Value nodes")}));
    // A package is identified by its file name and has no label, so the last field stays empty.
    EXPECT_EQ(objectHelp(Box(package)),
              (ObjectHelp{QStringLiteral("Package"),
                          QStringLiteral("<b>Package</b>. A Package can contain one or several graphs"),
                          QStringLiteral("value_nodes.vgr"), QStringLiteral("Value processor, Dot and bridge nodes"),
                          QString()}));
    // A description of blanks is stored empty.
    EXPECT_EQ(objectHelp(Box(package->content.at(1))),
              (ObjectHelp{QStringLiteral("Folder"),
                          QStringLiteral("<b>Folder</b> help organize the Sorbexs within a package"),
                          QStringLiteral("materials"), QString(), QString()}));
    // The expected texts are compared character by character. The double space before "a typed
    // value" is part of the text and has to be kept.
    EXPECT_EQ(objectHelp(Box(package->content.at(2))),
              (ObjectHelp{QStringLiteral("Function"),
                          QStringLiteral("<b>Function</b> is a graph with typed inputs which returns  a typed value"),
                          QStringLiteral("helper"), QStringLiteral("Helps"), QString()}));
    EXPECT_EQ(objectHelp(Box(package->content.at(3))),
              (ObjectHelp{QStringLiteral("Resource"),
                          QStringLiteral("<b>Resource</b> refer to imported or embedded resource"),
                          QStringLiteral("tiles"), QString(), QStringLiteral("Tiles")}));
    // The list of packages is a container without data of its own, so it yields a title and a
    // summary and nothing else.
    EXPECT_EQ(objectHelp(Box(packages.manager->packagesList())),
              (ObjectHelp{QStringLiteral("Packages"), QStringLiteral("Packages"), {}, {}, {}}));

    // The title is pinned exactly, but the summary comes from the library description and is
    // merely required to be present.
    const ObjectHelp uniform = objectHelp(Box(node(10)));
    EXPECT_EQ(uniform.title, QStringLiteral("Uniform Color"));
    EXPECT_FALSE(uniform.summary.isEmpty());
    // Node 50 is an input node whose graph input cannot be found. It gets a record of its own kind
    // instead of an empty one, and node 70 does the same for outputs.
    EXPECT_EQ(objectHelp(Box(node(50))), (ObjectHelp{QStringLiteral("Ghost Input"),
                                                     QStringLiteral("This input node has lost its data"), {}, {}, {}}));
    EXPECT_EQ(objectHelp(Box(node(60))),
              (ObjectHelp{QStringLiteral("Primary Input"),
                          QStringLiteral("The<b> Primary Input</b> node represents a color or grayscale entry for the "
                                         "graph. It represents the primary input entry if the current graph is used "
                                         "as a sub-graph"),
                          QStringLiteral("basecolor"), QString(), QStringLiteral("Base colour")}));
    EXPECT_EQ(objectHelp(Box(node(70))), (ObjectHelp{QStringLiteral("Ghost Output"),
                                                     QStringLiteral("This output node has lost its data"), {}, {}, {}}));
    EXPECT_EQ(objectHelp(Box(node(75))),
              (ObjectHelp{QStringLiteral("Output"),
                          QStringLiteral("The <b>Output</b> node represents a color or grayscale output for the graph"),
                          QStringLiteral("result"), QString(), QStringLiteral("Result")}));

    // A function node keeps the last section of its category path; the
    // objects of a dynamic value show the parameter that holds them.
    Content::FuncGraph* body = functionOfNode(40, "function");
    // Two questions about one function node: objectHelp describes the node itself, and
    // parameterOwnerHelp goes up to the parameter that holds its graph.
    const ObjectHelp reader = objectHelp(Box(funcNode(body, 4003)));
    EXPECT_EQ(reader.title, QStringLiteral("Get Float"));
    const ObjectHelp owner = parameterOwnerHelp(Box(funcNode(body, 4003)));
    // The title is built from the label of the parameter followed by the title of its node in
    // square brackets. The label of the graph controller further down has to use the same text.
    EXPECT_EQ(owner.title, QStringLiteral("Value Processor Function[Value Processor]"));
    EXPECT_EQ(owner.summary, QStringLiteral("Function evaluated by this Value Processor"));
    EXPECT_EQ(FuncGraphController::fromGraph(FuncGraphController::GraphBox(body))->label(),
              QStringLiteral("Value Processor Function[Value Processor]"));

    // An output of a node shows its connector.
    const ObjectHelp output = objectHelp(Box(node(10)->compOutputs.elementAt(0)));
    EXPECT_EQ(output.title, QStringLiteral("unique_filter_output"));
    EXPECT_EQ(output.identifier, QStringLiteral("unique_filter_output"));
    EXPECT_EQ(output.label, QStringLiteral("Output"));

    // Blanks with a line break count as empty, while a text with content keeps its surrounding
    // blanks and is not trimmed. A lone tab is kept too, so this is narrower than a general
    // whitespace test.
    EXPECT_EQ(blankToEmpty(QStringLiteral("  \n")), QString());
    EXPECT_EQ(blankToEmpty(QStringLiteral(" a ")), QStringLiteral(" a "));
    EXPECT_EQ(blankToEmpty(QStringLiteral("\t")), QStringLiteral("\t"));
    // The list of graph inputs is an object of the document but has no help, so the result is a
    // default record.
    EXPECT_EQ(objectHelp(Box(&graph->paraminputs)), ObjectHelp());
}

// Builds the record from a URL instead of an object. The graph "steel" lies in a folder, which
// lets both the package name and the path appear in the summary.
TEST_F(ValueNodes, TheHelpOfAGraphUrlNamesItsPackageAndFolder)
{
    auto* group = dynamic_cast<Content::Group*>(package->content.at(1));
    ASSERT_TRUE(group);
    auto* steel = dynamic_cast<Content::Graph*>(group->content.at(0));
    ASSERT_TRUE(steel);
    // The URL made from an object carries a dependency part. That is what allows the help to name
    // the package.
    const std::string url = PkgUrl::fromObject(steel).toStdString();
    EXPECT_NE(url.find("dependency="), std::string::npos);
    EXPECT_TRUE(isGraphUrl(url));
    EXPECT_EQ(graphUrlHelp(url),
              (ObjectHelp{QStringLiteral("Graph"),
                          QStringLiteral("<p><b>Package:</b> value_nodes.vgr<br><b>Path:</b> /materials</p>"),
                          QStringLiteral("steel"), QString(), QStringLiteral("Brushed steel")}));
    // Without a dependency part the package name stays blank, and a graph outside a folder shows a
    // single slash as its path.
    EXPECT_EQ(graphUrlHelp("pkg:///values").summary,
              QStringLiteral("<p><b>Package:</b> <br><b>Path:</b> /</p>"));
    EXPECT_EQ(graphUrlHelp(""), ObjectHelp());
    // A URL naming a function is no graph URL.
    EXPECT_FALSE(isGraphUrl("pkg:///helper"));
}

// The second argument filters by type. Zero means no filter, 256 keeps the variables of that type,
// and a combination of types leaves out the static variables.
TEST_F(ValueNodes, AFunctionGraphReadsItsOwnersInputsAndTheStaticVariables)
{
    Content::FuncGraph* body = functionOfNode(40, "function");
    // Asking with a node inside the function is enough: the list is worked out from the objects
    // that surround it.
    const VariableList all = functionGraphVariables(ObjectBox(funcNode(body, 4003)), 0);
    ASSERT_FALSE(all.empty());
    // Colour inputs and connectable ones are not offered.
    EXPECT_EQ(all.front(), (std::pair<std::string, int>("amount", 256)));
    for (const auto& variable : all)
        EXPECT_NE(variable.first, "basecolor");
    // The type is streamed with the variable name, so that a failure tells which entry slipped
    // through the filter.
    const VariableList floats = functionGraphVariables(ObjectBox(funcNode(body, 4003)), 256);
    for (const auto& variable : floats)
        EXPECT_EQ(variable.second, 256) << variable.first;
    // The list must really shrink. If it had the same length, the loop above would pass even with
    // a filter that does nothing.
    EXPECT_LT(floats.size(), all.size());
    // A mask of several types lists the inputs only.
    EXPECT_EQ(functionGraphVariables(ObjectBox(funcNode(body, 4003)), 256 | 512),
              (VariableList{{"amount", 256}}));
    // A package lies outside a function graph, and an empty box names no object. Both give an
    // empty list.
    EXPECT_TRUE(functionGraphVariables(ObjectBox(package), 0).empty());
    EXPECT_TRUE(functionGraphVariables(ObjectBox(), 0).empty());
}

// Sends a drag through mime data and back. The objects travel as URLs and are looked up again on
// arrival, so comparing pointers proves that the drop finds the very same loaded objects.
TEST_F(ValueNodes, ADraggedNodeDropsAsItselfAndForeignDropsGiveNothing)
{
    DragData drag;
    drag.object = ObjectBox(node(20));
    // The empty box in the middle shows that order is kept around a gap: three entries go in, and
    // nodes 10 and 30 come out at positions 0 and 1.
    drag.dataContext = {ObjectBox(node(10)), ObjectBox(), ObjectBox(node(30))};
    drag.editionContext = ObjectBox(graph);
    // toMimeData returns a raw pointer that the caller owns, hence the unique_ptr here and further
    // down.
    std::unique_ptr<QMimeData> mime(drag.toMimeData());
    ASSERT_EQ(mime->urls().size(), 1);
    const DragData dropped = DragData::fromMimeData(mime.get());
    EXPECT_EQ(dropped.object.get(), node(20));
    // The empty place in the context names nothing and is skipped.
    ASSERT_EQ(dropped.dataContext.size(), 2u);
    EXPECT_EQ(dropped.dataContext[0].get(), node(10));
    EXPECT_EQ(dropped.dataContext[1].get(), node(30));
    EXPECT_EQ(dropped.editionContext.get(), graph);

    // Names beyond Latin-1 survive the trip through the context parts.
    auto* steel = dynamic_cast<Content::Graph*>(dynamic_cast<Content::Group*>(package->content.at(1))->content.at(0));
    ASSERT_TRUE(steel);
    // The rename uses a modification context with its own scratch history, so it bypasses the
    // command stack of the fixture. The test needs the new name, not an undo step.
    Tev::Data::ModificationContext rename(std::make_shared<Tev::Data::HistoryScratch>());
    // The two escaped bytes are one character in UTF-8, U+0142. It has no place in Latin-1, so a
    // conversion through that encoding would lose it and the lookup would no longer find the
    // graph.
    steel->m_identifier.setValue(rename, std::string("stal\xC5\x82"));
    DragData wide;
    wide.object = ObjectBox(node(20));
    wide.dataContext = {ObjectBox(steel)};
    wide.editionContext = ObjectBox(steel);
    std::unique_ptr<QMimeData> wideMime(wide.toMimeData());
    const DragData wideDrop = DragData::fromMimeData(wideMime.get());
    ASSERT_EQ(wideDrop.dataContext.size(), 1u);
    EXPECT_EQ(wideDrop.dataContext[0].get(), steel);
    EXPECT_EQ(wideDrop.editionContext.get(), steel);

    // Two objects, unknown and dead URLs: nothing.
    std::unique_ptr<QMimeData> two(mimeDataForObjects({ObjectBox(node(10)), ObjectBox(node(20))}));
    // A drop stands for one object. With two of them the object stays empty instead of silently
    // taking the first.
    EXPECT_FALSE(DragData::fromMimeData(two.get()).object);
    QMimeData foreign;
    // One URL has a foreign scheme, and the other has the right scheme but names nothing that is
    // loaded.
    foreign.setUrls({QUrl(QStringLiteral("https://example.org/x.vgr")), QUrl(QStringLiteral("pkg:///nowhere"))});
    // Written by hand under the format name of the context part, so the reader meets a context URL
    // that cannot be resolved.
    foreign.setData(QStringLiteral("EditionContext"), QByteArray("pkg:///nowhere"));
    const DragData nothing = DragData::fromMimeData(&foreign);
    EXPECT_FALSE(nothing.object);
    EXPECT_TRUE(nothing.dataContext.empty());
    EXPECT_FALSE(DragData::fromMimeData(nullptr).object);
    // Neither of the URLs is a local file, so the list is empty. In the next case a file URL
    // stands beside a web address, and just the file is returned, as a plain path.
    EXPECT_TRUE(localFilesFromMime(&foreign).isEmpty());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(path), QUrl(QStringLiteral("https://example.org/y"))});
    EXPECT_EQ(localFilesFromMime(&files), QStringList{path});
}

// help_records.vgr: graph "main" with an input node of its second (not
// primary) input (10), instances of the graph "sub" (20) and of a graph
// nowhere loaded (25), a blend (30), two bitmaps (40, 45), an FX-map with one
// switch step (50) and a value processor (60) whose function adds (6001),
// calls the package function "helper" (6002) and calls a function nowhere
// loaded (6003); the graph's own parameters; the graph "sub" and the
// function "helper", whose inputs and outputs carry descriptions.
class HelpRecords : public ::testing::Test {
protected:
    // Loads the fixture like the one above but builds no history, since these tests read texts and
    // edit nothing.
    void SetUp() override
    {
        const QString path = packages.copyFixture(QStringLiteral("help_records.vgr"));
        ASSERT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        ASSERT_TRUE(package);
        graph = dynamic_cast<Content::Graph*>(package->content.at(0));
        ASSERT_TRUE(graph);
        controller = CompGraphController::fromGraph(*graph);
        ASSERT_TRUE(controller);
    }

    Content::CompNode* node(unsigned int uid) const
    {
        for (std::size_t index = 0; index < graph->compNodes.count(); ++index) {
            if (graph->compNodes.elementAt(index)->uid.value() == uid)
                return graph->compNodes.elementAt(index);
        }
        return nullptr;
    }

    // Takes the list as an argument because parameters are stored in several places: in filters,
    // in input nodes, in the graph itself and in the data of FX-map steps.
    static Content::Parameter* named(Tev::Data::ContainerList<Content::Parameter>& list, const std::string& name)
    {
        for (std::size_t index = 0; index < list.count(); ++index) {
            if (list.elementAt(index)->name.value() == name)
                return list.elementAt(index);
        }
        return nullptr;
    }

    // The implementation of a node decides where its parameters are. Filters and input nodes are
    // served, and other kinds give null just like an unknown name.
    Content::Parameter* nodeParameter(unsigned int uid, const std::string& name) const
    {
        Tev::Data::BaseObject* implementation = node(uid)->compImplementation.held();
        if (auto* filter = dynamic_cast<Content::CompFilter*>(implementation))
            return named(filter->parameters, name);
        if (auto* input = dynamic_cast<Content::CompInputBridge*>(implementation))
            return named(input->parameters, name);
        return nullptr;
    }

    // The steps and their data are in the first graph of node 50, which therefore has to be a
    // filter with at least one such graph.
    Content::FxMapGraph* fxMap() const
    {
        return node(50)->compImplementation.compFilter()->paramsGraphs.elementAt(0);
    }

    // The body is tested in the loop condition, so a "function" parameter that holds something
    // else ends in null instead of a scan.
    Content::FuncNode* funcNode(unsigned int uid) const
    {
        auto* body = dynamic_cast<Content::FuncGraph*>(nodeParameter(60, "function")->paramValue.held());
        for (std::size_t index = 0; body && index < body->paramNodes.count(); ++index) {
            if (body->paramNodes.elementAt(index)->uid.value() == uid)
                return body->paramNodes.elementAt(index);
        }
        return nullptr;
    }

    FuncNodeController* funcNodeController(unsigned int uid) const
    {
        return FuncNodeController::fromNode(FuncNodeController::FuncNodeBox(funcNode(uid)));
    }

    PackagesHarness packages{true};
    Content::Package* package = nullptr;
    Content::Graph* graph = nullptr;
    CompGraphController* controller = nullptr;
};

// One table covers nodes and parameters. An expected record written as empty braces states that a
// parameter without a description yields nothing, not even a title.
TEST_F(HelpRecords, EachKindOfNodeAndParameterShowsItsTexts)
{
    // This text appears twice in the record of a missing graph, as summary and as description,
    // because there is no real graph to take a description from.
    const QString ghostGraph = QStringLiteral("Represents a graph which cannot be located in any of the loaded Packages");
    const QString ghostFunction =
        QStringLiteral("Represents a function which cannot be located in any of the loaded Packages");
    const QString outputSize = QStringLiteral(
        "The <b>Output Size</b> parameter defines the horizontal and vertical size of the output image as a power "
        "of 2. Parameter can be <i>inherited</i> from parent object, or set to an <i>absolute</i> value");
    const QString instanceFunction =
        QStringLiteral("The <b>Instance</b> function uses a function graph as an instance of this graph");
    // The objects are stored as their common base class so that nodes, parameters and FX-map steps
    // fit into one table. The name appears in the trace when a case fails.
    struct Case {
        const char* name;
        Tev::Data::BaseObject* object;
        ObjectHelp expected;
    };
    const Case cases[] = {
        {"input node of a second input", node(10),
         {QStringLiteral("Input"),
          QStringLiteral("The <b>Input</b> node represents a color or grayscale entry for the graph"),
          QStringLiteral("second"), QStringLiteral("Where the effect applies"), QStringLiteral("Second mask")}},
        {"instance", node(20),
         {QStringLiteral("Instance"), QStringLiteral("The <b>Instance</b> filter contains a reference to another graph"),
          QStringLiteral("sub"), QStringLiteral("A graph to instance"), QStringLiteral("Sub graph")}},
        {"ghost instance", node(25),
         {QStringLiteral("Ghost Instance"), ghostGraph, QStringLiteral("Ghost Graph"), ghostGraph, QString()}},
        {"filter", node(30),
         {QStringLiteral("Blend"),
          QStringLiteral("The <b>Blend</b> filter mixes two color inputs according to the grayscale input intensity"),
          {}, {}, {}}},
        {"bitmap with a query", node(40),
         {QStringLiteral("Bitmap"),
          QStringLiteral("The <b>Bitmap</b> filter imports a bitmap image resource into the graph"),
          QStringLiteral("tiles"), {}, {}}},
        {"bitmap without a query", node(45),
         {QStringLiteral("Bitmap"),
          QStringLiteral("The <b>Bitmap</b> filter imports a bitmap image resource into the graph"),
          QStringLiteral("stone"), {}, {}}},
        {"parameter of a filter", nodeParameter(30, "opacitymult"),
         {QStringLiteral("Opacity[Blend]"),
          QStringLiteral("The <b>Opacity</b> parameter sets the transparency of the blend"), {}, {}, {}}},
        {"undescribed parameter of a filter", nodeParameter(30, "nosuch"), {}},
        {"parameter of a node without a description", nodeParameter(10, "outputsize"),
         {QStringLiteral("Output Size[input]"), outputSize, {}, {}, {}}},
        {"parameter of the graph", named(graph->baseParameters, "outputsize"),
         {QStringLiteral("Output Size[Graph]"), outputSize, {}, {}, {}}},
        {"undescribed parameter of the graph", named(graph->baseParameters, "nosuch"), {}},
        {"FX-map step", fxMap()->paramsGraphNodes.elementAt(0),
         {QStringLiteral("Switch"), QStringLiteral("Switches between primary and secondary outputs"), {}, {}, {}}},
        {"parameter of FX-map data", named(fxMap()->paramsGraphDatas.elementAt(0)->parameters, "switch"),
         {QStringLiteral("Selector[Switch]"), QStringLiteral("Selector"), {}, {}, {}}},
        {"undescribed parameter of FX-map data", named(fxMap()->paramsGraphDatas.elementAt(0)->parameters, "nosuch"),
         {}},
        {"function node", funcNode(6001),
         {QStringLiteral("Add"), QStringLiteral("The <b>Add</b> function adds two same type values: a+b"), {}, {}, {}}},
        {"call of a package function", funcNode(6002),
         {QStringLiteral("Instance"), instanceFunction, QStringLiteral("helper"), QStringLiteral("Helps"), {}}},
        {"call of a missing function", funcNode(6003),
         {QStringLiteral("Instance"), instanceFunction, QStringLiteral("Ghost Function"), ghostFunction, {}}},
    };
    // A parameter is asked through parameterHelp and the other objects through objectHelp. The
    // type is found out at run time, since the table keeps just the base class.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Tells a wrong uid or name in the fixture apart from a wrong text. Without it a null
        // object would be passed on to the help functions.
        ASSERT_TRUE(each.object);
        const ObjectBox object(each.object);
        if (auto* parameter = dynamic_cast<Content::Parameter*>(each.object))
            EXPECT_EQ(parameterHelp(Tev::Data::SecuredPtr<Content::Parameter>(parameter)), each.expected);
        else
            EXPECT_EQ(objectHelp(object), each.expected);
    }
}

// A connector shows the text of whatever it represents: an input or output of the called graph or
// function, or a connector description of the library.
TEST_F(HelpRecords, ConnectorsCarryTheTextsOfWhatTheyStandFor)
{
    struct Case {
        const char* name;
        ConnectorController* connector;
        QString label;
        QString description;
    };
    NodeController* instance = controller->getNodeController(20);
    NodeController* blend = controller->getNodeController(30);
    ASSERT_TRUE(instance && blend);
    FxMapGraphController* fxMapController = FxMapGraphController::fromGraph(*fxMap());
    ASSERT_TRUE(fxMapController);
    // 520 is the uid of a step within the FX-map and is looked up in the controller of that map,
    // not in the controller of the compositing graph.
    NodeController* step = fxMapController->getNodeController(520);
    ASSERT_TRUE(step);
    // Both controllers are dereferenced while the table is being built, which happens before the
    // null checks in the loop, so they have to be tested here.
    ASSERT_TRUE(funcNodeController(6002) && funcNodeController(6001));
    // For the FX-map step the texts run against the direction of the connectors: the input
    // connector "output1" is shown as "Output 1" and the output connector is shown as "Input".
    const Case cases[] = {
        // From the inputs and outputs of the instanced graph and function.
        {"instance input", instance->inputConnector("mask"), QStringLiteral("Mask"),
         QStringLiteral("Limits the effect")},
        {"instance output", instance->outputConnector("out"), QStringLiteral("Result"),
         QStringLiteral("The processed image")},
        {"function call input", funcNodeController(6002)->inputConnector("x"), QStringLiteral("X"),
         QStringLiteral("Horizontal offset")},
        // From the descriptions of the library.
        {"filter input", blend->inputConnector("source"), QStringLiteral("Foreground"),
         QStringLiteral("Input 1 color or grayscale image")},
        {"filter opacity input", blend->inputConnector("opacity"), QStringLiteral("Opacity"),
         QStringLiteral("Optional Opacity Input: per-pixel blending result mask")},
        {"filter output", blend->outputConnector(out()), QStringLiteral("Output"), QStringLiteral("Output Connector")},
        {"FX-map step input", step->inputConnector("output1"), QStringLiteral("Output 1"), QStringLiteral("Output 1")},
        {"FX-map step output", step->outputConnector(out()), QStringLiteral("Input"), QStringLiteral("Input")},
        {"function input", funcNodeController(6001)->inputConnector("b"), QStringLiteral("B"), QString()},
        {"function output", funcNodeController(6001)->outputConnector(out()), QStringLiteral("Output"),
         QStringLiteral("Output Connector")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // An identifier that the node does not have gives a null connector. The test stops there
        // instead of reading texts from it.
        ASSERT_TRUE(each.connector);
        EXPECT_EQ(each.connector->label(), each.label);
        EXPECT_EQ(each.connector->description(), each.description);
    }
}

} // namespace
} // namespace Tev::Test
