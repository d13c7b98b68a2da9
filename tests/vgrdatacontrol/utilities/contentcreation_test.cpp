// Content built inside undoable modifications on a listed package: a whole
// package written, read back by the package reader and written again to the
// same bytes, undone and redone as one step; and the rules of the single
// operations (uids, identifiers, indices, output types, root outputs).
#include "PackagesHarness.h"

#include "data/modifications/HistoryScratch.h"
#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/ResourceFiles.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <set>

using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;

namespace {

class ContentCreationTest : public ::testing::Test {
protected:
    // Sets up one listed package for the tests. A constructor cannot use the ASSERT macros, since
    // they return from the function, so a failed listing leaves package null and each test checks
    // it first.
    ContentCreationTest() : harness(true)
    {
        // This is just a path at this point; a test that wants the file there has to write it.
        path = QDir(harness.dir.path()).filePath(QStringLiteral("built.vgr"));
        auto created = Tev::VGRDataControl::PackagesListManager::createPackage(QStringLiteral("built"));
        Tev::VGRDataControl::PackageLoadItem item;
        item.filePath = path;
        item.package = created;
        const auto listed = harness.manager->addPackages({item});
        EXPECT_EQ(listed.size(), 1);
        package = listed.isEmpty() ? nullptr : listed.first().get();
    }

    // Runs `build` as one undoable modification of the package.
    template <class F>
    void modify(F build)
    {
        // The wrapper returns true for the modification, so build can return void. That is what
        // allows ASSERT macros inside it: a failed one leaves build early, while the step is still
        // reported as done.
        harness.modifier->modify(
            [build](Package& target, Tev::Data::ModificationContext& context) {
                build(target, context);
                return true;
            },
            *package, QStringLiteral("Build"), QString());
    }

    Tev::Test::PackagesHarness harness;
    QString path;
    Package* package = nullptr;
};

TEST_F(ContentCreationTest, WholePackageRoundTripsAndUndoesAsOneStep)
{
    ASSERT_TRUE(package);
    const QString picture = QDir(harness.dir.path()).filePath(QStringLiteral("stone.png"));
    {
        // Any bytes will do, as the picture is copied and not decoded here. The enclosing block
        // closes the file, so its bytes are on disk before the copy is made.
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a picture");
    }

    modify([&](Package& target, Tev::Data::ModificationContext& context) {
        // Stamped as saving does, so that the reader knows the format.
        target.formatVersion.setValue(context, std::string("1.1.0.201904"));
        target.updaterVersion.setValue(context, std::string("1.1.0.201904"));
        // The sub graph and its output come first because the instance node made below takes its
        // outputs from the graph it refers to. Without the output, elementAt(0) on the instance
        // would have nothing to return.
        Graph* sub = createGraph(context, target, QStringLiteral("detail"), QString(), -1);
        createGraphOutput(context, *sub, QStringLiteral("height"), 0, -1);

        // Index 0 puts this graph in front of the sub graph that was created earlier, which is why
        // the checks below find it as content 0.
        Graph* graph = createGraph(context, target, QStringLiteral("material"), QStringLiteral("A stone"), 0);
        // The blank in the name is deliberate: the identifier becomes rough_ness, and the preset
        // input further down has to use that form.
        ParamInput* input = createParamInput(context, graph->paraminputs, ValueType::Float1, true,
                                             QStringLiteral("rough ness"), 0, -1);
        const boost::any roughness = Tev::Data::Vec<float, 1>{{0.25F}};
        setParameterConstantValue(context, *input, &roughness);
        ParamInput* image = createParamInput(context, graph->paraminputs, ValueType::Color, true,
                                             QStringLiteral("albedo"), 0, -1);
        createUsage(context, image->usages, QStringLiteral("baseColor"), QStringLiteral("sRGB"),
                    QStringLiteral("RGBA"));
        // Creating a graph output also adds a matching root output, so the single root output
        // expected below needs no call of its own.
        GraphOutput* output = createGraphOutput(context, *graph, QStringLiteral("basecolor"), 0, -1);

        CompNode* inputNode = createInputNode(context, *graph, *image, -1);
        CompNode* blend = createAtomicNode(context, *graph, 1);
        CompNode* instance = createInstanceNode(context, *graph, sub);
        CompNode* outputNode = createOutputNode(context, *graph, *output, -1);
        // Connections hold uids and not pointers, so both ends must exist before they are joined.
        // The first uid names the source node, the second one of its outputs.
        createConnection(context, blend->connections, QStringLiteral("source"), inputNode->uid.value(),
                         inputNode->compOutputs.elementAt(0)->uid.value());
        createConnection(context, blend->connections, QStringLiteral("destination"), instance->uid.value(),
                         instance->compOutputs.elementAt(0)->uid.value());
        createConnection(context, outputNode->connections, QStringLiteral("inputNodeOutput"), blend->uid.value(), 0);

        // This is the fifth node of the graph and stays unconnected. Its filter implementation
        // carries the nested graph, so createFxMapGraph needs a node that has one.
        CompNode* fxMap = createAtomicNode(context, *graph, 5);
        FxMapGraph* fxGraph = createFxMapGraph(context, *fxMap->compImplementation.compFilter(), QString());
        FxMapNode* root = createFxMapDataNode(context, *fxGraph, QStringLiteral("paramset"));
        // The root is referred to by uid, so the node must be created before the graph can point
        // to it.
        fxGraph->rootnode.setValue(context, root->uid.value());
        createFxMapNodeSharingData(context, *fxGraph, *root);

        Preset* preset = createPreset(context, *graph, QStringLiteral("Wet"));
        // The preset input names its target twice, by uid and by the cleaned identifier. Its value
        // 0.05 differs from the default 0.25, so the two cannot be mixed up in the written
        // document.
        createPresetInput(context, *preset, input->uid.value(), QStringLiteral("rough_ness"),
                          Tev::Data::Vec<float, 1>{{0.05F}}, ValueType::Float1);
        createOption(context, graph->options, QStringLiteral("defaultParentSize"), QStringLiteral("11x11"));
        createFloatOption(context, graph->options, QStringLiteral("scale"), 0.5F);

        Group* folder = createGroup(context, target, QStringLiteral("functions"), QString(), -1);
        Function* function = createFunction(context, *folder, QStringLiteral("double"), QString(), -1);
        // This relies on createFunction having put a FuncGraph into paramValue; the cast result is
        // used directly here, while the test of the single rules asserts it.
        createFuncNode(context, *dynamic_cast<FuncGraph*>(function->paramValue.held()), 33);

        createEmbeddedResource(context, target, QStringLiteral("noise"), QStringLiteral("image"),
                               QStringLiteral("png"), QByteArray(300, 'n'), -1);
        // The copy is made while the arguments are evaluated, so the resource is created with the
        // result of the copy. It goes into the folder and thus does not count among the direct
        // contents of the package.
        createExternalCopyResource(context, *folder, QStringLiteral("stone"), QStringLiteral("image"),
                                   QStringLiteral("png"), picture, copyIntoResources(path, picture, false), -1);
    });
    ASSERT_EQ(harness.recorder->names().last(), QStringLiteral("Build"));
    // Four direct children: the two graphs, the folder and the embedded resource. The function and
    // the copied picture sit inside the folder.
    ASSERT_EQ(package->content.count(), 4u);

    auto* graph = dynamic_cast<Graph*>(package->content.at(0));
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->identifier().value(), "material");
    EXPECT_EQ(graph->paraminputs.elementAt(0)->identifier.value(), "rough_ness");
    EXPECT_EQ(graph->compNodes.count(), 5u);
    EXPECT_EQ(graph->root.rootOutputs.count(), 1u);
    // A set drops duplicates, so a size of 4 for four children proves that their uids differ. The
    // check for 0 makes sure that each one was really given a uid.
    std::set<unsigned int> uids;
    for (std::size_t i = 0; i < package->content.count(); ++i)
        uids.insert(package->content.elementAt(i)->uid().value());
    EXPECT_EQ(uids.size(), 4u);
    EXPECT_EQ(uids.count(0u), 0u);

    // These bytes are the reference for both later comparisons, the one after reading back and the
    // one after undo and redo.
    const QByteArray written = writePackageDocument(*package);
    // Equal bytes alone would not notice a part that is missing from both documents, so each kind
    // of element is looked for by its tag.
    for (const char* element : {"<compInputBridge>", "<compOutputBridge>", "<compInstance>", "<compFilter>",
                                "<connections>", "<paramsGraphNode>", "<paramsGraphData>", "<vgrpreset>",
                                "<presetinput>", "<options>", "<group>", "<function>", "<paramNode>",
                                "<binembedded>", "<externalcopy>", "<rootOutput>", "<usage>"})
        EXPECT_TRUE(written.contains(element)) << element;
    {
        // The inner block closes the file before it is copied; otherwise buffered bytes could be
        // missing from the copy.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(written), written.size());
    }
    const QString copyPath = QDir(harness.dir.path()).filePath(QStringLiteral("again.vgr"));
    ASSERT_TRUE(QFile::copy(path, copyPath));
    // Starts at 1 so that the check below passes only if the loader really reports 0 failures.
    int failed = 1;
    int flags = Tev::VGRDataControl::PackageReader::NoBackup;
    auto report = QSharedPointer<Tev::Core::Report>::create();
    // Loads from the copy, not from the path of the listed package, and without a backup. The
    // report gives the failure message its text if anything goes wrong.
    auto reread = Tev::VGRDataControl::PackagesListManager::load(copyPath, &failed, nullptr, {}, nullptr, &report,
                                                                 nullptr, flags);
    ASSERT_EQ(failed, 0) << report->toText(2).toStdString();
    ASSERT_TRUE(reread);
    EXPECT_EQ(writePackageDocument(*reread), written);
    // The package read back was not added to a list, so the test deletes it itself. The handle
    // must not be used after this.
    delete reread.get();

    // One undo has to empty the package although the build made dozens of changes, which shows
    // that they form a single step. Redo must then bring back the same bytes.
    ASSERT_TRUE(harness.recorder->undo());
    EXPECT_EQ(package->content.count(), 0u);
    ASSERT_TRUE(harness.recorder->redo());
    EXPECT_EQ(writePackageDocument(*package), written);
}

TEST_F(ContentCreationTest, OperationRules)
{
    ASSERT_TRUE(package);
    // The checks run inside the modification because they look at the objects while the context is
    // open, each creation building on the ones before.
    modify([&](Package& target, Tev::Data::ModificationContext& context) {
        Graph* graph = createGraph(context, target, QStringLiteral("g"), QString(), -1);
        Graph* twin = createGraph(context, target, QStringLiteral("g"), QString(), -1);
        EXPECT_EQ(twin->identifier().value(), "g_1");

        // Indices past the end and -1 append; others insert before.
        GraphOutput* a = createGraphOutput(context, *graph, QStringLiteral("a"), 0, -1);
        // With one output present, index 7 lies past the end and appends. The repeated name a
        // becomes a_1.
        GraphOutput* b = createGraphOutput(context, *graph, QStringLiteral("a"), 0, 7);
        GraphOutput* c = createGraphOutput(context, *graph, QStringLiteral("c"), 0, 0);
        EXPECT_EQ(b->identifier.value(), "a_1");
        ASSERT_EQ(graph->graphOutputs.count(), 3u);
        EXPECT_EQ(graph->graphOutputs.elementAt(0), c);
        EXPECT_EQ(graph->graphOutputs.elementAt(1), a);
        EXPECT_EQ(graph->graphOutputs.elementAt(2), b);
        // The root outputs keep the order of the graph outputs: c was inserted at 0 and therefore
        // leads here as well, linked by its uid.
        EXPECT_EQ(graph->root.rootOutputs.elementAt(0)->output.value(), c->uid.value());
        EXPECT_NE(a->uid.value(), b->uid.value());

        // Has to be set before the output is created. A graph with a disabled root still gets the
        // graph output, but no root output to go with it.
        twin->root.disabled.setValue(context, true);
        createGraphOutput(context, *twin, QStringLiteral("x"), 0, -1);
        EXPECT_EQ(twin->root.rootOutputs.count(), 0u);
        EXPECT_EQ(twin->graphOutputs.count(), 1u);

        // Grayscale-or-colour filters follow the default of their colour switch.
        const struct {
            int type;
            unsigned int output;
        } filters[] = {{3, ValueType::Grayscale}, {15, ValueType::Color}};
        for (const auto& item : filters) {
            CompNode* node = createAtomicNode(context, *graph, item.type);
            ASSERT_TRUE(node);
            EXPECT_EQ(node->compOutputs.elementAt(0)->comptype.value(), item.output) << item.type;
        }
        // A filter type that is not known yields null instead of a node, so callers must check the
        // result.
        EXPECT_EQ(createAtomicNode(context, *graph, 99999), nullptr);
        std::set<unsigned int> nodeUids;
        for (std::size_t i = 0; i < graph->compNodes.count(); ++i)
            nodeUids.insert(graph->compNodes.elementAt(i)->uid.value());
        EXPECT_EQ(nodeUids.size(), graph->compNodes.count());

        // An empty target is accepted: the node is created with an empty path and without outputs.
        CompNode* toEmpty = createInstanceNode(context, *graph, Tev::Data::SecuredPtr<Graph>());
        EXPECT_EQ(toEmpty->compImplementation.compInstance()->path.value(), "");
        EXPECT_EQ(toEmpty->compOutputs.count(), 0u);
        // The twin has one graph output but no root output, because its root is disabled. The
        // instance still gets one output, so its outputs follow the graph outputs, and the
        // bridging takes over the identifier x.
        CompNode* toTwin = createInstanceNode(context, *graph, twin);
        EXPECT_EQ(toTwin->compImplementation.compInstance()->path.value(), PkgUrl::fromObject(twin).toStdString());
        ASSERT_EQ(toTwin->compOutputs.count(), 1u);
        EXPECT_EQ(toTwin->compImplementation.compInstance()->outputBridgings.elementAt(0)->identifier.value(), "x");

        Function* function = createFunction(context, target, QStringLiteral("f"), QString(), -1);
        auto* body = dynamic_cast<FuncGraph*>(function->paramValue.held());
        ASSERT_TRUE(body);
        // The node is placed in the body of the very function it refers to, and creation does not
        // refuse that. The target is kept as a URL in a string constant inside the single function
        // data.
        FuncNode* call = createFunctionInstanceNode(context, *body, function);
        ASSERT_TRUE(call);
        ASSERT_EQ(call->funcDatas.count(), 1u);
        auto* url = dynamic_cast<ConstantValueString*>(call->funcDatas.elementAt(0)->constantValue.held());
        ASSERT_TRUE(url);
        EXPECT_EQ(url->value(), PkgUrl::fromObject(function).toStdString());
        // Without a target the node has no function data, yet it has the same function value as
        // the resolved call and a uid of its own.
        FuncNode* unresolved = createFunctionInstanceNode(context, *body, Tev::Data::SecuredPtr<Function>());
        ASSERT_TRUE(unresolved);
        EXPECT_EQ(unresolved->funcDatas.count(), 0u);
        EXPECT_EQ(unresolved->function.value(), call->function.value());
        EXPECT_NE(unresolved->uid.value(), call->uid.value());

        GUIObject* comment = createGUIObject(context, graph->GUIObjects, QStringLiteral("c"),
                                             QStringLiteral("COMMENT"), QString());
        GUIObject* frame = createGUIObject(context, graph->GUIObjects, QStringLiteral("f"),
                                           QStringLiteral("FRAME"), QString());
        EXPECT_NE(comment->uid.value(), 0u);
        EXPECT_NE(comment->uid.value(), frame->uid.value());

        Option* half = createFloatOption(context, graph->options, QStringLiteral("h"), 0.5F);
        Option* big = createFloatOption(context, graph->options, QStringLiteral("b"), 1234567.0F);
        EXPECT_EQ(half->value.value(), "0.5");
        // The text keeps six significant digits, so 1234567 turns into 1.23457e+06 and cannot be
        // read back exactly.
        EXPECT_EQ(big->value.value(), "1.23457e+06");
    });
}

TEST(PackageCreationTest, PackagesGoIntoTheListAtTheirPlace)
{
    PackagesList list;
    // No manager or undo history is involved here: the changes are recorded in a scratch object
    // that the test can inspect.
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    Package* second = createPackage(context, list, QStringLiteral("b"), QStringLiteral("about b"), -1);
    Package* first = createPackage(context, list, QStringLiteral("a"), QString(), 0);
    // This package exists before it enters the list. Insertion appends it and cleans its
    // identifier, from my pkg to my_pkg.
    Package* named = insertWithUniqueIdentifier(context, list, Package::create(QStringLiteral("my pkg"), QString()));
    ASSERT_EQ(list.content.count(), 3u);
    EXPECT_EQ(list.content.elementAt(0), first);
    EXPECT_EQ(list.content.elementAt(1), second);
    EXPECT_EQ(second->desc.value(), "about b");
    EXPECT_EQ(named->identifier.value(), "my_pkg");
    // Three calls leave three entries, so the description given to b adds none of its own.
    EXPECT_EQ(context.scratch().size(), 3u);
}

TEST(ProcessUidTest, NeverRepeatsWithinTheProcess)
{
    // Pinned so that the plain seeds of both draws collide. The uids handed
    // out stay taken for the process's life: a round of --gtest_repeat pins
    // a clock of its own, whose seed no round before it drew.
    static std::int64_t round = 0;
    // Gives 50, 1050, 2050 and so on, one value for each repetition within the process.
    const std::int64_t clock = 50 + 1000 * round++;
    setUidClock([clock] { return clock; });
    setUidCounter(7);
    const unsigned int first = newProcessUid();
    // Putting the counter back to 7 under the same clock gives the second draw the seed of the
    // first, 50 + 7 = 57 in the first round. That number is already taken, so the draw has to move
    // on to another one.
    setUidCounter(7);
    const unsigned int second = newProcessUid();
    // Clock and counter are shared by the whole process, so the pinned clock is dropped before the
    // test ends; otherwise later draws would go on using it.
    setUidClock({});
    setUidCounter(4087006863u);
    EXPECT_EQ(first, static_cast<unsigned int>(clock + 7));
    EXPECT_NE(second, first);
}

} // namespace
