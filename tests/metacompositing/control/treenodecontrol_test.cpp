// The node control: material stages, asset updates to newer versions,
// material-input counts, child-slot padding and the node comparison.
#include "MetaCompositingTestSupport.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"

#include "renderablebase/assets/FilterDescAsset.h"

#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/filters/FilterManager.h"

#include "filters/controller/CppFilterAsset.h"
#include "filters/controller/CppFilterController.h"
#include "filters/patchmatch/PatchMatchFilter.h"
#include "metacompositing/MetaCompositingLogger.h"

#include "support/LogCapture.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "support/TestSupport.h"

#include "support/LogCapture.h"

namespace {

using namespace Tev::MetaCompositing;
using MetaCompositingTest::StackFixture;
using Tev::RenderableBase::ParameterDesc;
using Tev::RenderableBase::RenderablePreset;

// Adds two helpers: one links two assets as versions, the other fetches a preset by its key.
class TreeNodeControlTest : public StackFixture {
protected:
    // Makes `newer` the next version of `older`.
    void chain(Tev::Assets::Asset* older, Tev::Assets::Asset* newer)
    {
        // Assets are read-only by default here, and the guard lifts that for as long as it lives.
        // It has to stand before the assignment.
        Tev::Data::ScopedOptionInhibitor writable(older, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        // The link runs from the older asset to the newer one. The older asset gets a reference of
        // its own with itself as parent, rather than sharing the one the newer asset owns.
        older->nextVersion = newer->ownReference()->cloneReference(older);
    }
    RenderablePreset* preset(TreeNode& node, const QString& key) { return node.presets.value(key); }
};

TEST_F(TreeNodeControlTest, MaterialStagesHoldOnePresetOfTheAsset)
{
    auto* stage = addStage(QByteArrayLiteral("stage://mat"));
    Tree tree;
    TreeNode* node = TreeControl::newRootNode(tree);
    // Flavour, visibility, group names and a filter preset are all set beforehand, so that the
    // checks below can tell what setMaterial keeps from what it replaces.
    node->flavour = QStringLiteral("kept");
    node->visible = false;
    node->groupNames.append(QStringLiteral("g"));
    auto* old = new RenderablePreset(node);
    node->presets.insert(QStringLiteral("filterMat"), old);

    TreeNodeControl::setMaterial(*node, ref(stage));
    EXPECT_EQ(node->type.value(), QStringLiteral("material"));
    // The old filter preset is gone, not kept beside the new one: a material stage has exactly
    // this one key.
    EXPECT_EQ(node->presets.keys(), QList<QString>{QStringLiteral("mat")});
    RenderablePreset* mat = preset(*node, QStringLiteral("mat"));
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->parent(), node);
    ASSERT_NE(mat->assetRef.value(), nullptr);
    EXPECT_EQ(mat->assetRef->id(), QByteArrayLiteral("stage://mat"));
    EXPECT_TRUE(mat->tweaks.isEmpty());
    EXPECT_EQ(node->flavour.value(), QStringLiteral("kept"));
    EXPECT_FALSE(node->visible.value());
    EXPECT_EQ(node->groupNames.size(), 1u);
    // One slot remains, and it is empty. A material without inputs still needs it for the stage
    // below.
    EXPECT_EQ(node->childrenIds.values(), std::vector<int>{-1});
}

// An empty list asks for the newest version of each asset; a filled one is taken as it stands. The
// result tells whether something changed, so a second call with the same outcome answers false.
TEST_F(TreeNodeControlTest, NodeAssetsMoveToTheirNewestVersions)
{
    auto* older = addStage(QByteArrayLiteral("stage://v1"));
    auto* newer = addStage(QByteArrayLiteral("stage://v2"));
    auto* other = addStage(QByteArrayLiteral("stage://other"));
    // Only v1 and v2 are linked. The third asset belongs to no chain, which matters for the list
    // given further down.
    chain(older, newer);
    Tree tree;
    TreeNode* node = TreeControl::newRootNode(tree);
    EXPECT_FALSE(TreeNodeControl::updateNodeAssets(*node, {})) << "a node without presets never changes";
    TreeNodeControl::setMaterial(*node, ref(older));
    EXPECT_TRUE(TreeNodeControl::hasOutdatedAssets(*node));

    EXPECT_TRUE(TreeNodeControl::updateNodeAssets(*node, {}));
    EXPECT_EQ(preset(*node, QStringLiteral("mat"))->assetRef->id(), QByteArrayLiteral("stage://v2"));
    EXPECT_FALSE(TreeNodeControl::hasOutdatedAssets(*node));
    // The node already uses v2, which has no successor, so there is nothing to do and no change is
    // reported.
    EXPECT_FALSE(TreeNodeControl::updateNodeAssets(*node, {}));

    // A list with one entry per preset is used as given (undo and redo).
    EXPECT_TRUE(TreeNodeControl::updateNodeAssets(*node, {ref(other)}));
    // The third asset is no version of v2, yet it is accepted. A given list is not checked against
    // the versions, which lets undo go back to an older one.
    EXPECT_EQ(preset(*node, QStringLiteral("mat"))->assetRef->id(), QByteArrayLiteral("stage://other"));
    EXPECT_FALSE(TreeNodeControl::updateNodeAssets(*node, {ref(other)}));
    // The preset owns its reference, with itself as parent, and does not hold the one passed in.
    EXPECT_EQ(preset(*node, QStringLiteral("mat"))->assetRef->parent(), preset(*node, QStringLiteral("mat")));
}

// The count comes from an integer parameter named material_input: a tweak wins over the default
// value. No such parameter gives -1, and a value that is no number gives 0, so callers can tell
// the two apart.
TEST_F(TreeNodeControlTest, MaterialInputsCountFromTheParameter)
{
    auto* plain = addStage(QByteArrayLiteral("stage://plain"));
    auto* two = addStage(QByteArrayLiteral("stage://two"));
    two->addParameter(QStringLiteral("material_input"), 11, QVariant(2));
    auto* text = addStage(QByteArrayLiteral("stage://text"));
    text->addParameter(QStringLiteral("material_input"), 12, QVariant(QStringLiteral("three")));
    auto* floatType = addStage(QByteArrayLiteral("stage://float"));
    // Name and default would fit, but the type is Float. The parameter is then treated as absent,
    // so the answer is -1 and not 5.
    floatType->addParameter(QStringLiteral("material_input"), 13, QVariant(5), ParameterDesc::Float);

    Tree tree;
    TreeNode* node = TreeControl::newRootNode(tree);
    struct Case {
        const char* name;
        MetaCompositingTest::StageAsset* asset;
        QVariant tweak;
        int expected;
    };
    const Case cases[] = {
        {"no parameter", plain, QVariant(), -1},
        {"default", two, QVariant(), 2},
        {"tweaked", two, QVariant(4), 4},
        {"tweak that converts", two, QVariant(QStringLiteral("6")), 6},
        {"default that does not convert", text, QVariant(), 0},
        {"parameter of another type", floatType, QVariant(), -1},
    };
    for (const Case& c : cases) {
        // Setting the material again makes a preset without tweaks, so the 4 of one row cannot
        // leak into the next.
        TreeNodeControl::setMaterial(*node, ref(c.asset));
        RenderablePreset* mat = preset(*node, QStringLiteral("mat"));
        if (c.tweak.isValid())
            mat->tweaks.insert(c.asset == two ? 11u : 12u, c.tweak);
        // Three ways to the same number: with the asset given, with the asset found through the
        // preset's reference, and with the preset found in the node.
        EXPECT_EQ(TreeNodeControl::countMaterialInputs(*c.asset, *mat), c.expected) << c.name;
        EXPECT_EQ(TreeNodeControl::countMaterialInputs(*mat), c.expected) << c.name;
        EXPECT_EQ(TreeNodeControl::countMaterialInputs(*node), c.expected) << c.name;
    }
    // A node that has no preset at all answers -1 as well, and does not fail.
    EXPECT_EQ(TreeNodeControl::countMaterialInputs(*TreeControl::createNode(tree, 9)), -1);
}

// The second argument is an index, not a size: afterwards the node has at least index + 1 slots.
// Index 0 gives one slot and index 2 gives three. Slots already there are neither changed nor
// dropped.
TEST_F(TreeNodeControlTest, PaddingAppendsEmptySlotsUpToTheIndex)
{
    Tree tree;
    TreeNode* node = TreeControl::createNode(tree, 1);
    TreeNodeControl::padChildren(*node, 0);
    EXPECT_EQ(node->childrenIds.values(), std::vector<int>{-1});
    // The same index again must add nothing. Padding that appended on each call would shift the
    // meaning of later slots.
    TreeNodeControl::padChildren(*node, 0);
    EXPECT_EQ(node->childrenIds.size(), 1u);
    TreeNodeControl::padChildren(*node, 2);
    EXPECT_EQ(node->childrenIds.values(), (std::vector<int>{-1, -1, -1}));
}

// A difference in the node's own values marks all its preset keys as changed, while a difference
// inside a preset marks only that key. This is what tells a caller which parts to work out again.
TEST_F(TreeNodeControlTest, EqualCollectsTheChangedPresetKeys)
{
    auto* first = addStage(QByteArrayLiteral("stage://a"));
    auto* second = addStage(QByteArrayLiteral("stage://b"));
    Tree tree;
    TreeNode* reference = TreeControl::newRootNode(tree);
    TreeNodeControl::setMaterial(*reference, ref(first));
    // The key is first entered with a null preset and then given its real one, which takes an
    // insert followed by a set.
    reference->presets.insert(QStringLiteral("extra"), nullptr);
    auto* extra = new RenderablePreset(reference);
    extra->set(ref(second), {{3u, QVariant(1.0)}});
    reference->presets.set(QStringLiteral("extra"), extra);

    // The edit is applied to a clone, and the keys are those expected from comparing the untouched
    // node with it.
    struct Case {
        const char* name;
        std::function<void(TreeNode&)> edit;
        bool equal;
        QSet<QString> keys;
    };
    const QSet<QString> all{QStringLiteral("mat"), QStringLiteral("extra")};
    // Group names do not count as a difference at all. In the last row "mat" becomes "mat2", and
    // only "mat" is reported: the keys come from the first node, so the new name does not appear.
    // That row still counts as unequal.
    const Case cases[] = {
        {"same", [](TreeNode&) {}, true, {}},
        {"group names only", [](TreeNode& n) { n.groupNames.append(QStringLiteral("x")); }, true, {}},
        {"visibility", [](TreeNode& n) { n.visible = false; }, false, all},
        {"flavour", [](TreeNode& n) { n.flavour = QStringLiteral("blendAO"); }, false, all},
        {"slots", [](TreeNode& n) { n.childrenIds.append(4); }, false, all},
        {"tweak value", [](TreeNode& n) { n.presets.value(QStringLiteral("extra"))->tweaks.insert(3u, QVariant(2.0)); },
         false, {QStringLiteral("extra")}},
        {"tweak added", [](TreeNode& n) { n.presets.value(QStringLiteral("extra"))->tweaks.insert(8u, QVariant(2)); },
         false, {QStringLiteral("extra")}},
        {"asset", [&](TreeNode& n) { n.presets.value(QStringLiteral("mat"))->set(ref(second), {}); }, false,
         {QStringLiteral("mat")}},
        {"no asset", [](TreeNode& n) { n.presets.value(QStringLiteral("mat"))->set(nullptr, {}); }, false,
         {QStringLiteral("mat")}},
        {"key renamed", [](TreeNode& n) {
             // The pointer is fetched before the key is removed, since afterwards the key no
             // longer leads to it.
             RenderablePreset* moved = n.presets.value(QStringLiteral("mat"));
             n.presets.remove(QStringLiteral("mat"));
             n.presets.insert(QStringLiteral("mat2"), moved);
         }, false, {QStringLiteral("mat")}},
    };
    for (const Case& c : cases) {
        // Cloned without a parent, so the unique_ptr is the only owner. A fresh clone for each row
        // keeps the edits apart.
        std::unique_ptr<TreeNode> other(reference->cloneNode(nullptr));
        c.edit(*other);
        QSet<QString> keys;
        EXPECT_EQ(TreeNodeControl::equal(*reference, *other, keys), c.equal) << c.name;
        EXPECT_EQ(keys, c.keys) << c.name;
    }

    // Null presets count as changed, with a warning.
    std::unique_ptr<TreeNode> other(reference->cloneNode(nullptr));
    // The key stays and only its preset is null, which is not the same case as a missing key.
    other->presets.set(QStringLiteral("extra"), nullptr);
    Tev::Test::LogCapture log(metaCompositingLogger());
    QSet<QString> keys;
    EXPECT_FALSE(TreeNodeControl::equal(*reference, *other, keys));
    EXPECT_EQ(keys, QSet<QString>{QStringLiteral("extra")});
    // One null preset gives one warning, although "mat" is compared as well.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].tag, "TreeNodeControl");
    EXPECT_EQ(log.lines()[0].message, "equal(): a node contains a null asset.");
    log.clear();
    keys.clear();
    // The clone carries the null preset over, so now both sides have the key without a preset.
    std::unique_ptr<TreeNode> bothNull(other->cloneNode(nullptr));
    // Two null presets do not count as equal. The node is reported as different even though
    // nothing sets the two sides apart, and the message says that both are concerned.
    EXPECT_FALSE(TreeNodeControl::equal(*other, *bothNull, keys));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, "equal(): both nodes contain a null asset.");
}

// Each image gets a preset of its own, numbered from 1 in the order of the list. The number
// appears twice, in the key and in the usage, and the two have to agree.
TEST_F(TreeNodeControlTest, ImagesBecomeScanChannelsOfOneStage)
{
    QList<const Tev::Assets::AssetReference*> images;
    for (const char* file : {"kir/photo_rgb8.png", "unshader/portrait.jpg", "kir/photo_rgb16.png"}) {
        Tev::Assets::Asset* image = service->createAsset(
            QUrl::fromLocalFile(Tev::Test::dataPath(QString::fromLatin1(file))), Tev::SimpleAssets::ImageAsset::typeName());
        // A file that cannot be turned into an asset ends the test here, before a null asset is
        // inserted or referenced.
        ASSERT_NE(image, nullptr) << file;
        service->insertAsset(image);
        images.append(ref(image));
    }
    Tree tree;
    TreeNode* node = TreeControl::newRootNode(tree);
    TreeNodeControl::setImages(*node, images);
    EXPECT_EQ(node->type.value(), QStringLiteral("image"));
    QStringList keys = node->presets.keys();
    // Sorted first, because the test does not rely on the order in which the keys come out.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"scan1", "scan2", "scan3"}));
    for (int i = 0; i < 3; ++i) {
        // Position and number differ by one: images[0] belongs to scan1 and images[2] to scan3.
        RenderablePreset* scan = preset(*node, QStringLiteral("scan%1").arg(i + 1));
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(scan->assetRef->id(), images[i]->id());
        ASSERT_EQ(scan->tweaks.size(), 1);
        const QVariant usage = scan->tweaks.value(4242);
        // The tweak holds a Usage and not its name as text, so the type is checked before the
        // value is unpacked.
        ASSERT_TRUE(usage.canConvert<Tev::RenderableBase::Usage>());
        EXPECT_EQ(usage.value<Tev::RenderableBase::Usage>().resolvedName(), QStringLiteral("scan%1").arg(i + 1));
    }

    // The same image twice: each takes the next usage.
    TreeNodeControl::setImages(*node, {images[0], images[0]});
    // Position decides the key, not the image, so one image given twice fills two channels. The
    // scan3 of the call before has to disappear, as the presets are replaced and not added to.
    keys = node->presets.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"scan1", "scan2"}));
}

// A preset asset is only a source with stored values. The stage takes these apart and refers to
// the source itself, so it does not depend on the preset asset afterwards.
TEST_F(TreeNodeControlTest, MaterialOfAPresetAssetStoresItsSourceAndValues)
{
    auto* source = addStage(QByteArrayLiteral("stage://source"));
    auto* presetAsset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(
        service->createAsset(QByteArray(), Tev::SimpleAssets::RenderablePresetAsset::typeName()));
    ASSERT_NE(presetAsset, nullptr);
    // The asset starts out empty and is filled with its source and the value 0.25 before it is
    // inserted into the service.
    Tev::SimpleAssets::createRenderablePresetAsset(*presetAsset, *source, {{5u, QVariant(0.25)}},
                                                   QStringLiteral("Worn"),
                                                   Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
    service->insertAsset(presetAsset);

    Tree tree;
    TreeNode* node = TreeControl::newRootNode(tree);
    TreeNodeControl::setMaterial(*node, ref(presetAsset));
    RenderablePreset* mat = preset(*node, QStringLiteral("mat"));
    ASSERT_NE(mat, nullptr);
    ASSERT_NE(mat->assetRef.value(), nullptr);
    EXPECT_EQ(mat->assetRef->id(), QByteArrayLiteral("stage://source"));
    // The stored values arrive as ordinary tweaks of the stage, under the same key 5.
    EXPECT_EQ(mat->tweaks.values(), (RenderablePreset::Values{{5u, QVariant(0.25)}}));
}

// Slot 0 is for the stage below and each material input adds one, so a default of 2 gives three
// slots. A combobox reserves for its largest choice: four entries give five slots although the
// default is 1. Without the parameter one slot remains.
TEST_F(TreeNodeControlTest, FilterStagesTakeTheRegisteredFiltersAndTheirMaterialInputs)
{
    // A widget of -1 means that the filter gets no material_input parameter at all. The key is
    // where setFilter should file the preset: the multi variation goes under filterImg, the others
    // under filterMat.
    struct FilterCase {
        const char* name;
        const char* variation;
        int widget;
        QVariant defaultValue;
        int enumCount;
        const char* key;
        std::size_t slotCount;
    };
    const FilterCase cases[] = {
        {"w609 single", "single", ParameterDesc::Widget_Slider, QVariant(2), 0, "filterMat", 3},
        {"w609 multi", "multi", ParameterDesc::Widget_Combobox, QVariant(1), 4, "filterImg", 5},
        {"w609 plain", "", -1, QVariant(), 0, "filterMat", 1},
    };
    for (const FilterCase& c : cases) {
        const QString filterName = QString::fromLatin1(c.name);
        auto* filter = qobject_cast<Tev::Sorbex::SorbexFilterAsset*>(service->createAsset(
            QByteArray("filter://") + c.name, Tev::Sorbex::SorbexFilterAsset::typeName()));
        ASSERT_NE(filter, nullptr);
        {
            // This block limits the time during which the filter can be written. It ends before
            // the filter is inserted and registered.
            Tev::Data::ScopedOptionInhibitor writable(filter, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            filter->filterVariationType = QString::fromLatin1(c.variation);
            filter->urlInPackage = QStringLiteral("pkg://") + filterName;
            auto* desc = new Tev::RenderableBase::RenderableIODesc(filter);
            if (c.widget >= 0) {
                // The description and the parameter are objects of their own with the same
                // read-only rule, so each needs its own guard.
                Tev::Data::ScopedOptionInhibitor descWritable(desc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
                auto* parameter = new ParameterDesc(desc);
                Tev::Data::ScopedOptionInhibitor parameterWritable(parameter,
                                                                   Tev::Data::ScopedOptionInhibitor::ReadOnly);
                parameter->identifier = QStringLiteral("material_input");
                parameter->uid = 77;
                parameter->type = ParameterDesc::Integer;
                parameter->widget = ParameterDesc::WidgetType(c.widget);
                parameter->defaultValue = c.defaultValue;
                ParameterDesc::EnumValues values;
                for (int i = 0; i < c.enumCount; ++i)
                    values.append({QString::number(i), QVariant(i)});
                parameter->enumValues = values;
                desc->parameters.append(parameter);
            }
            filter->ioDesc = desc;
        }
        service->insertAsset(filter);
        // The filter is inserted before its name is registered, and registered before the
        // description is asked for by that name. The manager is one instance for the whole
        // process, so each row uses a name of its own.
        Tev::Sorbex::FilterManager::instance().registerFilter(filterName, ref(filter));
        auto* desc = Tev::Sorbex::FilterManager::instance().getOrCreateFilterDesc(filterName);
        ASSERT_NE(desc, nullptr) << c.name;

        Tree tree;
        TreeNode* node = TreeControl::newRootNode(tree);
        // The node starts as a blend, so the checks also show that setFilter replaces the type and
        // presets of an earlier kind of stage.
        TreeNodeControl::setBlend(*node);
        TreeNodeControl::setFilter(*node, ref(desc));
        EXPECT_EQ(node->type.value(), QStringLiteral("filter")) << c.name;
        EXPECT_EQ(node->presets.keys(), QList<QString>{QString::fromLatin1(c.key)}) << c.name;
        // The description is what was passed in, but the preset refers to the filter asset behind
        // it.
        EXPECT_EQ(preset(*node, QString::fromLatin1(c.key))->assetRef->id(), filter->ownReference()->id()) << c.name;
        EXPECT_EQ(node->childrenIds.size(), c.slotCount) << c.name;
        // This counts the inputs in use, not the slots: the multi row answers its default of 1
        // while the node has five slots.
        EXPECT_EQ(TreeNodeControl::countMaterialInputs(*node), c.widget >= 0 ? c.defaultValue.toInt() : -1) << c.name;
    }
}

// Built-in filters say whether they take a material: the image one of the
// patch-match pair is filed where the stack looks for image filters.
TEST_F(TreeNodeControlTest, BuiltInFiltersAreFiledByWhetherTheyTakeAMaterial)
{
    Tev::Filters::registerCppFilterAssetType();
    using Tev::Filters::PatchMatchFilter;
    Tev::CppFilters::CppFilterController& controller = Tev::CppFilters::CppFilterController::instance();
    // The controller gets a function that makes the filter, not a finished one. The flag is the
    // only difference between the two: false makes the image filter, true the one that takes a
    // material.
    controller.registerFilter(PatchMatchFilter::imageFilterName(), [] { return new PatchMatchFilter(false); });
    controller.registerFilter(PatchMatchFilter::materialFilterName(), [] { return new PatchMatchFilter(true); });
    Tev::Test::LogCapture log(Tev::MetaCompositing::metaCompositingLogger());
    // Both filters go through the same steps, so the key they end up under can only come from what
    // each says about itself.
    for (const auto& [name, key] : {std::pair{PatchMatchFilter::imageFilterName(), "filterImg"},
                                    std::pair{PatchMatchFilter::materialFilterName(), "filterMat"}}) {
        SCOPED_TRACE(name.toStdString());
        auto* desc = Tev::Sorbex::FilterManager::instance().getOrCreateFilterDesc(name);
        ASSERT_NE(desc, nullptr);
        Tree tree;
        TreeNode* node = TreeControl::newRootNode(tree);
        TreeNodeControl::setFilter(*node, ref(desc));
        EXPECT_EQ(node->presets.keys(), QList<QString>{QString::fromLatin1(key)});
        const auto* filed = preset(*node, QString::fromLatin1(key));
        ASSERT_NE(filed, nullptr);
        EXPECT_EQ(filed->assetRef->id(), Tev::Filters::CppFilterAsset::idOf(name));
    }
    // Filing must work without a complaint in the log. The streamed text is evaluated only on
    // failure, when there is a first message to show.
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
    // The controller outlives the test as a shared instance, so it is shut down here after the two
    // registrations.
    controller.shutdown();
}

} // namespace
