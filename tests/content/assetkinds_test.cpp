// The cooked content as the asset database sees it: each archive discovers
// one graph, the export presets as filters that work on a material, the
// starter materials and the blend modes as materials; their IO descriptions
// give the channels the export and the layer stack look for (a blend mode's
// stack below in branch 0, its layer in branch 1). A starter material laid
// over another in a stack becomes a height blend stage whose structure feeds
// the blend graph's inputs of both materials.
#include "ContentKit.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/blend/BlendPresets.h"
#include "metacompositing/commands/StackCommands.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "metacompositing/structure/NodeStructurers.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "support/LogCapture.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "simpleassets/SimpleAssetsRegistration.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexAssetsRegistration.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QSharedPointer>
#include <QUndoStack>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <mutex>

using namespace ContentTest;
using Tev::Sorbex::GraphAsset;

namespace {

// Each test gets its own fixture: an engine session, and the shared database service loaded with
// its data home in a temporary folder. The constructor redirects the environment before it loads,
// and the destructor closes the service before it restores the environment. graphOf goes from an
// archive path through a reference and an asset to the discovered graph, whose IO description the
// tests then compare with the channel lists.
class AssetKinds : public ::testing::Test {
protected:
    AssetKinds()
        : previousDataHome(qgetenv("XDG_DATA_HOME"))
        , hadDataHome(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        // gtest builds a new fixture object for each test, while the asset types are registered
        // for the whole process, so the flag keeps later tests from registering them again.
        static std::once_flag once;
        std::call_once(once, [] {
            Tev::Assets::registerAssetClasses();
            Tev::RenderableBase::registerTypes();
            Tev::SimpleAssets::registerSimpleAssetsTypes();
            Tev::Sorbex::registerSorbexTypes();
            Tev::MetaCompositing::registerTypes();
        });
        // Set before load(), so that a data folder looked up through this variable while loading
        // falls inside the temporary one.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        Tev::Assets::AssetDatabaseService::setAssetsBackupPath(dataHome.filePath(QStringLiteral("assetsBackup")));
        service = Tev::Assets::AssetDatabaseService::instance();
        // The service instance outlives a single fixture. Closing it first makes load() start from
        // a closed database whatever ran before.
        service->close();
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // failed load is recorded here and the test still runs.
        EXPECT_TRUE(service->load());
    }
    ~AssetKinds() override
    {
        service->close();
        // No test here runs an event loop, so objects waiting on deleteLater would stay alive.
        // They are flushed by hand after the close and while the session member still exists,
        // since members are destroyed only after this body.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // qgetenv gives an empty array both for an unset variable and for an empty one. The flag
        // tells them apart, so an unset variable is unset again and not left empty.
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", previousDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    void SetUp() override { ASSERT_TRUE(session.ready()) << session.error(); }

    // The one graph the archive gives.
    GraphAsset* graphOf(const QString& archive)
    {
        // A missing reference or asset gives a null graph without a failure of its own.
        // qobject_cast passes null through, so the callers' assertions on the result catch it.
        const Tev::Assets::AssetReference* reference =
            service->getOrCreateReference(QUrl::fromLocalFile(archive), Tev::Sorbex::SorbexArchiveAsset::typeName());
        if (!reference)
            return nullptr;
        Tev::Assets::Asset* asset = service->getAsset(reference);
        if (!asset)
            return nullptr;
        // The children list is read only after discovery, which is what finds the graphs inside
        // the archive.
        asset->discoverChildrenRecursively();
        // A wrong count is reported but does not stop the test: with two graphs, the first is
        // still returned.
        EXPECT_EQ(asset->children.size(), 1u) << archive.toStdString();
        return asset->children.empty() ? nullptr : qobject_cast<GraphAsset*>(service->getAsset(asset->children[0]));
    }

    static QStringList outputUsages(GraphAsset& graph)
    {
        // A channel is named by the first usage of its output, so each output needs at least one.
        // Sorting makes the comparison independent of the order in which the graph declares its
        // outputs.
        QStringList names;
        for (const auto* output : graph.getIODesc()->outputs)
            names << output->usages[0].resolvedName();
        names.sort();
        return names;
    }

    // Members are destroyed in reverse order, so the folder declared first is removed last, after
    // the database is closed and the session is gone.
    QTemporaryDir dataHome;
    QByteArray previousDataHome;
    bool hadDataHome;
    Tev::Assets::AssetDatabaseService* service = nullptr;
    // The archives are read through the graph linker library.
    EngineSession session;
};

// Compared with sorted names, so these lists must be kept in ascending order: a new channel goes
// in its sorted place, not at the end.
const QStringList kMaterialChannels = {"ambientOcclusion", "baseColor", "height", "metallic", "normal", "roughness"};
// What the stack's layers mix: the channels of both built-in workflows, of
// which a project's workflow computes its own.
const QStringList kStackChannels = {"ambientOcclusion", "baseColor", "diffuse", "glossiness", "height",
                                    "metallic",         "normal",    "roughness", "specular"};

} // namespace

TEST_F(AssetKinds, ExportPresetsAreMaterialFiltersGivingTheChannelsToWrite)
{
    struct Case {
        const char* archive;
        QStringList outputs;
    };
    // Packing turns three of the six material channels into one, which leaves four outputs.
    // Specular and glossiness swaps three channels for three others and stays at six, and the
    // flipped normal keeps the same set.
    const Case cases[] = {
        {"packed_occlusion_roughness_metallic", {"baseColor", "height", "normal", "occlusionRoughnessMetallic"}},
        {"normal_green_flipped", kMaterialChannels},
        {"specular_glossiness", {"ambientOcclusion", "diffuse", "glossiness", "height", "normal", "specular"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        GraphAsset* graph = graphOf(cookedArchive("ExportPresets", c.archive));
        auto* filter = qobject_cast<Tev::Sorbex::SorbexFilterAsset*>(graph);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->filterVariationType.value(), QStringLiteral("material"));
        EXPECT_EQ(outputUsages(*graph), c.outputs);
        // Checked one way only: a preset may leave out a material channel, but it may not ask for
        // one outside the list.
        for (const auto* input : graph->getIODesc()->inputs)
            EXPECT_TRUE(kMaterialChannels.contains(input->usages[0].resolvedName()));
    }
}

TEST_F(AssetKinds, StarterMaterialsAreMaterialsOfTheChannelsOfBothWorkflows)
{
    for (const char* name : {"tiles", "planks", "brushed_metal"}) {
        SCOPED_TRACE(name);
        GraphAsset* graph = graphOf(cookedArchive("Materials/Basics", name));
        ASSERT_NE(qobject_cast<Tev::Sorbex::SorbexMaterialAsset*>(graph), nullptr);
        EXPECT_EQ(outputUsages(*graph), kStackChannels);
        EXPECT_TRUE(graph->getIODesc()->inputs.empty());
    }
}

TEST_F(AssetKinds, BlendModesTakeEveryChannelOfTheStackBelowAndOfTheLayer)
{
    for (const char* name : {"ao_blend", "Color ID Blend", "Curvature Blend", "Custom Mask Blend", "Opacity Blend",
                             "height_blend", "overwrite_blend"}) {
        SCOPED_TRACE(name);
        GraphAsset* graph = graphOf(cookedArchive("Internal", name));
        ASSERT_NE(qobject_cast<Tev::Sorbex::SorbexMaterialAsset*>(graph), nullptr);
        EXPECT_EQ(outputUsages(*graph), kStackChannels);
        QStringList branches[2];
        for (const auto* input : graph->getIODesc()->inputs) {
            const int branch = input->branchNumber.value();
            // The number indexes the array of two lists below, so it has to be checked before it
            // is used.
            ASSERT_TRUE(branch == 0 || branch == 1) << branch;
            branches[branch] << input->usages[0].resolvedName();
        }
        // The masks' images are parameters, not channels of the stack.
        QStringList stack = kStackChannels, layer = kStackChannels;
        // The layer of this mode brings a tenth channel, its own opacity. The stack below still
        // has nine.
        if (std::string(name) == "Opacity Blend")
            layer << QStringLiteral("opacity");
        for (QStringList* list : {&branches[0], &branches[1], &stack, &layer})
            list->sort();
        EXPECT_EQ(branches[0], stack);
        EXPECT_EQ(branches[1], layer);
        QStringList parameters;
        for (const auto* parameter : graph->getIODesc()->parameters)
            parameters << parameter->identifier.value();
        // This is the strength parameter of the whole blend, found in every mode. It is separate
        // from the opacity channel that the Opacity Blend layer brings as an input.
        EXPECT_TRUE(parameters.contains(QStringLiteral("opacity"))) << parameters.join(',').toStdString();
        const char* imageParameter = std::string(name) == "Custom Mask Blend" ? "mask"
                                     : std::string(name) == "Color ID Blend"  ? "color_id_map"
                                                                              : nullptr;
        if (imageParameter) {
            EXPECT_TRUE(parameters.contains(QString::fromLatin1(imageParameter))) << imageParameter;
        }
    }
}

TEST_F(AssetKinds, AMaterialOverAnotherIsAHeightBlendFedByBothMaterials)
{
    using namespace Tev::MetaCompositing;
    // Registered before the insertion, so that the blend node it creates can find the archives of
    // its presets. The loop over the presets' asset references checks this.
    registerBlendPresetArchives(QUrl::fromLocalFile(QStringLiteral(TEV_BINARY_DIR "/bin/Resources/assets/Internal")));
    GraphAsset* tiles = graphOf(cookedArchive("Materials/Basics", "tiles"));
    GraphAsset* planks = graphOf(cookedArchive("Materials/Basics", "planks"));
    ASSERT_TRUE(tiles && planks);

    Tree prototype;
    TreeNodeControl::setMaterial(*TreeControl::newRootNode(prototype), tiles->ownReference());
    TreeAsset stack;
    stack.initTreeAsset(QStringLiteral("Floor"), prototype);
    // The call names no blend mode, so the height blend expected below is the insertion's own
    // choice. The one id it returns is the blend node's; the layer's node is reached through that
    // node's children.
    const std::vector<int> created =
        StackControl::Commands::insertAssetAfter(&stack, planks->ownReference(), -1, 0, QSharedPointer<QUndoStack>());
    ASSERT_EQ(created.size(), 1u);
    Tree& tree = *stack.tree();
    TreeNode* blend = TreeControl::getNode(tree, created[0]);
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->flavour.value(), QStringLiteral("blendHeight"));
    for (const QString& key : blend->presets.keys())
        EXPECT_NE(blend->presets.value(key)->assetRef.value(), nullptr) << key.toStdString();

    // The capture is in place before the structure is built, so a message logged while building it
    // fails the test even if the result looks right.
    Tev::Test::LogCapture log(metaCompositingLogger());
    const TreeNodeStructure structure = BlendNodeStructurer().createStructure(tree, blend->id.value(), tree.workflow());
    for (const auto& line : log.lines())
        ADD_FAILURE() << "logged: " << line.tag << ": " << line.message;
    ASSERT_NE(structure.ioDesc, nullptr);
    ASSERT_EQ(structure.graph.nodes.size(), 1u);
    EXPECT_EQ(structure.presetKeys, std::vector<QString>{QStringLiteral("blendHeight")});

    // Each input of the stage is the blend graph's input of the same channel
    // of the stack below (branch 0) or of the layer (branch 1).
    const Tev::Sorbex::GraphInstanceSPtr graph = session.instance(cookedArchive("Internal", "height_blend"));
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(structure.ioDesc->inputs.size(), 2 * kStackChannels.size());
    for (const auto* input : structure.ioDesc->inputs) {
        const std::string channel = input->usages[0].resolvedName().toStdString();
        // The blend graphs name the layer's inputs with a trailing 2: baseColor in branch 0 is the
        // input baseColor, and in branch 1 it is baseColor2. With nine channels on each side that
        // makes 18 inputs.
        const std::string identifier = input->branchNumber.value() == 1 ? channel + "2" : channel;
        EXPECT_EQ(input->uid.value(), inputUid(*graph, identifier.c_str())) << identifier;
    }
    EXPECT_EQ(TreeControl::getNode(tree, blend->childrenIds[1])->presets.value(QStringLiteral("mat"))->assetRef->id(),
              planks->ownReference()->id())
        << "the layer's material in slot 1";
}
