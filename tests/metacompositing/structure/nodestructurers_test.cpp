// The four node structurers on real assets: the photograph's image asset, the
// two graphs of the "Image to Material" filter, the "Base Material" graph and
// the blend graphs, with the warnings of incomplete stages.
#include "MaterialAssetsFixture.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/passthrough/PassThroughAsset.h"
#include "metacompositing/structure/NodeStructurers.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/assets/FilterDescAsset.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/filters/FilterManager.h"

#include "assets/collections/CollectionControl.h"

#include "simpleassets/ImageAsset.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

using namespace Tev::MetaCompositing;
using MetaCompositingTest::MaterialAssetsFixture;
using Tev::Data::ScopedOptionInhibitor;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::Usage;

// Start of the text expected in the missing-variant warning. The warning test puts the logger tag
// before it and the "(): could not find..." part after it.
const char* const kPrefix = "Tev::MetaCompositing::FilterNodeStructurer::createStructure";

// Builds one tree per test out of numbered nodes. A test either runs tree.updateStructures() and
// reads the results back by node id, or calls structureOf() to structure a single node and look at
// its log alone. The photograph, the filter references, the two variants and the asset service
// come from the base fixture.
class NodeStructurersTest : public MaterialAssetsFixture {
protected:
    enum Kind { Image, Filter, Material, Blend };

    // Creates a node, files it in the tree, gives it its content through the matching
    // TreeNodeControl setter and then writes the children. A child id of -1 stands for nothing
    // below. A child need not exist yet: the first test adds node 4 over node 5 before it adds
    // node 5. Structuring must wait until the whole stack is there.
    TreeNode* add(int id, Kind kind, std::vector<int> children, bool visible = true)
    {
        TreeNode* node = TreeControl::createNode(tree, id);
        TreeControl::insertSorted(tree, node);
        switch (kind) {
        case Image:
            TreeNodeControl::setImages(*node, {photo});
            break;
        case Filter:
            TreeNodeControl::setFilter(*node, imageToMaterial);
            break;
        case Material:
            TreeNodeControl::setMaterial(*node, ref(baseMaterial));
            break;
        case Blend:
            TreeNodeControl::setBlend(*node);
            // The flavour is the preset key the blend structurer looks for first, so a complete
            // blend node reports "blendHeight".
            node->flavour = QStringLiteral("blendHeight");
            break;
        }
        // The list is replaced after the setter has run, so the ids passed in are the only
        // children whatever the setter left there.
        node->childrenIds.clear();
        for (int child : children)
            node->childrenIds.append(child);
        node->visible = visible;
        return node;
    }

    // Resolves the asset a preset refers to through the service. The node and the key must exist,
    // as both are dereferenced unchecked; an asset of another type comes back as null from the
    // cast.
    RenderableAsset* presetAsset(int id, const QString& key) const
    {
        const TreeNode* node = TreeControl::getNode(tree, id);
        return qobject_cast<RenderableAsset*>(service->getAsset(node->presets.value(key)->assetRef.value()));
    }

    // The "input_count" value of a filter stage's preset, -1 when unset.
    int inputCount(int id, const QString& key, const Tev::Sorbex::SorbexFilterAsset* variant) const
    {
        // The cast is there because getIODesc() is called on a non-const asset; the search itself
        // changes nothing.
        const QList<Tev::RenderableBase::ParameterDesc*> found =
            const_cast<Tev::Sorbex::SorbexFilterAsset*>(variant)->getIODesc()->findParameters(
                [](const auto& parameter) { return parameter.identifier.value() == QLatin1String("input_count"); });
        // No such parameter and several of them both give -1, the same answer as a parameter
        // without a stored value. The -1 expected for "filterMat" below therefore covers a variant
        // that has no such input.
        if (found.size() != 1)
            return -1;
        // Tweaks are stored under the parameter's uid, not its identifier, which is why the
        // variant's description is searched first.
        const QVariant value =
            TreeControl::getNode(tree, id)->presets.value(key)->tweaks.value(found.first()->uid.value());
        return value.isValid() ? value.toInt() : -1;
    }

    // Keeps the lines of severity 1 as "tag: message", in log order. Other severities are dropped,
    // so an empty result does not mean that the log is empty.
    std::vector<std::string> warnings(const Tev::Test::LogCapture& log) const
    {
        std::vector<std::string> result;
        for (const auto& line : log.lines())
            if (line.severity == 1)
                result.push_back(line.tag + ": " + line.message);
        return result;
    }

    // Calls the structurer registered for the node's type directly, without updateStructures(), so
    // that a log capture around it hears this node alone. The node must exist, since its type is
    // read first.
    TreeNodeStructure structureOf(int id)
    {
        return getStructurer(TreeControl::getNode(tree, id)->type.value()).createStructure(tree, id, tree.workflow());
    }

    Tree tree;
};

TEST_F(NodeStructurersTest, EachStageGetsItsGraphPresetKeysAndDescription)
{
    // Root 3 reaches nodes 3, 2 and 1. Nodes 4 to 11 hang beside that chain and are still queried
    // below, so updateStructures() has to structure nodes the root does not lead to.
    add(1, Image, {-1});
    add(2, Filter, {1});
    add(3, Filter, {2});
    add(4, Filter, {1, 5});
    add(5, Material, {-1});
    add(6, Material, {-1}, false);
    add(7, Blend, {1, 5});
    add(8, Blend, {-1, 5});
    add(9, Blend, {1, 5}, false);
    add(10, Blend, {1});
    add(11, Filter, {1}, false);
    tree.rootNodeId = 3;

    Tev::Test::LogCapture log(metaCompositingLogger());
    tree.updateStructures();
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(warnings(log).empty()) << warnings(log).front();
    // The loop compares this asset by address, which relies on the call handing back the same
    // asset the structurers were given.
    RenderableAsset* passThrough = getOrCreatePassThroughAsset(Tev::RenderableBase::WorkflowData());

    enum Evaluated { OwnAsset, PassThrough };
    struct Case {
        int id;
        const char* key;
        Evaluated evaluated;
        bool describes; // the structure's description has outputs
        // Null for stages that are not filters; the variant and input count checks are then
        // skipped.
        const Tev::Sorbex::SorbexFilterAsset* filter;
        int inputCount;
    };
    // Hiding a stage works differently by type: the hidden material 6 keeps its own asset in the
    // graph and loses its described outputs, while the hidden blend 9 and the hidden filter 11
    // have the pass-through asset in their graph.
    const Case cases[] = {
        {2, "filterImg", OwnAsset, true, imageVariant, 1},    // above the photo
        {3, "filterMat", OwnAsset, true, materialVariant, -1}, // above a filter that makes a material
        {4, "filterMat", OwnAsset, true, materialVariant, -1}, // two inputs; no "input_count" to write
        {5, "mat", OwnAsset, true, nullptr, -1},
        {6, "mat", OwnAsset, false, nullptr, -1}, // hidden: in the graph, not in the description
        {7, "blendHeight", OwnAsset, true, nullptr, -1},
        {8, "blendOverwrite", OwnAsset, true, nullptr, -1}, // nothing below
        {9, "blendHeight", PassThrough, false, nullptr, -1},
        {10, "blendHeight", PassThrough, false, nullptr, -1}, // one child
        {11, "filterImg", PassThrough, false, imageVariant, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString key = QString::fromLatin1(c.key);
        // A stage that passes through still reports the key it would have used: node 11 gives
        // "filterImg" although its graph holds the pass-through asset.
        EXPECT_EQ(tree.nodeStructurePresetKeys(c.id), std::vector<QString>{key});
        const EvaluationGraph& graph = tree.nodeStructureGraph(c.id);
        ASSERT_EQ(graph.nodes.size(), 1);
        const GraphNode& main = graph.nodes.value(QStringLiteral("main"));
        EXPECT_EQ(main.presetKey, key);
        EXPECT_EQ(main.asset, c.evaluated == PassThrough ? passThrough : presetAsset(c.id, key));
        // A stage's own asset is wired to the boundary with one connection per input and one per
        // output, so two inputs and one output make three. The pass-through graph has no
        // connections at all.
        if (c.evaluated == PassThrough)
            EXPECT_TRUE(graph.connections.empty());
        else
            EXPECT_EQ(graph.connections.size(),
                      main.asset->getIODesc()->inputs.size() + main.asset->getIODesc()->outputs.size());
        const auto& desc = tree.nodeStructureIODesc(c.id);
        EXPECT_EQ(!desc.outputs.empty(), c.describes);
        if (c.filter) {
            // When the graph holds the pass-through asset it no longer shows which variant was
            // chosen, so the preset is asked instead. For node 11 that gives the image variant,
            // and its input count of 1 is still written to the preset.
            EXPECT_EQ(main.asset == passThrough ? presetAsset(c.id, key) : main.asset, c.filter);
            EXPECT_EQ(inputCount(c.id, key, c.filter), c.inputCount);
        }
    }
    // The hidden blend does have a description, but with no inputs as well as no outputs.
    EXPECT_TRUE(tree.nodeStructureIODesc(9).inputs.empty());

    // The image stage: one graph node per image, wired from the output of its usage.
    EXPECT_EQ(tree.nodeStructurePresetKeys(1), std::vector<QString>{QStringLiteral("scan1")});
    // Image graphs name their nodes after the preset key, here "scan1", where the other stages use
    // "main".
    const EvaluationGraph& images = tree.nodeStructureGraph(1);
    ASSERT_EQ(images.nodes.size(), 1);
    EXPECT_EQ(images.nodes.value(QStringLiteral("scan1")).asset, service->getAsset(photo));
    const uint32_t scanUid = Tev::SimpleAssets::ImageAsset::outputUid(QStringLiteral("scan1"));
    // The empty node id is the graph's boundary. The uid derived from the usage name is the same
    // on both ends, so the stage's output keeps the uid of the image's output.
    EXPECT_EQ(images.connections,
              (std::vector<GraphConnection>{{{QStringLiteral("scan1"), scanUid}, {QString(), scanUid}}}));
}

TEST_F(NodeStructurersTest, IncompleteStagesAreWarnedOf)
{
    // The misplaced filter is warned of once a run: this case hears it as a
    // fresh run does, whatever the process structured before.
    const ScopedEmptyMisplacedFilterRecord freshRun;
    // Nodes 1 and 5 are complete and serve as the layers below the broken stages.
    add(1, Image, {-1});
    add(5, Material, {-1});
    // The flavour names no preset, but "blendOverwrite" is still there to fall back on: one
    // warning, and a usable structure.
    TreeNode* unknownBlend = add(12, Blend, {1, 5});
    unknownBlend->flavour = QStringLiteral("blendNothing");
    TreeNode* bareBlend = add(13, Blend, {1, 5});
    {
        // The presets are read-only to direct edits, so the option is lifted, and just for this
        // block.
        ScopedOptionInhibitor writable(bareBlend, ScopedOptionInhibitor::ReadOnly);
        bareBlend->presets.clear();
    }
    // The photograph below calls for "filterImg", which is taken away here. The structurer then
    // reports the remaining key "filterMat" but does not evaluate that variant.
    TreeNode* onlyMaterial = add(14, Filter, {1});
    {
        ScopedOptionInhibitor writable(onlyMaterial, ScopedOptionInhibitor::ReadOnly);
        onlyMaterial->presets.remove(QStringLiteral("filterImg"));
    }
    TreeNode* twoPhotos = add(15, Image, {-1});
    Tev::Assets::Asset* portrait = service->createAsset(
        QUrl::fromLocalFile(Tev::Test::dataPath(QStringLiteral("unshader/portrait.jpg"))),
        Tev::SimpleAssets::ImageAsset::typeName());
    service->insertAsset(portrait);
    TreeNodeControl::setImages(*twoPhotos, {photo, ref(portrait)});
    // The image's usage is kept in the tweak with this key, as the variant test further down sets
    // it. Without it the second image has a preset but no output to wire.
    twoPhotos->presets.value(QStringLiteral("scan2"))->tweaks.remove(4242);
    // The stage is deleted after the preset has been pointed at it, so the preset remains while
    // its reference resolves to nothing.
    TreeNode* lost = add(16, Material, {-1});
    {
        auto* stage = addStage(QByteArrayLiteral("stage://gone"));
        TreeNodeControl::setMaterial(*lost, ref(stage));
        service->deleteAsset(stage);
    }

    struct Case {
        int id;
        // Compared as a whole list, so the number and the order of the warnings count too.
        std::vector<std::string> warnings;
        std::vector<QString> keys;
    };
    const std::string filter = std::string("FilterNodeStructurer: ") + kPrefix;
    const Case cases[] = {
        {12, {"BlendNodeStructurer: createStructure(): cannot find asset with key blendNothing"}, {"blendOverwrite"}},
        {13,
         {"BlendNodeStructurer: createStructure(): cannot find asset with key blendNothing",
          "BlendNodeStructurer: createStructure(): cannot find asset with key blendOverwrite. Aborting."},
         {}},
        {14,
         {filter + "(): could not find a filter of type filterImg in \"Image to Material\": it passes its input "
                   "through unchanged"},
         {"filterMat"}},
        {15,
         {"FilterNodeStructurer: buildGraph(): cannot find output number in preset, the node was probably not "
          "created with TreeNodeControl::setImages()."},
         {"scan1", "scan2"}},
        {16,
         {"MaterialNodeStructurer: createStructure(): the preset <mat> of node 16 does not name a renderable asset."},
         {}},
    };
    // add() gave node 13 the flavour "blendHeight". With this one, its first warning names
    // blendNothing and the failed fallback names blendOverwrite, as the table expects. The flavour
    // is read when the structure is created, so changing it here is early enough.
    bareBlend->flavour = QStringLiteral("blendNothing");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A new capture per case keeps one node's warnings out of the next comparison.
        Tev::Test::LogCapture log(metaCompositingLogger());
        const TreeNodeStructure structure = structureOf(c.id);
        EXPECT_EQ(warnings(log), c.warnings);
        EXPECT_EQ(structure.presetKeys, c.keys);
        EXPECT_EQ(structure.ioDesc == nullptr, c.keys.empty()) << "an empty structure has no description";
    }
    // The filter without a variant for its place hands on what it is given,
    // and the log heard of it once: a rebuild of the stack says nothing more.
    {
        Tev::Test::LogCapture again(metaCompositingLogger());
        const TreeNodeStructure misplaced = structureOf(14);
        EXPECT_EQ(warnings(again), std::vector<std::string>{});
        // Unlike a stage with an empty structure, the misplaced filter keeps a graph of one node
        // and a description. The node is not the "filterMat" asset, and the description offers no
        // outputs, so nothing of that variant takes effect.
        ASSERT_EQ(misplaced.graph.nodes.size(), 1);
        EXPECT_NE(misplaced.graph.nodes.begin().value().asset, presetAsset(14, QStringLiteral("filterMat")));
        ASSERT_NE(misplaced.ioDesc, nullptr);
        EXPECT_TRUE(misplaced.ioDesc->outputs.empty());
    }
    // The preset keys of node 15 still list both images, as checked above; just the graph drops
    // "scan2".
    const TreeNodeStructure images = structureOf(15);
    EXPECT_EQ(images.graph.nodes.keys(), QList<QString>{QStringLiteral("scan1")})
        << "the image without usage is left out";

    Tev::Test::LogCapture log(metaCompositingLogger());
    // An unknown node yields a warning and an empty structure instead of an exception. The
    // structurer is called directly because structureOf() would need the node to read its type.
    EXPECT_EQ(BlendNodeStructurer().createStructure(tree, 99, tree.workflow()).ioDesc, nullptr);
    EXPECT_EQ(warnings(log), std::vector<std::string>{"BlendNodeStructurer: createStructure(): cannot find node 99"});
}

// A photograph's stack as the program builds it: Image to Material over the
// photograph over Base Material, with nothing below; a material filter on
// top. Each filter takes the variant it has for what lies below, without a
// word.
TEST_F(NodeStructurersTest, APhotographsStackIsStructuredWithoutWarnings)
{
    auto* base = Tev::Sorbex::FilterManager::instance().getOrCreateFilterDesc(QStringLiteral("Base Material"));
    ASSERT_NE(base, nullptr);
    // From the top the stack is 4, 3, 2, 1. add() first makes both nodes "Image to Material"
    // layers; setFilter() then replaces that filter, and the children are written afterwards, in
    // the same order as in add(). Node 4 names node 3 before it exists.
    for (int id : {1, 4}) {
        TreeNode* node = add(id, Filter, {});
        TreeNodeControl::setFilter(*node, ref(base));
        node->childrenIds.clear();
        node->childrenIds.append(id == 1 ? -1 : 3);
    }
    add(2, Image, {1});
    add(3, Filter, {2});
    tree.rootNodeId = 4;

    Tev::Test::LogCapture log(metaCompositingLogger());
    tree.updateStructures();
    // Checks the raw log rather than warnings(), so a line of any severity fails the test.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front().message;
    EXPECT_EQ(tree.nodeStructurePresetKeys(1), std::vector<QString>{QStringLiteral("filterMat")});
    EXPECT_EQ(tree.nodeStructurePresetKeys(3), std::vector<QString>{QStringLiteral("filterImg")});
    EXPECT_EQ(tree.nodeStructurePresetKeys(4), std::vector<QString>{QStringLiteral("filterMat")});
    // The "filterMat" preset of the filter leads to the very asset a material stage uses.
    EXPECT_EQ(presetAsset(1, QStringLiteral("filterMat")), baseMaterial);
}

// A material filter dropped between the photograph and Image to Material
// can do nothing there: it hands the photograph on, and Image to Material
// still makes its material of it.
TEST_F(NodeStructurersTest, AMaterialFilterOnThePhotographHandsItOn)
{
    auto* base = Tev::Sorbex::FilterManager::instance().getOrCreateFilterDesc(QStringLiteral("Base Material"));
    ASSERT_NE(base, nullptr);
    // From the top the stack is 3, 5, 2, 1: node 5 is the material filter lying directly on the
    // photograph.
    for (int id : {1, 5}) {
        TreeNode* node = add(id, Filter, {});
        TreeNodeControl::setFilter(*node, ref(base));
        node->childrenIds.clear();
        node->childrenIds.append(id == 1 ? -1 : 2);
    }
    add(2, Image, {1});
    add(3, Filter, {5});
    tree.rootNodeId = 3;

    tree.updateStructures();
    // The variant wanted follows from what lies below, not from what the filter has: over a
    // photograph it is "filterImg", even for a filter that cannot supply it.
    EXPECT_EQ(wantedFilterVariant(tree, *TreeControl::getNode(tree, 5)), QStringLiteral("filterImg"));
    // Node 3 has a filter directly below it, which would normally mean "filterMat". As node 5
    // hands the photograph on, node 3 must look past it and choose "filterImg" with one input.
    EXPECT_EQ(tree.nodeStructurePresetKeys(3), std::vector<QString>{QStringLiteral("filterImg")});
    EXPECT_EQ(inputCount(3, QStringLiteral("filterImg"),
                         qobject_cast<Tev::Sorbex::SorbexFilterAsset*>(presetAsset(3, QStringLiteral("filterImg")))),
              1);
    const EvaluationGraph& handedOn = tree.nodeStructureGraph(5);
    ASSERT_EQ(handedOn.nodes.size(), 1);
    // Node 5 evaluates something other than its own material graph and describes no outputs.
    EXPECT_NE(handedOn.nodes.begin().value().asset, baseMaterial);
    EXPECT_TRUE(tree.nodeStructureIODesc(5).outputs.empty());
}

TEST_F(NodeStructurersTest, TheFilterVariantFollowsTheUsagesOfTheImages)
{
    struct Case {
        const char* usage;
        uint8_t kind;
        const char* expected;
    };
    const Case cases[] = {
        {"scan1", Usage::Custom, "filterImg"},
        {"scan8", Usage::Custom, "filterImg"},
        {"Scan1", Usage::Custom, "filterMat"}, // not a scan
        {"baseColor", Usage::BaseColor, "filterMat"},
    };
    TreeNode* image = add(1, Image, {-1});
    add(2, Filter, {1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usage);
        const Usage usage(QString::fromLatin1(c.usage), QString::fromLatin1(c.usage), c.kind);
        // The preset keeps its key "scan1" in each case while the usage stored in it changes. With
        // the usage "baseColor" the result is "filterMat", which shows that the usage decides and
        // not the key.
        image->presets.value(QStringLiteral("scan1"))->tweaks.set(4242, QVariant::fromValue(usage));
        EXPECT_EQ(filterPresetKeyForImageNode(*image), QString::fromLatin1(c.expected));
        // The helper and the structurer of the filter above must agree on the choice.
        EXPECT_EQ(structureOf(2).presetKeys, std::vector<QString>{QString::fromLatin1(c.expected)});
    }
    // A usage differing in letter case still finds its output.
    const Usage upper(QStringLiteral("SCAN1"), QStringLiteral("SCAN1"), Usage::Custom);
    image->presets.value(QStringLiteral("scan1"))->tweaks.set(4242, QVariant::fromValue(upper));
    // Finding the output ignores letter case, whereas choosing the variant does not: "SCAN1" is
    // wired here, yet "Scan1" above did not count as a scan.
    EXPECT_EQ(buildGraph(*image).nodes.size(), 1);
    // A value that is no usage converts to a default one with an empty name, hence the <> in the
    // warning. A missing tweak, as on node 15, gives a different message.
    image->presets.value(QStringLiteral("scan1"))->tweaks.set(4242, QVariant(QStringLiteral("not a usage")));
    EXPECT_EQ(filterPresetKeyForImageNode(*image), QStringLiteral("filterMat"));
    // Opened after the key check, so that the list holds the messages of buildGraph() alone.
    Tev::Test::LogCapture log(metaCompositingLogger());
    EXPECT_TRUE(buildGraph(*image).nodes.isEmpty());
    EXPECT_EQ(warnings(log),
              std::vector<std::string>{
                  "FilterNodeStructurer: buildGraph(): cannot find output associated to an image with name <>."});
}

TEST_F(NodeStructurersTest, TheShippedFiltersAreFiledByCategory)
{
    auto& manager = Tev::Sorbex::FilterManager::instance();
    const std::pair<const char*, const char*> shipped[] = {
        {"Base Material", "Material"},
        {"Image to Material", "Photograph"},
        {"Multiangle To Material", "Photograph"},
        {"Color Variation", "Color"},
    };
    for (const auto& [name, category] : shipped) {
        SCOPED_TRACE(name);
        const QString filterName = QString::fromLatin1(name);
        EXPECT_FALSE(manager.filters(filterName).isEmpty());
        EXPECT_EQ(manager.builtinCategory(filterName), QString::fromLatin1(category));
        // This call creates the sub-collection when it is absent, so a non-null result proves
        // little; it is the containsAsset() check that shows the filter is filed there.
        Tev::Assets::CollectionAsset* sub = Tev::Assets::CollectionControl::getOrCreateSubCollection(
            manager.builtinFiltersCollection(), QString::fromLatin1(category));
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(Tev::Assets::CollectionControl::containsAsset(sub, manager.getFilterDescReference(filterName)));
    }

    // An "Image to Material" layer holds both variants.
    TreeNode* layer = add(1, Filter, {-1});
    QStringList keys = layer->presets.keys();
    // Sorted so that the comparison does not depend on the order of the presets.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"filterImg", "filterMat"}));
    EXPECT_EQ(presetAsset(1, QStringLiteral("filterImg")), imageVariant);
    EXPECT_EQ(presetAsset(1, QStringLiteral("filterMat")), materialVariant);
}

} // namespace
