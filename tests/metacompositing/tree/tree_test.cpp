// The layer tree: its stack document, the reading rules of older and damaged
// documents, cloning, the derived workflow and IO description, and the
// structure cache accessors.
#include "MetaCompositingTestSupport.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ObjectSerialization.h"

#include "core/Exception.h"

#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace Tev::MetaCompositing;
using MetaCompositingTest::StackFixture;

// The fixture supplies two stage assets with overlapping output names and a three-node stack built
// from them. The tests lean on its fixed ids and channel counts, so a change to either asset or to
// buildStack reaches most expectations below.
class TreeTest : public StackFixture {
protected:
    // A blend root over an image stage, the blend's layer a material stage.
    void buildStack(Tree& tree)
    {
        // Ids follow creation order, so the image is 1, the blend 2 and the material 3. The second
        // newRootNode call takes over as root, with the image beneath it. Tests use these numbers
        // directly, so reordering the calls would break them.
        TreeNode* image = TreeControl::newRootNode(tree);
        TreeNode* blend = TreeControl::newRootNode(tree);
        TreeNode* material = TreeControl::newNodeAfter(tree, blend->id.value(), 1);
        TreeNodeControl::setMaterial(*material, ref(red));
        TreeNodeControl::setMaterial(*image, ref(scan));
        {
            // The type field is read-only by default. The inhibitor lifts that option until the
            // end of this block, so the assignment must stay inside the braces.
            Tev::Data::ScopedOptionInhibitor writable(image, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            image->type = QStringLiteral("image");
        }
        blend->flavour = QStringLiteral("blendHeight");
        blend->groupNames.append(QStringLiteral("layers"));
    }

    QString path(const QString& name) const { return dataHome.filePath(name); }

    // Goes through a real file because loading takes a URL. Each call overwrites the same
    // stack.json, and a load that fails leaves through its exception rather than a null return.
    std::unique_ptr<Tree> read(const QByteArray& text)
    {
        MetaCompositingTest::writeFile(path(QStringLiteral("stack.json")), text);
        auto tree = std::make_unique<Tree>();
        Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(path(QStringLiteral("stack.json"))), *tree);
        return tree;
    }

    void SetUp() override
    {
        // The third argument of addOutput comes back as the channel's pixel format, and an empty
        // QVariant means that the stage gives no default of its own.
        scan = addStage(QByteArrayLiteral("stage://scan"));
        scan->addOutput(QStringLiteral("scan1"), QVariant(), 5);
        red = addStage(QByteArrayLiteral("stage://red"));
        red->addOutput(QStringLiteral("baseColor"), QVariant::fromValue(QVector4D(1, 0, 0, 1)), 5);
        red->addOutput(QStringLiteral("custom"), QVariant(), 2);
        // Clashes on purpose with the scan stage's output: same name, but format 9 and a default
        // of nines. If the derivation let a later node override an earlier one, scan1 would show 9
        // instead of 5.
        red->addOutput(QStringLiteral("scan1"), QVariant::fromValue(QVector4D(9, 9, 9, 9)), 9);
    }

    MetaCompositingTest::StageAsset* scan = nullptr;
    MetaCompositingTest::StageAsset* red = nullptr;
};

TEST_F(TreeTest, ANewTreeIsEmptyAndDerivesNoOutput)
{
    Tree tree;
    EXPECT_EQ(tree.rootNodeId.value(), 0);
    EXPECT_TRUE(tree.nodes.empty());
    EXPECT_TRUE(tree.getIODesc().outputs.empty());
    EXPECT_TRUE(tree.workflow().workflowChannels.empty());
    // Covers zero, negative numbers and 1, the first id a new tree hands out, which must not count
    // as present before a node has it.
    for (TreeNodeId id : {0, -1, -5, 1})
        EXPECT_FALSE(TreeControl::containsNode(tree, id)) << id;
}

TEST_F(TreeTest, TheStackDocumentHasTheStoredShape)
{
    Tree tree;
    buildStack(tree);
    const QJsonObject document = QJsonDocument::fromJson(MetaCompositingTest::documentText(tree)).object();
    // Compares the complete key list, so an additional top-level entry fails as well. The
    // assertion stops the test here because the lookups below would otherwise yield empty objects
    // and a string of misleading failures.
    ASSERT_EQ(document.keys(), QStringList{QStringLiteral("CrucivelObject")});
    const QJsonObject root = document.value(QStringLiteral("CrucivelObject")).toObject();
    EXPECT_EQ(root.value(QStringLiteral("className")).toString(), QStringLiteral("Tev::MetaCompositing::Tree"));
    EXPECT_EQ(root.value(QStringLiteral("classVersion")).toInt(), 100);
    const QJsonObject fields = root.value(QStringLiteral("Fields")).toObject();
    // The blend was the last node made root, hence 2 and not the id of the first node.
    EXPECT_EQ(fields.value(QStringLiteral("rootNodeId")).toObject().value(QStringLiteral("value")).toInt(), 2);
    const QJsonObject nodes = fields.value(QStringLiteral("nodes")).toObject();
    EXPECT_EQ(nodes.value(QStringLiteral("className")).toString(), QStringLiteral("FieldArray"));
    const QJsonArray list = nodes.value(QStringLiteral("value")).toArray();
    ASSERT_EQ(list.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject node = list[i].toObject();
        EXPECT_EQ(node.value(QStringLiteral("className")).toString(), QStringLiteral("Tev::MetaCompositing::TreeNode"));
        // Nodes carry their own version, separate from the tree's 100. The test of older documents
        // depends on this: it lowers single nodes to 100 while the others stay at 200.
        EXPECT_EQ(node.value(QStringLiteral("classVersion")).toInt(), 200);
        const QJsonObject nodeFields = node.value(QStringLiteral("Fields")).toObject();
        EXPECT_EQ(nodeFields.value(QStringLiteral("id")).toObject().value(QStringLiteral("value")).toInt(), i + 1);
        QStringList names = nodeFields.keys();
        names.sort();
        // An exact list, so storing a new node field or dropping one fails here. The expected
        // names must be kept in alphabetical order, since the actual ones are sorted first.
        EXPECT_EQ(names, (QStringList{"childrenIds", "flavour", "groupNames", "id", "parentId", "presets", "type",
                                      "visible"}));
        EXPECT_EQ(nodeFields.value(QStringLiteral("presets")).toObject().value(QStringLiteral("className")).toString(),
                  QStringLiteral("FieldHashMap"));
    }
    const QJsonObject blendSlots =
        list[1].toObject().value(QStringLiteral("Fields")).toObject().value(QStringLiteral("childrenIds")).toObject();
    EXPECT_EQ(blendSlots.value(QStringLiteral("className")).toString(), QStringLiteral("FieldArray"));
    // One slot for the image below the blend and one for the material, which buildStack placed at
    // slot 1.
    EXPECT_EQ(blendSlots.value(QStringLiteral("value")).toArray().size(), 2);

    // Read back, the document gives the same tree and the same text.
    std::unique_ptr<Tree> copy = read(MetaCompositingTest::documentText(tree));
    EXPECT_TRUE(copy->isEqual(tree));
    EXPECT_EQ(MetaCompositingTest::documentText(*copy), MetaCompositingTest::documentText(tree));
    // parent() is the owning tree object, not the node that parentId names. Reading has to set it
    // up, as the document holds only ids.
    for (TreeNode* node : copy->nodes)
        EXPECT_EQ(node->parent(), copy.get());
}

TEST_F(TreeTest, OlderAndIncompleteNodesFollowTheReadingRules)
{
    Tree tree;
    buildStack(tree);
    // Qt's JSON classes hand out copies, so an edit to an extracted object does not reach the
    // document. Each changed level is inserted back into the one around it, from the fields
    // outwards to the document; leaving out one step would silently test the unchanged text.
    QJsonObject document = QJsonDocument::fromJson(MetaCompositingTest::documentText(tree)).object();
    QJsonObject root = document.value(QStringLiteral("CrucivelObject")).toObject();
    root.insert(QStringLiteral("className"), QStringLiteral("Tev::MetaCompositing::v2::Tree"));
    QJsonObject fields = root.value(QStringLiteral("Fields")).toObject();
    QJsonObject nodes = fields.value(QStringLiteral("nodes")).toObject();
    QJsonArray list = nodes.value(QStringLiteral("value")).toArray();

    // Node 1: version 100 with its presets under "assets".
    QJsonObject first = list[0].toObject();
    first.insert(QStringLiteral("classVersion"), 100);
    QJsonObject firstFields = first.value(QStringLiteral("Fields")).toObject();
    // take() removes the entry while returning it, so the presets exist under the old key alone
    // and can't be picked up from the new one.
    firstFields.insert(QStringLiteral("assets"), firstFields.take(QStringLiteral("presets")));
    first.insert(QStringLiteral("Fields"), firstFields);
    list[0] = first;
    // Node 2: an older class name, without "visible" and "childrenIds".
    QJsonObject second = list[1].toObject();
    second.insert(QStringLiteral("className"), QStringLiteral("Tev::MetaCompositing::v2::TreeNode"));
    QJsonObject secondFields = second.value(QStringLiteral("Fields")).toObject();
    secondFields.remove(QStringLiteral("visible"));
    // The other two nodes stay in the document, yet the blend is expected to read with no
    // children: a missing list is left empty and not rebuilt from them.
    secondFields.remove(QStringLiteral("childrenIds"));
    second.insert(QStringLiteral("Fields"), secondFields);
    list[1] = second;
    // Node 3: version 100 without "assets".
    QJsonObject third = list[2].toObject();
    third.insert(QStringLiteral("classVersion"), 100);
    QJsonObject thirdFields = third.value(QStringLiteral("Fields")).toObject();
    // Nothing is put in under "assets", so this old node has its presets under neither key. It
    // must read with none instead of failing the whole document.
    thirdFields.remove(QStringLiteral("presets"));
    third.insert(QStringLiteral("Fields"), thirdFields);
    list[2] = third;

    nodes.insert(QStringLiteral("value"), list);
    fields.insert(QStringLiteral("nodes"), nodes);
    root.insert(QStringLiteral("Fields"), fields);
    document.insert(QStringLiteral("CrucivelObject"), root);

    std::unique_ptr<Tree> copy = read(QJsonDocument(document).toJson(QJsonDocument::Compact));
    ASSERT_EQ(copy->nodes.size(), 3u);
    // setMaterial stores its preset under "mat". Finding exactly that key, with equal content
    // below, shows that the old field was moved over whole.
    EXPECT_EQ(copy->nodes[0]->presets.keys(), QList<QString>{QStringLiteral("mat")});
    EXPECT_TRUE(copy->nodes[0]->presets.value(QStringLiteral("mat"))->isEqual(
        *tree.nodes[0]->presets.value(QStringLiteral("mat"))));
    EXPECT_FALSE(copy->nodes[1]->visible.value()) << "a missing bool reads as false";
    EXPECT_TRUE(copy->nodes[1]->childrenIds.empty());
    // The fields left in place must still arrive, so the gaps in this node did not make the reader
    // give up on the rest of it.
    EXPECT_EQ(copy->nodes[1]->flavour.value(), QStringLiteral("blendHeight"));
    EXPECT_TRUE(copy->nodes[2]->presets.isEmpty());
    EXPECT_EQ(copy->nodes[2]->type.value(), QStringLiteral("material"));
}

TEST_F(TreeTest, DocumentsWithoutTreeReadAsNoTreeOrFail)
{
    Tree target;
    // The text is valid JSON with a foreign top-level key, so the failure comes from the search
    // for the object and not from parsing.
    MetaCompositingTest::writeFile(path(QStringLiteral("other.json")), QByteArrayLiteral("{\"Other\":{}}"));
    try {
        Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(path(QStringLiteral("other.json"))), target);
        FAIL() << "a document without CrucivelObject is read";
    } catch (const Tev::Exception::Data::SerializationException& error) {
        // Caught by hand rather than with EXPECT_THROW because the message matters: it must name
        // both the key that was sought and the file, so that a user can tell which document is at
        // fault.
        const std::string text = error.what();
        EXPECT_NE(text.find("deserializeObjectFromSubnode(): Node not found: CrucivelObject"), std::string::npos)
            << text;
        EXPECT_NE(text.find("other.json"), std::string::npos) << text;
    }
}

TEST_F(TreeTest, CloneKeepsShapePresetsAndStructures)
{
    Tree tree;
    buildStack(tree);
    TreeNodeStructure structure;
    // Node 2 gets a fully filled structure and node 3 an empty one, so the clone is checked both
    // with an IO description to duplicate and with a null one.
    structure.ioDesc.reset(new Tev::RenderableBase::RenderableIODesc);
    structure.graph.nodes.insert(QStringLiteral("main"),
                                 GraphNode{QStringLiteral("main"), nullptr, QStringLiteral("blendHeight")});
    structure.graph.connections.push_back({GraphNodeIO{QStringLiteral("main"), 1000}, GraphNodeIO{QString(), 1000}});
    structure.presetKeys = {QStringLiteral("blendHeight")};
    // Both are taken before the move, after which structure can't be relied on. The graph is a
    // copy for comparing content, while desc is only an address: the description's ownership
    // passes to the tree, and the address later proves that cloning left the source's object in
    // place.
    const EvaluationGraph graph = structure.graph;
    const Tev::RenderableBase::RenderableIODesc* desc = structure.ioDesc.get();
    tree.setNodeStructure(2, std::move(structure));
    tree.setNodeStructure(3, TreeNodeStructure{});

    // cloneTree() returns a raw pointer to a tree without a parent, so the caller owns it and must
    // hold it in something that deletes it.
    std::unique_ptr<Tree> copy(tree.cloneTree());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_TRUE(copy->isEqual(tree));
    EXPECT_EQ(copy->rootNodeId.value(), 2);
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        // isEqual alone would also pass if both trees held the same objects. Comparing addresses
        // of nodes and presets shows that the copy is deep.
        EXPECT_NE(copy->nodes[i], tree.nodes[i]);
        EXPECT_EQ(copy->nodes[i]->parent(), copy.get());
        for (const QString& key : tree.nodes[i]->presets.keys())
            EXPECT_NE(copy->nodes[i]->presets.value(key), tree.nodes[i]->presets.value(key));
    }
    EXPECT_EQ(&tree.nodeStructureIODesc(2), desc);
    ASSERT_NE(copy->structures().at(2).ioDesc, nullptr);
    EXPECT_NE(&copy->nodeStructureIODesc(2), desc) << "the copy owns a copy";
    EXPECT_EQ(copy->structures().at(3).ioDesc, nullptr) << "an entry without IO description stays without";
    EXPECT_EQ(copy->nodeStructureGraph(2), graph);
    EXPECT_EQ(copy->nodeStructurePresetKeys(2), std::vector<QString>{QStringLiteral("blendHeight")});
    EXPECT_NE(&copy->getIODesc(), &tree.getIODesc());
    EXPECT_EQ(copy->getIODesc().outputs.size(), 3u);
}

TEST_F(TreeTest, StructureAccessorsAnswerEmptyForUnknownIds)
{
    Tree tree;
    buildStack(tree);
    const auto& emptyDesc = tree.nodeStructureIODesc(7);
    EXPECT_TRUE(emptyDesc.outputs.empty());
    // The other tree is a temporary, so matching addresses mean that the fallback belongs to no
    // single tree. Only the address is compared.
    EXPECT_EQ(&emptyDesc, &Tree().nodeStructureIODesc(1)) << "one shared empty description";
    EXPECT_TRUE(tree.nodeStructureGraph(1).nodes.isEmpty());
    EXPECT_EQ(&tree.nodeStructureGraph(1), &Tree().nodeStructureGraph(2));
    EXPECT_TRUE(tree.nodeStructurePresetKeys(1).empty());
    // The lookups above must not insert as they search, as a map's operator[] would; otherwise
    // asking for an unknown id would leave an entry that cloning then copies.
    EXPECT_TRUE(tree.structures().empty()) << "no entry is made";
}

TEST_F(TreeTest, DerivationGathersChannelsInOrderOfFirstAppearance)
{
    Tree tree;
    buildStack(tree);
    // Node 1 (scan) first: its "scan1" wins over the material's.
    tree.getIODesc();
    // The call above is made for its effect: it derives the workflow that is read here. Of the
    // four named outputs in the stack, scan1 appears twice and counts once, which leaves three
    // channels.
    const auto& workflow = tree.workflow();
    ASSERT_EQ(workflow.workflowChannels.size(), 3u);
    const auto& scan1 = workflow.workflowChannels[0];
    EXPECT_EQ(scan1.usage().resolvedName(), QStringLiteral("scan1"));
    // 5 is the scan stage's format; the material's scan1 would have brought 9.
    EXPECT_EQ(scan1.pixelFormat(), 5u);
    EXPECT_EQ(scan1.defaultValue(), Tev::RenderableBase::builtInUsage(scan1.usage())->defaultValue())
        << "an empty default takes the built-in usage's";
    QStringList names;
    for (const auto& channel : workflow.workflowChannels)
        names << channel.usage().resolvedName();
    EXPECT_TRUE(names.contains(QStringLiteral("baseColor")));
    // Channels are looked up by name, so the order of baseColor and custom is left open. A default
    // given by the stage is kept, as with the red baseColor, while custom, which has none, ends up
    // as zeros.
    for (const auto& channel : workflow.workflowChannels) {
        if (channel.usage().resolvedName() == QLatin1String("baseColor")) {
            EXPECT_EQ(channel.defaultValue(), QVector4D(1, 0, 0, 1));
        }
        if (channel.usage().resolvedName() == QLatin1String("custom")) {
            EXPECT_EQ(channel.defaultValue(), QVector4D(0, 0, 0, 0));
            EXPECT_EQ(channel.pixelFormat(), 2u);
        }
    }
    // One output for each workflow channel; the derivation adds neither inputs nor parameters.
    ASSERT_EQ(tree.getIODesc().outputs.size(), 3u);
    EXPECT_TRUE(tree.getIODesc().inputs.empty());
    EXPECT_TRUE(tree.getIODesc().parameters.empty());
}

TEST_F(TreeTest, DerivationWarnsAndSkipsBrokenPresets)
{
    Tree tree;
    buildStack(tree);
    // Three faults are set up in one stack: a null output on the material's stage, a preset with
    // no reference, and one whose asset was never added. Each must give its own warning without
    // ending the derivation.
    red->addNullOutput();
    TreeNode* blend = TreeControl::getNode(tree, 2);
    auto* empty = new Tev::RenderableBase::RenderablePreset(blend);
    blend->presets.insert(QStringLiteral("blendOverwrite"), empty);
    auto* missing = new Tev::RenderableBase::RenderablePreset(blend);
    Tev::Assets::AssetReference unknown(QByteArrayLiteral("stage://gone"), QStringLiteral("gone"),
                                        Tev::Assets::AssetReference::Scope::Persistent);
    missing->set(&unknown, {});
    blend->presets.insert(QStringLiteral("blendHeight"), missing);

    // The capture has to exist before the derivation runs. The fill method is called directly so
    // that the warnings are produced at this point, whether or not a derived description is
    // already held.
    Tev::Test::LogCapture log(metaCompositingLogger());
    tree.fillIODescFromWorkflowAndTweaks();
    std::vector<std::string> messages;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.tag, "Tree");
        EXPECT_EQ(line.severity, Tev::Logger::Warning);
        messages.push_back(line.message);
    }
    const std::string prefix = "Tev::MetaCompositing::Tree::fillIODescFromWorkflowAndTweaks(): in node ";
    // Searching the messages instead of indexing them keeps the test independent of the order in
    // which nodes and presets are visited.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        prefix + "2, the preset <blendOverwrite> has an empty asset reference."),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        prefix + "2, for preset <blendHeight>, the asset " + unknown.toString().toStdString()
                            + " was not found."),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        prefix + "3, for preset <mat>, with asset "
                            + ref(red)->toString().toStdString() + ", an output desc was null"),
              messages.end());
    EXPECT_EQ(tree.workflow().workflowChannels.size(), 3u) << "the other presets still contribute";
}

TEST_F(TreeTest, TreeFieldEventsEmptyTheDerivedDescriptionNodeEventsDoNot)
{
    Tree tree;
    buildStack(tree);
    // This first call derives the description and keeps it; the later expectations are about when
    // that kept result is dropped.
    ASSERT_EQ(tree.getIODesc().outputs.size(), 3u);
    TreeControl::getNode(tree, 2)->flavour = QStringLiteral("blendOpacity");
    EXPECT_EQ(tree.getIODesc().outputs.size(), 3u);

    auto* other = addStage(QByteArrayLiteral("stage://other"));
    other->addOutput(QStringLiteral("roughness"), QVariant(), 1);
    // A node change does not derive again...
    TreeNodeControl::setMaterial(*TreeControl::getNode(tree, 3), ref(other));
    // The count tells kept from fresh: a new derivation would find scan1 and roughness, so 2.
    // Still seeing 3 means that the old result is being returned.
    EXPECT_EQ(tree.getIODesc().outputs.size(), 3u);
    // ...a node added to "nodes" does.
    TreeControl::newRootNode(tree);
    // The new root contributes no channel of its own. Its arrival in the list empties the
    // description, and the next call picks up the earlier material change too: scan1 and
    // roughness.
    EXPECT_EQ(tree.getIODesc().outputs.size(), 2u);
}

} // namespace
