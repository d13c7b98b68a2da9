// Colour variations of cooked materials: presets of a material with colour
// parameters (two visible, one hidden by its condition), stacks of a material
// without any under the shipped "Color Variation" filter, rendered by the
// engine against the filter's CPU gradient, collection and unsupported
// sources, and a filter registry that cannot make the stack.
// The engine framework's headers go before any Qt header (a member of theirs
// is named like a Qt keyword).
#include "FilterKit.h"
#include "PhotoReference.h"

#include "RenderFixture.h"

#include "colorvariations/DevazirLogger.h"
#include "colorvariations/variations/ColorVariations.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"

#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"
#include "sorbex/filters/FilterManager.h"
#include "sorbex/filters/FilterRegistration.h"

#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "assets/LoadLocker.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "core/async/AsyncOperation.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVector3D>
#include <QVector4D>

#include <cmath>
#include <cstring>

namespace {

using namespace MetaCompositingTest;
using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::Devazir::Colors;
using Tev::MetaCompositing::TreeAsset;
using Tev::SimpleAssets::RenderablePresetAsset;

// Name pieces handed to every generateAssetVariations() call here: the first names a single
// variation made from all the colours, the second takes the zero-based number of the colour when
// each colour gets its own.
const QString kSingle = QStringLiteral("color_extraction");
const QString kMultiple = QStringLiteral("color_extraction_%1");
// Joins the source's name and the variation's: "Painted" and kSingle give "Painted -
// color_extraction", while colour 2 alone gives "Painted - color_extraction_2".
const QString kComposition = QStringLiteral("%1 - %2");

// One colour more than "Painted" has visible colour parameters, so a preset made from these also
// shows what happens to a colour left over.
const Colors kThree = {QColor(200, 10, 20), QColor(10, 180, 40), QColor(20, 30, 220)};
const Colors kFour = {QColor(250, 240, 10), QColor(90, 20, 160), QColor(0, 0, 0), QColor(255, 255, 255)};

// The two materials of the cooked fixture: "Painted" (colour parameters
// tint, a hidden secret_tint, accent) and "Brick" (no colour parameter).
void importMaterials(Tev::Assets::AssetDatabaseService& service, Tev::Sorbex::SorbexMaterialAsset*& painted,
                     Tev::Sorbex::SorbexMaterialAsset*& brick)
{
    const AssetReference* reference = service.getOrCreateReference(
        QUrl::fromLocalFile(QStringLiteral(TEV_VARIATION_MATERIALS_ARCHIVE)),
        Tev::Sorbex::SorbexArchiveAsset::typeName());
    auto* archive = qobject_cast<Tev::Sorbex::SorbexArchiveAsset*>(service.getAsset(reference));
    ASSERT_NE(archive, nullptr);
    archive->discoverChildrenRecursively();
    // Children of the archive that are not materials fail the cast and are skipped.
    for (AssetReference* child : archive->children.values())
        if (auto* material = qobject_cast<Tev::Sorbex::SorbexMaterialAsset*>(service.getAsset(child))) {
            if (material->name.value() == QLatin1String("Painted"))
                painted = material;
            else if (material->name.value() == QLatin1String("Brick"))
                brick = material;
        }
    // Both fixtures hand in null pointers, so a material that the archive lacks is noticed here.
    // The assertion leaves only this helper, but GoogleTest does not run the test body after a
    // fatal failure in SetUp().
    ASSERT_NE(painted, nullptr);
    ASSERT_NE(brick, nullptr);
}

// Looks the parameter up in the asset's own description, so the tests name parameters by
// identifier and never hard-code a uid. Null entries are skipped.
unsigned int uidOf(Tev::RenderableBase::RenderableAsset& asset, const char* identifier)
{
    for (const Tev::RenderableBase::ParameterDesc* parameter : asset.getIODesc()->parameters)
        if (parameter && parameter->identifier.value() == QLatin1String(identifier))
            return parameter->uid.value();
    // ASSERT_ macros cannot be used in a function that returns a value, so a wrong identifier
    // marks the test failed and the 0 below lets it run on.
    ADD_FAILURE() << "no parameter " << identifier;
    return 0;
}

// Fixture with both materials and the results collection. The collection is the state its helpers
// share: generate() puts variations into it and resultAt() reads them by position, the newest at
// 0, so an index noted before another generate() may name a different asset afterwards.
class ColorVariations : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        importMaterials(*service, painted, brick);
        results = Tev::Devazir::getDevazirResultsCollection();
        ASSERT_NE(results, nullptr);
    }

    // Gives back the position in `results` of the last variation made or found again: 0 for a new
    // one, since new ones go to the front, a higher number for one that already stands further
    // back, and -1 when the source or the colours give nothing. A null source is passed on as a
    // null reference.
    int generate(const Tev::Assets::Asset* source, const Colors& colors, bool onePerColor = false)
    {
        return Tev::Devazir::generateAssetVariations(source ? source->ownReference() : nullptr, colors, onePerColor,
                                                     results, kSingle, kMultiple, kComposition);
    }
    // An index outside the collection, including the -1 of a failed generate(), gives null instead
    // of reading past the end, so callers check the pointer before use.
    Tev::Assets::Asset* resultAt(int index) const
    {
        return index >= 0 && index < results->assetCount()
                   ? service->getAsset(results->collectionAssetAssets.values()[index])
                   : nullptr;
    }
    // The filter stage's values of a stack made from the colours.
    static QHash<unsigned int, QVariant> filterValues(const TreeAsset& stack)
    {
        // The first preset of the first filter node is returned. A stack with no filter node, or
        // with one that has no preset, falls through to the failure below.
        for (const Tev::MetaCompositing::TreeNode* node : stack.tree()->nodes.values())
            if (node->type.value() == QLatin1String("filter"))
                for (const Tev::RenderableBase::RenderablePreset* preset : node->presets.values())
                    return preset->tweaks.values();
        ADD_FAILURE() << "no filter stage";
        return {};
    }
    unsigned int colorVariationUid(const char* identifier) const
    {
        Tev::Sorbex::SorbexFilterAsset* filter =
            filterGraph(QStringLiteral("Color Variation"), QStringLiteral("material"));
        // The test goes on after this failure, so the next line must not dereference a missing
        // filter and gives 0 instead.
        EXPECT_NE(filter, nullptr);
        return filter ? uidOf(*filter, identifier) : 0;
    }
    // The base colour the stack renders at 64 pixels; empty when it renders none.
    FilterTest::Picture baseColour(TreeAsset& asset)
    {
        Tev::RenderableBase::RenderParameters parameters;
        parameters.log2Res = 6;
        parameters.userWorkflow = workflowOf(*asset.tree());
        const QFuture<Tev::RenderableBase::Results> future =
            asset.render(parameters, std::make_shared<Tev::Async::AsyncController>());
        FilterTest::Picture picture;
        // The result may only be read from a future that finished without being cancelled.
        // Otherwise the picture stays empty, which the callers test before they use it.
        if (!waitFor(future, 600000) || future.isCanceled())
            return picture;
        const Tev::RenderableBase::Results answer = future.result();
        for (const Tev::RenderableBase::OutputDesc* output : asset.getIODesc()->outputs) {
            // Only the first usage of an output counts here; an output that lists baseColor
            // further down is passed over.
            if (!output || output->usages.empty() || output->usages[0].resolvedName() != QLatin1String("baseColor"))
                continue;
            const auto found = answer.find(output->uid.value());
            const Tev::Surfaces::Surface* pixels = found != answer.end() ? cpuPixels(found->second) : nullptr;
            if (!pixels)
                break;
            Tev::Surfaces::Surface rgba;
            // Converting to four floats per pixel lets the tests compare values without regard to
            // the format the engine rendered in.
            pixels->convertTo(rgba, Tev::Surfaces::PF_RGBA32F, 0);
            picture.width = int(rgba.width());
            picture.height = int(rgba.height());
            // Four floats per pixel, without gaps: 64 by 64 pixels take 16384 floats.
            picture.rgba.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
            // Copied one row at a time, so nothing depends on how the surface spaces its rows in
            // memory; at 64 pixels each copy is 64 * 4 * 4 = 1024 bytes.
            for (int y = 0; y < picture.height; ++y)
                std::memcpy(&picture.rgba[std::size_t(y) * std::size_t(picture.width) * 4], rgba.row(uint32_t(y)),
                            std::size_t(picture.width) * 4 * sizeof(float));
        }
        return picture;
    }
    // The value expected in a four-component colour parameter: channels from 0 to 1 with alpha
    // fixed at 1, whatever alpha the colour has. QColor(200, 10, 20) becomes about (0.784, 0.039,
    // 0.078, 1).
    static QVector4D fractions(const QColor& colour)
    {
        return QVector4D(float(colour.redF()), float(colour.greenF()), float(colour.blueF()), 1.0f);
    }

    Tev::Sorbex::SorbexMaterialAsset* painted = nullptr;
    Tev::Sorbex::SorbexMaterialAsset* brick = nullptr;
    CollectionAsset* results = nullptr;
};

TEST_F(ColorVariations, TheVisibleColourParametersOfAMaterialTakeTheColoursOfOnePreset)
{
    EXPECT_EQ(results->ownReference()->id(), QByteArray("collection://devazirworkspace/Devazir results"));
    ASSERT_EQ(generate(painted, kThree), 0);
    ASSERT_EQ(results->assetCount(), 1);
    auto* preset = qobject_cast<RenderablePresetAsset*>(resultAt(0));
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->name.value(), QStringLiteral("Painted - color_extraction"));
    EXPECT_EQ(preset->origin.value(), RenderablePresetAsset::Crucivel);
    EXPECT_EQ(service->getAsset(preset->parentAsset.value()), painted);
    ASSERT_TRUE(preset->ownReference()->isPersistent());
    // The hidden parameter is passed over; the third colour has no parameter.
    const QHash<unsigned int, QVariant> values = preset->preset.value()->tweaks.values();
    EXPECT_EQ(values.size(), 2);
    // "tint" has no alpha, so its value must be a QVector3D; a QVector4D holding the same colour
    // would be a different QVariant.
    EXPECT_EQ(values.value(uidOf(*painted, "tint")),
              QVariant::fromValue(QVector3D(200 / 255.0f, 10 / 255.0f, 20 / 255.0f)));
    // "accent" takes the second colour although the hidden parameter comes before it in the
    // material: a parameter that is passed over uses up no colour. It has an alpha channel, which
    // is filled with 1.
    EXPECT_EQ(values.value(uidOf(*painted, "accent")),
              QVariant::fromValue(QVector4D(10 / 255.0f, 180 / 255.0f, 40 / 255.0f, 1.0f)));
    EXPECT_FALSE(values.contains(uidOf(*painted, "secret_tint")));

    // The same colours again: the same preset, where it stands, not moved.
    const QByteArray id = preset->ownReference()->id();
    // A preset of another colour goes to the front and pushes the first one to index 1. That is
    // what lets the next call tell "found where it stands" (1) from "made anew or moved to the
    // front" (0), and the unchanged count rules out a duplicate.
    ASSERT_EQ(generate(painted, {kFour[0]}), 0);
    ASSERT_EQ(results->assetCount(), 2);
    EXPECT_EQ(generate(painted, kThree), 1);
    EXPECT_EQ(results->assetCount(), 2);
    EXPECT_EQ(resultAt(1)->ownReference()->id(), id);

    // Cleared, the preset comes back to the front; the assets themselves stay.
    results->clearAssets();
    EXPECT_EQ(results->assetCount(), 0);
    // Clearing empties the collection only. The asset can still be found by its id, and the next
    // call puts that same asset back instead of making a second one.
    ASSERT_NE(service->getAssetById(id), nullptr);
    EXPECT_EQ(generate(painted, kThree), 0);
    EXPECT_EQ(resultAt(0)->ownReference()->id(), id);
}

TEST_F(ColorVariations, AMaterialWithoutColourParametersGetsAStackUnderTheColourFilter)
{
    // Must exist before generate() runs, since it is there to record what that call logs.
    Tev::Test::LogCapture log(Tev::Devazir::devazirLogger());
    ASSERT_EQ(generate(brick, kThree), 0);
    // The preset is tried first and the stack only after it finds no parameter to set, hence this
    // message on a call that succeeds. The whole list is compared, so any further message fails
    // the test.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"addColoredPreset(): The current sorbex doesn't have visible "
                                                       "Color widgets. Nothing will be done."});
    // Expected on the way to the stack: no warning.
    EXPECT_EQ(log.lines().front().severity, Tev::Logger::Info);
    auto* stack = qobject_cast<TreeAsset*>(resultAt(0));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->name.value(), QStringLiteral("Brick - color_extraction"));
    // The stack's file is named after the asset, and it must already be on disk when generate()
    // returns.
    const QFileInfo file(stack->assetExternalFileURL.value().toLocalFile());
    EXPECT_EQ(file.fileName(), QStringLiteral("Brick - color_extraction.json"));
    EXPECT_EQ(file.absolutePath(), QDir(Tev::MetaCompositing::TreeControl::createdMaterialsFolder()).absolutePath());
    EXPECT_EQ(file.dir().dirName(), QStringLiteral("createdMaterials"));
    EXPECT_TRUE(file.exists());

    // The material at the bottom, the filter above it with the colours.
    ASSERT_EQ(stack->tree()->nodes.size(), 2);
    // The root is the topmost layer, here the filter, with the brick's node beneath it.
    const Tev::MetaCompositing::TreeNode* root =
        Tev::MetaCompositing::TreeControl::getRootNode(static_cast<const Tev::MetaCompositing::Tree&>(*stack->tree()));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type.value(), QStringLiteral("filter"));
    const QHash<unsigned int, QVariant> values = filterValues(*stack);
    EXPECT_EQ(values.value(colorVariationUid("color_count")), QVariant(3));
    // The filter numbers its colours from 1 while the list starts at 0, so color_1 is compared
    // with kThree[0] and color_3 with kThree[2].
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(values.value(colorVariationUid(QStringLiteral("color_%1").arg(n).toLatin1().constData())),
                  QVariant::fromValue(fractions(kThree[std::size_t(n - 1)])))
            << n;
    // Parameters beyond the number of colours are left out of the preset rather than written with
    // some default.
    EXPECT_FALSE(values.contains(colorVariationUid("color_4")));
}

TEST_F(ColorVariations, TheStackRendersTheMaterialThroughTheColourGradient)
{
    ASSERT_EQ(generate(brick, kThree), 0);
    auto* stack = qobject_cast<TreeAsset*>(resultAt(0));
    ASSERT_NE(stack, nullptr);
    // The brick is wrapped in a stack of one layer, so both pictures come out of the same kind of
    // render and differ only by the filter.
    Tev::MetaCompositing::Tree alone;
    Tev::MetaCompositing::TreeNodeControl::setMaterial(*Tev::MetaCompositing::TreeControl::newRootNode(alone),
                                                       ref(brick));
    TreeAsset material;
    material.initTreeAsset(QStringLiteral("Brick alone"), alone);

    const FilterTest::Picture source = baseColour(material);
    const FilterTest::Picture varied = baseColour(*stack);
    // Both checks must pass before the loop, which divides by the size of one picture and reads
    // pixels from the other.
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(varied.empty());
    // The filter's gradient: the colours evenly spaced over luminance 0 to 1.
    const int n = int(kThree.size());
    float worst = 0.0f;
    // The filter renders at its own size: each of its pixels is compared
    // with the material's pixel at the same place.
    for (int y = 0; y < varied.height; ++y)
        for (int x = 0; x < varied.width; ++x) {
            // Integer scaling finds the matching pixel when the sizes differ: with a filter
            // picture 64 wide and a material 128 wide, x = 10 reads the material at 20.
            const auto c = source.at(x * source.width / varied.width, y * source.height / varied.height);
            using FilterTest::Reference::kLuma;
            const double L = FilterTest::Reference::clamp01(kLuma[0] * c[0] + kLuma[1] * c[1] + kLuma[2] * c[2]);
            // Position along the gradient, from 0 to n - 1. With three colours a luminance of 0.25
            // gives p = 0.5, so i = 0 and f = 0.5: halfway between the first two colours, (105,
            // 95, 30) / 255.
            const double p = L * (n - 1);
            // Held at n - 2 because i + 1 is read as well. Full luminance gives p = 2, which would
            // otherwise pick colour 2 and then read past the end; held at 1, f becomes 1 and the
            // result is exactly the last colour.
            const int i = std::min(int(std::floor(p)), n - 2);
            const double f = FilterTest::Reference::clamp01(p - i);
            const QVector4D a = fractions(kThree[std::size_t(i)]);
            const QVector4D b = fractions(kThree[std::size_t(i + 1)]);
            const auto got = varied.at(x, y);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(got[std::size_t(k)] - float(a[k] * (1 - f) + b[k] * f)));
            // Alpha does not go through the gradient: it must come out as the material had it.
            worst = std::max(worst, std::abs(got[3] - c[3]));
        }
    // A tolerance of one and a half steps of an 8-bit channel, about 0.0059, on the worst channel
    // of the whole picture.
    EXPECT_LE(worst, 1.5f / 255);
    // Not the material's own colour: the filter did change it.
    EXPECT_GT(std::abs(varied.at(0, 0)[0] - source.at(0, 0)[0]) + std::abs(varied.at(0, 0)[2] - source.at(0, 0)[2]),
              0.05f);
}

// What the labs show of a stack being made: a temporary copy of a stack file
// and the temporary preset over it. A stack on disk cannot name either; the
// variation takes a copy of their layers, is saved, and renders as the
// variation of the saved material does.
TEST_F(ColorVariations, AnUnsavedStackIsVariedThroughACopyOfItsLayers)
{
    // Deleted with its contents when the test ends, so it has to outlive every use of the stack
    // file written into it.
    QTemporaryDir folder;
    Tev::MetaCompositing::Tree layers;
    Tev::MetaCompositing::TreeNodeControl::setMaterial(*Tev::MetaCompositing::TreeControl::newRootNode(layers),
                                                       ref(brick));
    const QUrl file = QUrl::fromLocalFile(folder.filePath(QStringLiteral("unsaved.json")));
    Tev::MetaCompositing::TreeControl::writeTree(layers, file);
    Tev::Assets::Asset* saved = service->createAsset(file, TreeAsset::typeName());
    // The copy, not the saved stack, is the source under test. The checks below confirm that it is
    // loaded and not persistent; without them the test could pass on an ordinary saved stack.
    auto* unsaved = qobject_cast<TreeAsset*>(service->createTemporaryCopy(saved));
    ASSERT_NE(unsaved, nullptr);
    // Held until the end of the test, because the last check reads the source's tree again after
    // both variations are made.
    const Tev::Assets::LoadLocker loaded = unsaved->lockLoaded();
    ASSERT_NE(unsaved->tree(), nullptr);
    ASSERT_FALSE(unsaved->ownReference()->isPersistent());
    // This local object only serves as the model for the temporary copy made from it, and that
    // copy is what gets varied.
    RenderablePresetAsset wrapper;
    Tev::SimpleAssets::createRenderablePresetAsset(wrapper, *unsaved, {}, QString(), RenderablePresetAsset::Crucivel);
    Tev::Assets::Asset* unsavedPreset = service->createTemporaryCopy(&wrapper);
    ASSERT_NE(unsavedPreset, nullptr);
    ASSERT_FALSE(unsavedPreset->ownReference()->isPersistent());

    // The reference picture is rendered before the loop, since each pass puts its own stack at
    // index 0.
    ASSERT_EQ(generate(brick, kThree), 0);
    const FilterTest::Picture expected = baseColour(*qobject_cast<TreeAsset*>(resultAt(0)));
    ASSERT_FALSE(expected.empty());

    for (Tev::Assets::Asset* source : {static_cast<Tev::Assets::Asset*>(unsaved), unsavedPreset}) {
        SCOPED_TRACE(source == unsaved ? "the stack" : "the preset over it");
        Tev::Test::LogCapture log(Tev::MetaCompositing::metaCompositingLogger());
        // Filled beforehand, so the check further down proves that a successful call empties the
        // text rather than leaving it untouched.
        QString failure = QStringLiteral("not cleared");
        ASSERT_EQ(Tev::Devazir::generateAssetVariations(source->ownReference(), kThree, false, results, kSingle,
                                                        kMultiple, kComposition, &failure),
                  0)
            << failure.toStdString();
        EXPECT_EQ(failure, QString());
        EXPECT_EQ(log.messages(), std::vector<std::string>{});
        auto* stack = qobject_cast<TreeAsset*>(resultAt(0));
        ASSERT_NE(stack, nullptr);
        EXPECT_TRUE(stack->ownReference()->isPersistent());
        EXPECT_TRUE(QFileInfo(stack->assetExternalFileURL.value().toLocalFile()).isFile());
        // The brick's layer under the filter, each naming a saved asset.
        ASSERT_EQ(stack->tree()->nodes.size(), 2);
        // Each layer's preset has to point at a persistent asset. This goes through all nodes, so
        // a reference to the temporary stack or preset left in either layer would show.
        for (const Tev::MetaCompositing::TreeNode* node : stack->tree()->nodes.values())
            for (const Tev::RenderableBase::RenderablePreset* preset : node->presets.values())
                EXPECT_TRUE(preset->assetRef.value() && preset->assetRef.value()->isPersistent())
                    << node->type.value().toStdString();
        EXPECT_EQ(filterValues(*stack).value(colorVariationUid("color_count")), QVariant(3));

        const FilterTest::Picture varied = baseColour(*stack);
        // Equal sizes are asserted first because the loop walks both pixel arrays with one index.
        ASSERT_EQ(varied.width, expected.width);
        ASSERT_EQ(varied.height, expected.height);
        float worst = 0.0f;
        for (std::size_t k = 0; k < varied.rgba.size(); ++k)
            worst = std::max(worst, std::abs(varied.rgba[k] - expected.rgba[k]));
        // Tighter than the tolerance against the computed gradient, as both pictures here are
        // rendered by the engine from the same layers and colours.
        EXPECT_LE(worst, 1.0f / 255);
    }
    // The source keeps its own layers.
    EXPECT_EQ(unsaved->tree()->nodes.size(), 1);
}

// A temporary preset over a saved material names the material; a temporary
// asset that is neither makes nothing, and the caller is told why.
TEST_F(ColorVariations, AnUnsavedMaterialIsVariedThroughWhatItStandsFor)
{
    RenderablePresetAsset wrapper;
    Tev::SimpleAssets::createRenderablePresetAsset(wrapper, *brick, {}, QStringLiteral("Tweaked brick"),
                                                   RenderablePresetAsset::Crucivel);
    Tev::Assets::Asset* tweaked = service->createTemporaryCopy(&wrapper);
    ASSERT_NE(tweaked, nullptr);
    QString failure;
    ASSERT_EQ(Tev::Devazir::generateAssetVariations(tweaked->ownReference(), kThree, false, results, kSingle, kMultiple,
                                                    kComposition, &failure),
              0)
        << failure.toStdString();
    auto* stack = qobject_cast<TreeAsset*>(resultAt(0));
    ASSERT_NE(stack, nullptr);
    const Tev::MetaCompositing::TreeNode* root =
        Tev::MetaCompositing::TreeControl::getRootNode(static_cast<const Tev::MetaCompositing::Tree&>(*stack->tree()));
    ASSERT_NE(root, nullptr);
    // Looks through all layers because the brick's node is not the root. The asset found must be
    // the brick itself, not the temporary preset that led to it.
    bool namesTheBrick = false;
    for (const Tev::MetaCompositing::TreeNode* node : stack->tree()->nodes.values())
        for (const Tev::RenderableBase::RenderablePreset* preset : node->presets.values())
            namesTheBrick = namesTheBrick || service->getAsset(preset->assetRef.value()) == brick;
    EXPECT_TRUE(namesTheBrick);

    // A temporary copy of the material itself has neither layers to copy nor a saved asset it
    // stands for, so the call must refuse it.
    Tev::Assets::Asset* copy = service->createTemporaryCopy(brick);
    ASSERT_NE(copy, nullptr);
    ASSERT_FALSE(copy->ownReference()->isPersistent());
    const int before = results->assetCount();
    EXPECT_EQ(Tev::Devazir::generateAssetVariations(copy->ownReference(), kThree, false, results, kSingle, kMultiple,
                                                    kComposition, &failure),
              -1);
    // The text names the copy, and the null source below gets a different one. The same string is
    // passed to both calls, so each has to overwrite what the one before left.
    EXPECT_EQ(failure, QStringLiteral("\"%1\" is not saved: save it to vary its colours.").arg(copy->name.value()));
    EXPECT_EQ(results->assetCount(), before);

    EXPECT_EQ(Tev::Devazir::generateAssetVariations(nullptr, kThree, false, results, kSingle, kMultiple, kComposition,
                                                    &failure),
              -1);
    EXPECT_EQ(failure, QStringLiteral("Only materials, stacks and collections of them can be varied."));
}

TEST_F(ColorVariations, OneVariationPerColourIsNamedByItsNumber)
{
    for (const bool stacks : {false, true}) {
        SCOPED_TRACE(stacks ? "stacks" : "presets");
        // Starts the second round from an empty collection; otherwise the four presets of the
        // first round would spoil the count.
        results->clearAssets();
        Tev::Sorbex::SorbexMaterialAsset* material = stacks ? brick : painted;
        // Four variations are made, yet the answer is 0: the last one made is at the front when
        // the call returns.
        ASSERT_EQ(generate(material, kFour, true), 0);
        ASSERT_EQ(results->assetCount(), 4);
        // Each new variation goes to the front: the last colour is first.
        for (int i = 0; i < 4; ++i) {
            // Colour 0 was made first and has been pushed to index 3, while colour 3 stands at 0.
            // The number in the name follows the order of the colours, not the place in the
            // collection.
            Tev::Assets::Asset* variation = resultAt(3 - i);
            ASSERT_NE(variation, nullptr);
            EXPECT_EQ(variation->name.value(),
                      QStringLiteral("%1 - color_extraction_%2").arg(material->name.value(), QString::number(i)));
            // Each stack carries a single colour, so every one of the four is found in color_1.
            if (stacks)
                EXPECT_EQ(filterValues(*qobject_cast<TreeAsset*>(variation)).value(colorVariationUid("color_1")),
                          QVariant::fromValue(fractions(kFour[std::size_t(i)])));
            else
                EXPECT_NE(qobject_cast<RenderablePresetAsset*>(variation), nullptr);
        }
    }
    // With one variation per colour, an empty list leaves nothing to make and gives -1. Without
    // that flag an empty list still makes a stack.
    EXPECT_EQ(generate(painted, {}, true), -1);
}

TEST_F(ColorVariations, NoColourStillMakesAStackOfNoColours)
{
    // Both materials end up with a stack: "Painted" has colour parameters, but with no colour to
    // put in them no preset is made.
    for (Tev::Sorbex::SorbexMaterialAsset* material : {painted, brick}) {
        SCOPED_TRACE(material->name.value().toStdString());
        Tev::Test::LogCapture log(Tev::Devazir::devazirLogger());
        ASSERT_EQ(generate(material, {}), 0);
        // Asserted, since the next lines read the first entry.
        ASSERT_EQ(log.lines().size(), 1u);
        // The stack under the colour filter follows: no warning.
        EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Info);
        EXPECT_EQ(log.lines()[0].tag, "Devazir");
        auto* stack = qobject_cast<TreeAsset*>(resultAt(0));
        ASSERT_NE(stack, nullptr);
        // The zero is written into the preset explicitly; a missing key would give an invalid
        // QVariant and fail the comparison.
        EXPECT_EQ(filterValues(*stack).value(colorVariationUid("color_count")), QVariant(0));
    }
}

TEST_F(ColorVariations, ColoursBeyondTheFilterParametersAreWarnedOfOneByOne)
{
    // Ten distinct hues, 36 degrees apart from 0 to 324, which is two more than the filter has
    // colour parameters.
    Colors ten;
    for (int k = 0; k < 10; ++k)
        ten.push_back(QColor::fromHsv(k * 36, 200, 200));
    Tev::Test::LogCapture log(Tev::Devazir::devazirLogger());
    ASSERT_EQ(generate(brick, ten), 0);
    std::vector<std::string> messages = log.messages();
    // One message for the preset that could not be made, then one for each colour without a
    // parameter: 1 + (10 - 8) = 3.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], "createColorVariationNode(): too many colors!");
    EXPECT_EQ(messages[2], "createColorVariationNode(): too many colors!");
    const QHash<unsigned int, QVariant> values = filterValues(*qobject_cast<TreeAsset*>(resultAt(0)));
    // The count holds all the colours handed in, not just the eight that found a parameter.
    EXPECT_EQ(values.value(colorVariationUid("color_count")), QVariant(10));
    EXPECT_EQ(values.value(colorVariationUid("color_8")), QVariant::fromValue(fractions(ten[7])));
}

TEST_F(ColorVariations, NamesAreComposedInOnePass)
{
    {
        // Lifts the asset's read-only option for this block only, so that the name can be changed.
        Tev::Data::ScopedOptionInhibitor writable(brick, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        // A name that contains placeholders itself. Put in by two chained arg() calls, it would
        // give "%2 and %1 - %2" and then "%2 and color_extraction - %2"; replacing both at once
        // leaves the name as it is.
        brick->name = QStringLiteral("%2 and %1");
    }
    ASSERT_EQ(generate(brick, kThree), 0);
    EXPECT_EQ(resultAt(0)->name.value(), QStringLiteral("%2 and %1 - color_extraction"));
}

TEST_F(ColorVariations, ACollectionGivesTheVariationsOfItsMaterials)
{
    CollectionAsset* empty = service->getCollectionAsset("collection://colorvariations/empty");
    // An empty collection is no failure: the answer is 0 even though nothing was made, so a 0
    // alone does not prove that index 0 exists.
    EXPECT_EQ(generate(empty, kThree), 0);
    EXPECT_EQ(results->assetCount(), 0);

    CollectionAsset* sources = service->getCollectionAsset("collection://colorvariations/sources");
    // Puts an older preset in the results first, so that the collection's own variations have to
    // go in front of it.
    ASSERT_EQ(generate(painted, {kFour[1]}), 0);
    Tev::Assets::CollectionControl::addAsset(sources, painted->ownReference());
    // The photograph sits between the materials to show that a member that cannot be varied is
    // passed over without stopping the rest.
    Tev::Assets::CollectionControl::addAsset(sources, const_cast<AssetReference*>(photo));
    Tev::Assets::CollectionControl::addAsset(sources, brick->ownReference());
    // The last material's index, whatever the one before it gave.
    EXPECT_EQ(generate(sources, kThree), 0);
    // The older preset, the new preset of "Painted" and the stack of "Brick"; the photograph added
    // nothing. The stack was made last and is therefore first.
    ASSERT_EQ(results->assetCount(), 3);
    EXPECT_NE(qobject_cast<TreeAsset*>(resultAt(0)), nullptr);
    EXPECT_NE(qobject_cast<RenderablePresetAsset*>(resultAt(1)), nullptr);

    // A preset that is made already and last in the collection gives its place.
    CollectionAsset* presetLast = service->getCollectionAsset("collection://colorvariations/preset last");
    Tev::Assets::CollectionControl::addAsset(presetLast, brick->ownReference());
    Tev::Assets::CollectionControl::addAsset(presetLast, painted->ownReference());
    // The brick's new stack goes to the front and moves the three earlier results back by one, so
    // the preset made at the start of this test, last of them, is found at index 3.
    EXPECT_EQ(generate(presetLast, {kFour[1]}), 3);
}

TEST_F(ColorVariations, SourcesThatAreNoMaterialsAreRefused)
{
    Tev::Sorbex::SorbexFilterAsset* filter = filterGraph(QStringLiteral("Color Variation"), QStringLiteral("material"));
    ASSERT_NE(filter, nullptr);
    // A reference that is not null but names no asset, which is a different case from the null one
    // below.
    const AssetReference unresolved(QByteArray("no such asset"), QString(), AssetReference::Scope::Persistent);
    // A typed null, because a bare nullptr in the braces would keep the loop's list from having a
    // single element type.
    const AssetReference* none = nullptr;
    for (const AssetReference* source : {photo, ref(filter), &unresolved, none}) {
        // Made anew for each source, so the single expected message belongs to that source alone.
        Tev::Test::LogCapture log(Tev::Devazir::devazirLogger());
        const int index =
            Tev::Devazir::generateAssetVariations(source, kThree, false, results, kSingle, kMultiple, kComposition);
        EXPECT_EQ(index, -1);
        EXPECT_EQ(log.messages(), std::vector<std::string>{"Only Sorbex graph materials, Crucivel stacks and asset "
                                                           "collections are supported for now."});
    }
    EXPECT_EQ(results->assetCount(), 0);
}

// The stack needs the filter and its colour count; a registry without them
// makes nothing.
class ColorVariationsWithoutFilter : public MaterialAssetsFixture {
protected:
    // Imports the materials and nothing else; the test itself registers a filter archive halfway
    // through.
    void SetUp() override { importMaterials(*service, painted, brick); }

    Tev::Sorbex::SorbexMaterialAsset* painted = nullptr;
    Tev::Sorbex::SorbexMaterialAsset* brick = nullptr;
};

TEST_F(ColorVariationsWithoutFilter, NoStackIsMadeAndTheErrorIsLogged)
{
    CollectionAsset* results = Tev::Devazir::getDevazirResultsCollection();
    ASSERT_NE(results, nullptr);
    // Runs the same request against whatever the registry holds at that moment and returns the
    // last line logged. It uses EXPECT_ because a lambda that returns a value cannot contain
    // ASSERT_, and for the same reason guards against an empty log before taking the last line.
    const auto attempt = [&] {
        Tev::Test::LogCapture log(Tev::Devazir::devazirLogger());
        const int index = Tev::Devazir::generateAssetVariations(brick->ownReference(), kThree, false, results, kSingle,
                                                                kMultiple, kComposition);
        EXPECT_EQ(index, -1);
        EXPECT_EQ(results->assetCount(), 0);
        // The message about the missing colour parameters comes first, then the error that ends
        // the attempt.
        EXPECT_EQ(log.lines().size(), 2u);
        return log.lines().empty() ? Tev::Test::LogCapture::Line{} : log.lines().back();
    };
    const Tev::Test::LogCapture::Line missing = attempt();
    EXPECT_EQ(missing.severity, Tev::Logger::Error);
    EXPECT_NE(missing.message.find("Color Variation"), std::string::npos) << missing.message;

    // Registered only after the first attempt, which needs the filter to be absent.
    Tev::Sorbex::registerFilterArchivesInFolder(QUrl::fromLocalFile(QStringLiteral(TEV_COUNTLESS_FILTER_DIR)));
    // Shows that the filter can now be found by name, so the second attempt fails for another
    // reason: its missing color_count.
    ASSERT_FALSE(Tev::Sorbex::FilterManager::instance().filters(QStringLiteral("Color Variation")).isEmpty());
    const Tev::Test::LogCapture::Line countless = attempt();
    EXPECT_EQ(countless.severity, Tev::Logger::Error);
    EXPECT_NE(countless.message.find("color_count"), std::string::npos) << countless.message;
    // The preset road does not need the filter.
    EXPECT_EQ(Tev::Devazir::generateAssetVariations(painted->ownReference(), kThree, false, results, kSingle, kMultiple,
                                                    kComposition),
              0);
}

} // namespace
