// The blend presets: the seven cooked blend archives of the internal assets,
// the blend stage the node control makes of them, and a whole stack built
// with the controls from real images and cooked graphs, saved as a material
// and read back.
#include "MetaCompositingTestSupport.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/blend/BlendPresets.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"

#include "renderablebase/assets/FilterDescAsset.h"
#include "renderablebase/assets/RenderableAsset.h"

#include "sorbex/assets/GraphAsset.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/filters/FilterManager.h"

#include "simpleassets/ImageAsset.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include "nimbra/linking/LinkerLibrary.h"

#include <QDir>

namespace {

using namespace Tev::MetaCompositing;
using MetaCompositingTest::StackFixture;
using Tev::RenderableBase::RenderablePreset;

class BlendPresetsTest : public StackFixture {
protected:
    BlendPresetsTest()
        : m_previousLinker(Nimbra::Details::linkerApi())
    {
        // Cooked archives are read through the real graph linker library.
        if (m_linker.load((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str()))
            Nimbra::Details::setLinkerApi(&m_linker.api());
    }
    ~BlendPresetsTest() override { Nimbra::Details::setLinkerApi(m_previousLinker); }

    void SetUp() override
    {
        ASSERT_TRUE(m_linker.isLoaded()) << m_linker.errorText().c_str();
        registerBlendPresetArchives(QUrl::fromLocalFile(QStringLiteral(TEV_BLEND_ARCHIVES_DIR)));
    }

private:
    Nimbra::Details::LinkerLibrary m_linker;
    const Nimbra::Details::LinkerApi* m_previousLinker;
};

TEST_F(BlendPresetsTest, EachBlendKeyNamesTheFirstGraphOfItsArchive)
{
    ASSERT_EQ(blendPresets().size(), 7u);
    QSet<QByteArray> ids;
    for (const BlendPreset& blend : blendPresets()) {
        std::unique_ptr<Tev::Assets::AssetReference> graph(blend.graph());
        ASSERT_NE(graph, nullptr) << blend.key;
        auto* asset = qobject_cast<Tev::Sorbex::GraphAsset*>(service->getAsset(graph.get()));
        ASSERT_NE(asset, nullptr) << blend.key;
        const QUrl archive = QUrl::fromLocalFile(QDir(blendFolder()).filePath(QString::fromLatin1(blend.archive)));
        const Tev::Assets::AssetReference* archiveRef = service->getReferenceByUrl(archive);
        ASSERT_NE(archiveRef, nullptr) << blend.key;
        auto* archiveAsset = service->getAsset(archiveRef);
        ASSERT_NE(archiveAsset, nullptr);
        EXPECT_TRUE(archiveAsset->areChildrenDiscovered());
        ASSERT_FALSE(archiveAsset->children.empty());
        EXPECT_EQ(archiveAsset->children[0]->id(), graph->id()) << blend.key;
        ids.insert(graph->id());

        // Two materials in, one out: the stack below in branch 0, the layer
        // in branch 1, each of the channels of both built-in workflows.
        Tev::RenderableBase::RenderableIODesc* desc = asset->getIODesc();
        ASSERT_NE(desc, nullptr) << blend.key;
        EXPECT_EQ(desc->outputs.size(), 9u) << blend.key;
        int below = 0;
        int layer = 0;
        for (const Tev::RenderableBase::InputDesc* input : desc->inputs) {
            below += input->branchNumber.value() == 0;
            layer += input->branchNumber.value() == 1;
        }
        // An overwrite takes little of the stack below: only what shows
        // through the layer's alpha survives the cook.
        EXPECT_GT(below, 0) << blend.key;
        EXPECT_GE(layer, 5) << blend.key;
    }
    EXPECT_EQ(ids.size(), 7);
}

TEST_F(BlendPresetsTest, ABlendStageHoldsTheSevenPresets)
{
    Tree tree;
    TreeNode* node = TreeControl::newRootNode(tree);
    TreeNodeControl::setMaterial(*node, nullptr);
    node->childrenIds.append(4);
    TreeNodeControl::setBlend(*node);
    EXPECT_EQ(node->type.value(), QStringLiteral("blend"));
    EXPECT_EQ(node->flavour.value(), QStringLiteral("blendOverwrite"));
    QStringList keys = node->presets.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"blendAO", "blendColorId", "blendCurvature", "blendCustomMask", "blendHeight",
                                 "blendOpacity", "blendOverwrite"}));
    for (const BlendPreset& blend : blendPresets()) {
        std::unique_ptr<Tev::Assets::AssetReference> graph(blend.graph());
        RenderablePreset* preset = node->presets.value(QString::fromLatin1(blend.key));
        ASSERT_NE(preset, nullptr);
        ASSERT_NE(preset->assetRef.value(), nullptr);
        EXPECT_EQ(preset->assetRef->id(), graph->id());
        EXPECT_TRUE(preset->tweaks.isEmpty());
    }
    EXPECT_EQ(node->childrenIds.values(), (std::vector<int>{-1, 4})) << "slots are the tree control's";
}

TEST_F(BlendPresetsTest, AMissingBlendFolderGivesNoGraph)
{
    Tev::Test::LogCapture log(metaCompositingLogger());
    registerBlendPresetArchives(QUrl::fromLocalFile(dataHome.filePath(QStringLiteral("nowhere"))));
    EXPECT_EQ(blendOverwritePreset(), nullptr);
    EXPECT_FALSE(log.lines().empty());
    Tree tree;
    TreeNode* node = TreeControl::newRootNode(tree);
    TreeNodeControl::setBlend(*node);
    EXPECT_EQ(node->presets.size(), 7);
    EXPECT_EQ(node->presets.value(QStringLiteral("blendHeight"))->assetRef.value(), nullptr);
}

TEST_F(BlendPresetsTest, AStackOfPhotosAndAMaterialIsSavedAndReadBack)
{
    QList<const Tev::Assets::AssetReference*> photos;
    for (const char* file : {"kir/photo_rgb8.png", "unshader/portrait.jpg"}) {
        Tev::Assets::Asset* image = service->createAsset(
            QUrl::fromLocalFile(Tev::Test::dataPath(QString::fromLatin1(file))), Tev::SimpleAssets::ImageAsset::typeName());
        ASSERT_NE(image, nullptr);
        service->insertAsset(image);
        photos.append(ref(image));
    }
    std::unique_ptr<Tev::Assets::AssetReference> material(blendOpacityPreset());
    ASSERT_NE(material, nullptr);

    // A graph filter of a cooked archive, registered under its name.
    const Tev::Assets::AssetReference* archiveRef = service->getOrCreateReference(
        QUrl::fromLocalFile(QStringLiteral(TEV_SCAN_FILTER_ARCHIVE)), Tev::Sorbex::SorbexArchiveAsset::typeName());
    ASSERT_NE(archiveRef, nullptr);
    Tev::Assets::Asset* archive = service->getAsset(archiveRef);
    archive->discoverChildrenRecursively();
    ASSERT_EQ(archive->children.size(), 1u);
    const Tev::Assets::AssetReference* filterRef = archive->children[0];
    ASSERT_NE(qobject_cast<Tev::Sorbex::SorbexFilterAsset*>(service->getAsset(filterRef)), nullptr);
    Tev::Sorbex::FilterManager::instance().registerFilter(QStringLiteral("Scan levels"), filterRef);
    auto* filterDesc = Tev::Sorbex::FilterManager::instance().getOrCreateFilterDesc(QStringLiteral("Scan levels"));
    ASSERT_NE(filterDesc, nullptr);

    Tree tree;
    TreeNode* images = TreeControl::newRootNode(tree);
    TreeNodeControl::setImages(*images, photos);
    TreeNode* filter = TreeControl::newRootNode(tree);
    TreeNodeControl::setFilter(*filter, ref(filterDesc));
    EXPECT_EQ(filter->presets.keys(), QList<QString>{QStringLiteral("filterImg")}) << "a multi-image filter";
    TreeNode* blend = TreeControl::newRootNode(tree);
    TreeNodeControl::setBlend(*blend);
    blend->flavour = QStringLiteral("blendHeight");
    TreeNode* layer = TreeControl::newNodeAfter(tree, blend->id.value(), 1);
    TreeNodeControl::setMaterial(*layer, material.get());
    ASSERT_TRUE(TreeControl::validateTree(tree));
    QStringList imageKeys = images->presets.keys();
    imageKeys.sort();
    EXPECT_EQ(imageKeys, (QStringList{"scan1", "scan2"}));

    const Tev::Assets::AssetReference* saved =
        TreeControl::createTreeReference(tree, QStringLiteral("Photos/Blend"), false);
    ASSERT_NE(saved, nullptr);
    const QString file = QDir(TreeControl::createdMaterialsFolder()).filePath(QStringLiteral("PhotosxBlend.json"));
    ASSERT_TRUE(QFileInfo::exists(file));

    // A second asset reads the document into the same tree.
    TreeAsset readerAsset;
    TreeAsset* reader = &readerAsset;
    {
        Tev::Data::ScopedOptionInhibitor writable(reader, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        reader->assetExternalFileURL = QUrl::fromLocalFile(file);
    }
    reader->load();
    ASSERT_NE(reader->tree(), nullptr);
    EXPECT_EQ(MetaCompositingTest::documentText(*reader->tree()), MetaCompositingTest::documentText(tree));
    EXPECT_EQ(reader->generateId(), saved->id());

    // The stack's channels: the scans, then the blend graphs' six channels.
    QStringList channels;
    for (const auto* output : reader->getIODesc()->outputs)
        channels << output->usages[0].resolvedName();
    EXPECT_EQ(channels.mid(0, 2), (QStringList{"scan1", "scan2"}));
    for (const char* channel : {"baseColor", "normal", "roughness", "metallic", "height", "ambientOcclusion"})
        EXPECT_TRUE(channels.contains(QString::fromLatin1(channel))) << channel;

    // Dependencies once each: two photos, the filter and the seven blend
    // graphs (the layer's material is the opacity blend graph again).
    reader->updateDependencies();
    EXPECT_EQ(reader->dependencies.size(), 10u);

    std::unique_ptr<Tree> edited(reader->cloneTree());
    TreeControl::getNode(*edited, layer->id.value())
        ->presets.value(QStringLiteral("mat"))
        ->tweaks.insert(12u, QVariant(0.5));
    const TreeControl::ChangedPresets changed = TreeControl::diffTrees(*reader->tree(), *edited);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.value(layer->id.value()), QSet<QString>{QStringLiteral("mat")});
}

} // namespace
