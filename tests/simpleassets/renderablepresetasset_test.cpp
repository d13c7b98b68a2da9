// Preset assets over an image asset of a real photograph: chains flattened
// onto the first asset, names, the refused unknown origin, renders of the
// source with the preset's values under the caller's, ids, information
// lines, dependencies, pointing a preset at an asset, and the document form.
#include "SimpleAssetsTestKit.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"
#include "simpleassets/VersionedImage.h"

#include "core/Exception.h"
#include "core/async/AsyncEventDispatcher.h"
#include "core/async/AsyncOperation.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QtConcurrent>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

using Tev::Assets::AssetReference;
using Tev::RenderableBase::RenderablePreset;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;
using Tev::SimpleAssets::ImageAsset;
using Tev::SimpleAssets::RenderablePresetAsset;

namespace {

using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
// Key under which the tests store an arbitrary value. It has to differ from
// ImageAsset::ImageParameterUid, or the two tweaks of the first test would fall onto one key and
// the expected size of 2 would not hold.
constexpr uint32_t kStrength = 7;

// Looks the usage up among those the asset itself offers, so the value matches one of its outputs.
// A name that is not found gives an invalid QVariant and no failure here; it shows later, as a
// wrong output or name in the test.
QVariant usageNamed(const ImageAsset& asset, const char* name)
{
    for (const Usage& usage : asset.usages())
        if (usage.resolvedName() == QLatin1String(name))
            return QVariant::fromValue(usage);
    return QVariant();
}

// The members are destroyed in reverse order, so the dispatcher goes before the library. The
// dispatcher is also installed globally by pointer, which is why TearDown has to take it out while
// the member still exists.
class PresetAssets : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tev::Async::setDispatcher(&dispatcher);
        image = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
        ASSERT_NE(image, nullptr);
    }
    void TearDown() override
    {
        // A created asset that never joined the database is the test's own.
        for (RenderablePresetAsset* preset : loose)
            library.service().deleteAsset(preset);
        // No event loop runs between tests, so objects waiting on deleteLater() would stay alive.
        // They are flushed by hand here, after the loose presets were deleted and while the
        // dispatcher is still installed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Tev::Async::setDispatcher(nullptr);
    }

    // Gives an empty asset that is not in the database and notes it in loose, so that TearDown
    // deletes it even when the test stops early on a failed assertion.
    RenderablePresetAsset* newPreset()
    {
        auto* preset = qobject_cast<RenderablePresetAsset*>(
            library.service().createAsset(QByteArray(), RenderablePresetAsset::typeName()));
        loose.push_back(preset);
        return preset;
    }
    // A preset inserted into the database.
    RenderablePresetAsset* makePreset(Tev::Assets::Asset& source, const RenderablePreset::Values& tweaks,
                                      const QString& name)
    {
        RenderablePresetAsset* preset = newPreset();
        // Filled before it is inserted, so the database receives the asset with its source, values
        // and name already set.
        createRenderablePresetAsset(*preset, source, tweaks, name, RenderablePresetAsset::Crucivel);
        library.service().insertAsset(preset);
        // From here on the preset belongs to the database. Left in loose, it would be deleted by
        // TearDown although the library still holds it. The search succeeds because newPreset()
        // has just added the pointer.
        loose.erase(std::find(loose.begin(), loose.end(), preset));
        return preset;
    }
    static Results wait(QFuture<Results> future)
    {
        // The render may need events delivered to this thread, so the loop processes them where a
        // blocking wait could stall. The 5 ms are a ceiling for one round, which bounds the event
        // processing at about 2000 x 5 ms = 10 s.
        for (int i = 0; i < 2000 && !future.isFinished(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(future.isFinished());
        // A cancelled future can be finished without holding a result, and result() must not be
        // called on it then. Empty Results let the caller's size check fail in an orderly way.
        return future.resultCount() ? future.result() : Results();
    }

    SimpleAssetsTest::ImageLibrary library;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    // Owned by the library. A test that deletes the asset sets this back to null.
    ImageAsset* image = nullptr;
    // Presets created but not inserted; makePreset() takes its own out again.
    std::vector<RenderablePresetAsset*> loose;
};

} // namespace

TEST_F(PresetAssets, PresetsOfPresetsReferToTheFirstAssetWithMergedValues)
{
    RenderablePresetAsset* soft =
        makePreset(*image, {{ImageAsset::ImageParameterUid, usageNamed(*image, "normal")}, {kStrength, 1}},
                   QStringLiteral("Soft"));
    EXPECT_EQ(soft->name.value(), image->name.value() + QStringLiteral(" - Soft"));
    EXPECT_EQ(soft->presetName.value(), QStringLiteral("Soft"));
    EXPECT_EQ(soft->origin.value(), RenderablePresetAsset::Crucivel);
    EXPECT_TRUE(AssetReference::equals(soft->preset.value()->assetRef.value(), image->ownReference()));

    // The source here is itself a preset. Its values {usage normal, strength 1} are taken first
    // and {strength 2} is laid over them, giving {usage normal, strength 2}: the newer value wins,
    // and what it does not mention is inherited.
    RenderablePresetAsset* chained = makePreset(*soft, {{kStrength, 2}}, QString());
    const RenderablePreset& preset = *chained->preset.value();
    EXPECT_TRUE(AssetReference::equals(preset.assetRef.value(), image->ownReference()));
    EXPECT_TRUE(AssetReference::equals(chained->parentAsset.value(), image->ownReference()));
    // An empty preset name keeps the source's name exactly.
    EXPECT_EQ(chained->name.value(), image->name.value());
    EXPECT_EQ(preset.tweaks.size(), 2);
    EXPECT_EQ(preset.tweaks.value(kStrength), QVariant(2));
    EXPECT_EQ(preset.tweaks.value(ImageAsset::ImageParameterUid).value<Usage>().resolvedName(), QStringLiteral("normal"));
    EXPECT_EQ(chained->parameterValues().size(), 2);
    EXPECT_EQ(chained->getIODesc(), image->getIODesc());
    // A reference to a preset leads to the asset behind it, and a null reference gives null back.
    EXPECT_EQ(Tev::SimpleAssets::presetSourceReference(chained->ownReference())->id(), image->ownReference()->id());
    EXPECT_EQ(Tev::SimpleAssets::presetSourceReference(nullptr), nullptr);
}

TEST_F(PresetAssets, OnlyKnownOriginsAreAccepted)
{
    for (RenderablePresetAsset::Origin origin :
         {RenderablePresetAsset::VGRAR, RenderablePresetAsset::VGRPRS, RenderablePresetAsset::Crucivel}) {
        RenderablePresetAsset* preset = newPreset();
        createRenderablePresetAsset(*preset, *image, {}, QStringLiteral("P"), origin);
        EXPECT_EQ(preset->origin.value(), origin);
    }
    // The origin has to be checked before the first field is written: after the throw the
    // reference, the values and the name must all be as they were in the new asset.
    RenderablePresetAsset* refused = newPreset();
    EXPECT_THROW(createRenderablePresetAsset(*refused, *image, {{kStrength, 1}}, QStringLiteral("P"),
                                             RenderablePresetAsset::Unknown),
                 ParameterError);
    EXPECT_EQ(refused->preset.value()->assetRef.value(), nullptr);
    EXPECT_TRUE(refused->preset.value()->tweaks.isEmpty());
    EXPECT_TRUE(refused->name.value().isEmpty());
}

TEST_F(PresetAssets, RenderingRendersTheSourceWithTheCallersValuesWinning)
{
    RenderablePresetAsset* preset =
        makePreset(*image, {{ImageAsset::ImageParameterUid, usageNamed(*image, "normal")}}, QStringLiteral("N"));
    auto controller = std::make_shared<Tev::Async::AsyncController>();
    Tev::RenderableBase::RenderParameters parameters;
    // The CPU engine gives a surface whose pixels can be reached without a GL context, which this
    // fixture does not create.
    parameters.engineType = Tev::RenderableBase::ENGINE_CPU_BLEND;

    Results results = wait(preset->render(parameters, controller));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->first, ImageAsset::outputUid(QStringLiteral("normal")));
    ASSERT_TRUE(results.begin()->second && results.begin()->second->isCPU());
    EXPECT_EQ(results.begin()->second->getCPUSurface().width(), 97u);

    // Same uid as the preset's own tweak, so the caller's value replaces it: the single result
    // moves from the normal output to the baseColor output, and no second one is added.
    parameters.tweaks.insert(ImageAsset::ImageParameterUid, usageNamed(*image, "baseColor"));
    results = wait(preset->render(parameters, controller));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->first, ImageAsset::outputUid(QStringLiteral("baseColor")));
}

TEST_F(PresetAssets, APresetWhoseSourceIsGoneRendersCancelledAndDescribesNoSource)
{
    // Never given a source, unlike the second preset below, whose reference is set but no longer
    // leads to an asset. Both must end in a cancelled render.
    RenderablePresetAsset* orphan = newPreset();
    EXPECT_EQ(orphan->debugInfo(), QStringList{QStringLiteral("asset=[<null asset ref>]")});
    EXPECT_EQ(orphan->getIODesc(), nullptr);
    const QFuture<Results> none = orphan->render({}, std::make_shared<Tev::Async::AsyncController>());
    EXPECT_TRUE(none.isFinished());
    EXPECT_TRUE(none.isCanceled());

    RenderablePresetAsset* preset = makePreset(*image, {}, QStringLiteral("Gone"));
    EXPECT_EQ(preset->debugInfo(),
              QStringList{QStringLiteral("asset=[%1]").arg(image->ownReference()->toString())});
    library.service().deleteAsset(image);
    // The pointer dangles after the deletion; null keeps later code from using it.
    image = nullptr;
    const QFuture<Results> future = preset->render({}, std::make_shared<Tev::Async::AsyncController>());
    // Checked without wait(): with no source to render, the future must come back finished
    // already.
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.isCanceled());
    // Loading with the source gone locks nothing.
    preset->load();
    preset->unload();
}

TEST_F(PresetAssets, IdsFollowSourceOriginNameAndValues)
{
    // Builds a new preset on each call, so equal ids can come only from equal contents and not
    // from the object. The origin is fixed at VGRAR.
    auto idOf = [&](const RenderablePreset::Values& tweaks, const QString& name) {
        RenderablePresetAsset* preset = newPreset();
        createRenderablePresetAsset(*preset, *image, tweaks, name, RenderablePresetAsset::VGRAR);
        return preset->generateId();
    };
    const QByteArray base = idOf({{kStrength, 1}}, QStringLiteral("A"));
    EXPECT_EQ(base.size(), 16);
    EXPECT_EQ(base, idOf({{kStrength, 1}}, QStringLiteral("A")));
    EXPECT_NE(base, idOf({{kStrength, 2}}, QStringLiteral("A")));
    EXPECT_NE(base, idOf({{kStrength, 1}}, QStringLiteral("B")));
    // Built by hand because idOf() fixes the origin; the origin is all that differs from base.
    RenderablePresetAsset* other = newPreset();
    createRenderablePresetAsset(*other, *image, {{kStrength, 1}}, QStringLiteral("A"), RenderablePresetAsset::VGRPRS);
    EXPECT_NE(base, other->generateId());
}

TEST_F(PresetAssets, DependenciesNameTheSourceAndTheImagesOfValuesOnce)
{
    ImageAsset* mask = library.insert(Tev::Test::dataPath(QStringLiteral("sorbex/material.resources/pattern.png")));
    ASSERT_NE(mask, nullptr);
    // The mask is reachable only through a tweak's value, so updateDependencies() has to look
    // inside the values to find it. The source is expected first, the mask after it.
    const Tev::SimpleAssets::VersionedImage versioned(mask->ownReference(), 1);
    RenderablePresetAsset* preset = makePreset(*image, {{kStrength, QVariant::fromValue(versioned)}}, QStringLiteral("M"));
    preset->updateDependencies();
    ASSERT_EQ(preset->dependencies.size(), 2);
    EXPECT_EQ(preset->dependencies.at(0)->id(), image->ownReference()->id());
    EXPECT_EQ(preset->dependencies.at(1)->id(), mask->ownReference()->id());
    // Running it again gives the same list.
    preset->updateDependencies();
    EXPECT_EQ(preset->dependencies.size(), 2);
}

TEST_F(PresetAssets, PointingAPresetAtAPresetAssetTakesItsSourceAndValues)
{
    RenderablePresetAsset* soft = makePreset(*image, {{kStrength, 3}}, QStringLiteral("Soft"));
    RenderablePreset layer;
    int inserted = 0;
    // The layer starts empty and soft carries one value, so exactly one insertion must be
    // announced; a second would mean that listeners hear of the same value twice.
    QObject::connect(&layer.tweaks, &Tev::Data::HashMapBase::changed, [&](const Tev::Data::HashMapBase::ChangeEvent& e) {
        if (e.type == Tev::Data::HashMapBase::Inserted)
            ++inserted;
    });
    Tev::SimpleAssets::setPresetSource(layer, soft->ownReference());
    EXPECT_TRUE(AssetReference::equals(layer.assetRef.value(), image->ownReference()));
    EXPECT_EQ(layer.tweaks.value(kStrength), QVariant(3));
    EXPECT_EQ(inserted, 1);

    // A plain asset brings no values, and the strength of 3 taken from soft must not stay behind:
    // a new source replaces the tweaks and does not merge with them.
    Tev::SimpleAssets::setPresetSource(layer, image->ownReference());
    EXPECT_TRUE(AssetReference::equals(layer.assetRef.value(), image->ownReference()));
    EXPECT_TRUE(layer.tweaks.isEmpty());
}

TEST_F(PresetAssets, APresetSurvivesItsDocumentForm)
{
    RenderablePresetAsset* preset = makePreset(*image, {{kStrength, 1.5}}, QStringLiteral("Doc"));
    // Cloned without a parent, so the unique_ptr is the copy's sole owner.
    std::unique_ptr<RenderablePresetAsset> copy(qobject_cast<RenderablePresetAsset*>(preset->clone(nullptr)));
    ASSERT_TRUE(copy && copy->preset.value());
    // The nested preset must hang on the copy; with another parent its lifetime would not follow
    // the copy's.
    EXPECT_EQ(copy->preset.value()->parent(), copy.get());
    EXPECT_TRUE(copy->preset.isEqual(preset->preset));
    EXPECT_EQ(copy->presetName.value(), QStringLiteral("Doc"));
    EXPECT_EQ(copy->origin.value(), RenderablePresetAsset::Crucivel);
    // A fraction, so that a value cut to a whole number on the way would be noticed.
    EXPECT_EQ(copy->preset.value()->tweaks.value(kStrength), QVariant(1.5));
}

// A discovery makes its presets on a pool thread, where the objects of their
// fields cannot take the asset, made for the main thread, as their parent.
// Inserted, every object down the fields belongs to the asset, so that none
// outlives it.
TEST_F(PresetAssets, APresetMadeOnAPoolThreadOwnsTheObjectsOfItsFieldsOnceInserted)
{
    RenderablePresetAsset* made = nullptr;
    // The lambda captures locals by reference and writes made from the pool thread.
    // waitForFinished() keeps those locals alive for it and makes the pointer readable here
    // afterwards.
    QtConcurrent::run([&] {
        made = qobject_cast<RenderablePresetAsset*>(
            library.service().createAsset(QByteArray(), RenderablePresetAsset::typeName()));
        createRenderablePresetAsset(*made, *image, {{kStrength, 3}}, QStringLiteral("Pool"),
                                    RenderablePresetAsset::Crucivel);
    }).waitForFinished();
    ASSERT_NE(made, nullptr);
    // Runs on the main thread, where the objects can be given their parents.
    library.service().insertAsset(made);
    RenderablePreset* preset = made->preset.value();
    ASSERT_NE(preset, nullptr);
    // The chain is checked link by link: the reference belongs to the preset and the preset to the
    // asset, so deleting the asset deletes both.
    EXPECT_EQ(preset->parent(), made);
    ASSERT_NE(preset->assetRef.value(), nullptr);
    EXPECT_EQ(preset->assetRef.value()->parent(), preset);
    EXPECT_EQ(made->parentAsset.value()->parent(), made);
}
