// The views QML widgets edit parameters through: the combo position that
// follows the value, previews and commits that tell their change, an image
// chosen by file as one undo step, and the texture tools' views, among them a
// clone-patch mask made black at 1024 x 1024 and uploaded to the GPU, and a
// clone patch that writes into its own layer alone.
#include "TweaksTestSupport.h"

#include "tweaks/model/TweakListModel.h"
#include "tweaks/views/ClonePatchView.h"
#include "tweaks/views/ImageParameterView.h"
#include "tweaks/views/NumericalParameterView.h"
#include "tweaks/views/TransformationView.h"

#include "simpleassets/VersionedImage.h"

#include "renderablebase/CrucSurface.h"

#include "data/qml/ComboBoxListModel.h"

#include "image/core/Surface.h"

#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QUndoStack>
#include <QUrl>

using Tev::RenderableBase::ParameterDesc;
using Tev::SimpleAssets::VersionedImage;
using Tev::Sorbex::TweakListModel;

namespace {

// Checks the views through which widgets read and write parameters of a preset shown by a
// TweakListModel. A test shows an asset, which gives the model a preset and the undo stack, then
// takes a view from the model by parameter identifier or builds a tool view from row numbers.
// Writes travel from the view through the model into the preset's tweaks: previews leave the undo
// stack alone, commits add to it. Rows count from 0 and the tweak keys of the stage assets from 1,
// so row 2 is tweak 3.
class ParameterViews : public TweaksTest::TweaksFixture {
protected:
    template <class View>
    View* viewOf(const char* identifier)
    {
        // The model hands out the base type, so the cast yields null when the parameter has
        // another kind of view. Callers assert on that before use.
        const QModelIndex index = model.index(TweaksTest::rowOf(model, QString::fromLatin1(identifier)), 0);
        return qobject_cast<View*>(index.data(TweakListModel::View).value<Tev::Sorbex::ParameterView*>());
    }
    void show(Tev::Assets::Asset& asset)
    {
        preset = presetOn(asset);
        // The model gets a bare pointer; the fixture keeps the preset alive.
        model.setRenderablePreset(preset.get());
        model.setUndoStack(stack);
    }

    TweakListModel model;
    std::unique_ptr<Tev::RenderableBase::RenderablePreset> preset;
    // Held here as well as by the model, so that a test can count commits and call undo directly.
    QSharedPointer<QUndoStack> stack = QSharedPointer<QUndoStack>::create();
};

} // namespace

TEST_F(ParameterViews, TheComboPositionFollowsTheValue)
{
    show(*graph);
    auto* pattern = viewOf<Tev::Sorbex::NumericalParameterView>("pattern");
    ASSERT_NE(pattern, nullptr);
    auto* combo = pattern->enumValues().value<Tev::QtUtils::ComboBoxListModel*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->rowCount(), 3);
    // Positions run from 0 to 2 and equal the values in this enumeration, so value 1 sits at
    // position 1.
    EXPECT_EQ(pattern->enumValuesIndex(), 1) << "the default value 1";
    QSignalSpy moves(pattern, &Tev::Sorbex::NumericalParameterView::enumValuesIndexChanged);

    pattern->setValue(2);
    EXPECT_EQ(pattern->enumValuesIndex(), 2);
    EXPECT_GE(moves.count(), 1);
    // Choosing a position writes the value found there, and the result tells whether the position
    // was accepted.
    EXPECT_TRUE(pattern->setEnumValuesIndex(0));
    EXPECT_EQ(pattern->value().toInt(), 0);
    EXPECT_EQ(pattern->enumValuesIndex(), 0);
    EXPECT_EQ(stack->count(), 0) << "a choice in the combo is a preview";
    // Position 3 is one past the end: the write is refused and the read gives an invalid value,
    // with no clamping to 2.
    EXPECT_FALSE(pattern->setEnumValuesIndex(3));
    EXPECT_FALSE(pattern->getEnumValue(3).isValid());
    EXPECT_EQ(pattern->getEnumValue(2).toInt(), 2);

    auto* roughness = viewOf<Tev::Sorbex::NumericalParameterView>("roughness");
    ASSERT_NE(roughness, nullptr);
    // A parameter without enumerated values has no position: it reads -1, and even position 0 is
    // refused.
    EXPECT_EQ(roughness->enumValuesIndex(), -1);
    EXPECT_FALSE(roughness->setEnumValuesIndex(0));
    EXPECT_EQ(roughness->maxValue().toFloat(), 1.0f);
}

TEST_F(ParameterViews, WritesTellTheirChangeOnce)
{
    show(*graph);
    auto* offset = viewOf<Tev::Sorbex::ParameterView>("offset");
    ASSERT_NE(offset, nullptr);
    QSignalSpy values(offset, &Tev::Sorbex::ParameterView::valueChanged);
    QSignalSpy commits(offset, &Tev::Sorbex::ParameterView::committedValueChanged);
    // The parameter already stands at 1, so this write is no change.
    offset->setValue(1);
    EXPECT_EQ(values.count(), 0) << "the value already there";
    offset->setCommittedValue(3);
    EXPECT_EQ(commits.count(), 1);
    EXPECT_EQ(offset->committedValue().toInt(), 3);

    // Without an undo stack the model refuses commits. The signal still comes, and a listener that
    // reads the value again gets 3 back, not 5.
    model.setUndoStack({});
    offset->setCommittedValue(5);
    EXPECT_EQ(commits.count(), 2) << "told even when the model refuses";
    EXPECT_EQ(offset->committedValue().toInt(), 3);
}

TEST_F(ParameterViews, AnImageIsChosenByFileInOneUndoStep)
{
    show(*graph);
    auto* stamp = viewOf<Tev::Sorbex::ImageParameterView>("stamp");
    ASSERT_NE(stamp, nullptr);
    EXPECT_TRUE(stamp->imageUrl().isEmpty());
    QSignalSpy urls(stamp, &Tev::Sorbex::ImageParameterView::imageUrlChanged);
    const QUrl png = QUrl::fromLocalFile(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));

    // Choosing the file is a commit, not a preview, and adds a single entry to the stack.
    stamp->setImageUrl(png);
    EXPECT_EQ(stamp->imageUrl(), png);
    EXPECT_EQ(stack->count(), 1);
    EXPECT_GE(urls.count(), 1);

    // An empty url clears the parameter to an invalid value. This is a commit too, so one undo
    // brings the earlier image back.
    stamp->setImageUrl(QUrl());
    EXPECT_FALSE(stamp->value().isValid());
    EXPECT_TRUE(stamp->imageUrl().isEmpty());
    stack->undo();
    EXPECT_EQ(stamp->imageUrl(), png);
}

TEST_F(ParameterViews, AnEmptyCloneMaskBecomesABlackGpuMaskOfItsOwn)
{
    auto* stage = stageWith("clone", {{"src_position", ParameterDesc::Float2},
                                      {"tgt_position", ParameterDesc::Float2},
                                      {"tgt_mask", ParameterDesc::Image}});
    show(*stage);
    // The numbers are the rows of source position, target position and mask, in the order in which
    // the stage lists them.
    auto view = std::make_unique<Tev::Sorbex::ClonePatchView>(&model, 0, 1, 2);
    QSignalSpy maskReady(view.get(), &Tev::Sorbex::ClonePatchView::targetMaskChanged);
    // Until the upload ends the mask is a null pointer value and not an invalid variant, so the
    // type is what gets checked. The upload finishes later, during the wait below.
    EXPECT_EQ(view->targetMask().userType(), int(QMetaType::Nullptr)) << "not before the upload";

    ASSERT_TRUE(waitUntil([&maskReady] { return maskReady.count() > 0; }));
    const auto surface = view->targetMask().value<Tev::RenderableBase::CrucSurfaceSPtr>();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isGPU());
    EXPECT_EQ(surface->getWidth(), 1024);
    EXPECT_EQ(surface->getHeight(), 1024);
    const Tev::Surfaces::Surface* pixels = cpuPixels(surface);
    ASSERT_NE(pixels, nullptr);
    bool black = true;
    // A sample of the mask: rows 0, 37, 74 up to 999 are read, 28 of the 1024, each over all its
    // bytes, and the first byte that isn't zero ends both loops.
    for (uint32_t y = 0; y < pixels->height() && black; y += 37)
        for (size_t x = 0; x < pixels->rowBytes() && black; ++x)
            black = pixels->row(y)[x] == 0;
    EXPECT_TRUE(black);

    const QVariant mask = model.index(2, 0).data(TweakListModel::Value);
    Tev::Assets::AssetReference* maskRef = mask.value<VersionedImage>().assetReference();
    // The mask is an asset in the library, and the parameter's value names it together with a
    // version.
    ASSERT_NE(service->getAsset(maskRef), nullptr);
    EXPECT_EQ(mask.value<VersionedImage>().version(), 0);
    view->onMaskUpdated();
    EXPECT_EQ(model.index(2, 0).data(TweakListModel::Value).value<VersionedImage>().version(), 0)
        << "the first update only arms the view";
    view->onMaskUpdated();
    EXPECT_EQ(model.index(2, 0).data(TweakListModel::Value).value<VersionedImage>().version(), 1);

    // The id is copied first because the view's end removes the asset, and the lookup below still
    // needs it.
    const QByteArray maskId = maskRef->id();
    view.reset();
    EXPECT_EQ(service->getAssetById(maskId), nullptr) << "the mask asset goes with its view";
    EXPECT_FALSE(preset->tweaks.contains(3)) << "and so does the value naming it";
}

// The layer whose clone patch is shown is deleted (or another one chosen)
// while its mask goes up to the GPU: the model shows the next layer's preset,
// whose rows are other parameters. The mask, and any write of the old view
// until it is gone, stays out of that preset: its colour in the mask's row
// keeps its value and its type.
TEST_F(ParameterViews, AToolViewWritesIntoItsOwnLayerAlone)
{
    auto* clone = stageWith("clone", {{"src_position", ParameterDesc::Float2},
                                      {"tgt_position", ParameterDesc::Float2},
                                      {"tgt_mask", ParameterDesc::Image}});
    auto* colours = stageWith("colours", {{"spread", ParameterDesc::Float2},
                                          {"centre", ParameterDesc::Float2},
                                          {"color_1", ParameterDesc::Float4}});
    show(*clone);
    auto view = std::make_unique<Tev::Sorbex::ClonePatchView>(&model, 0, 1, 2);
    const QVector4D colour(0.2f, 0.4f, 0.6f, 1.0f);
    // Tweak 3 is row 2, the very row the view was given for its mask, so a write by row number
    // alone would replace this colour.
    auto next = presetOn(*colours, {{3u, QVariant(colour)}});
    // From here rows 0 to 2 of the model mean spread, centre and color_1, while the view was built
    // for the clone layer. That layer's preset stays alive in the fixture.
    model.setRenderablePreset(next.get());

    // Spread and centre are Float2 like the two positions, so a check of types could not keep
    // these writes out; the view has to know its own layer.
    view->setSourcePosition(QVector2D(0.5f, 0.25f));
    view->setTargetPosition(QVector2D(0.75f, 0.5f));
    view->onMaskUpdated();
    // The first call only arms the view; this second one is the call that would write a new
    // version.
    view->onMaskUpdated();
    // Its end waits for the upload, whose continuation runs meanwhile.
    view.reset();

    // The type is checked on its own, since an image written here would no longer be a vector at
    // all.
    EXPECT_EQ(next->tweaks.value(3).userType(), int(QMetaType::QVector4D));
    EXPECT_EQ(next->tweaks.value(3).value<QVector4D>(), colour);
    // Tweaks 1 and 2 were never set in this preset, so their mere presence would show that a
    // position had leaked in.
    EXPECT_FALSE(next->tweaks.contains(1));
    EXPECT_FALSE(next->tweaks.contains(2));
}

TEST_F(ParameterViews, ANewSourceForgetsTheTarget)
{
    auto* stage = stageWith("clone", {{"src_position", ParameterDesc::Float2},
                                      {"tgt_position", ParameterDesc::Float2},
                                      {"tgt_mask", ParameterDesc::Image}});
    show(*stage);
    Tev::Sorbex::ClonePatchView view(&model, 0, 1, 2);
    QSignalSpy sources(&view, &Tev::Sorbex::ClonePatchView::sourcePositionChanged);
    // The target is set first, so that there is something for the new source to clear.
    view.setTargetPosition(QVector2D(0.25f, 0.5f));
    EXPECT_TRUE(view.hasTargetPosition());
    EXPECT_FALSE(view.hasSourcePosition());

    view.setSourcePosition(QVector2D(0.75f, 0.125f));
    // A repeat of the same position tells nothing, hence the single signal.
    view.setSourcePosition(QVector2D(0.75f, 0.125f));
    EXPECT_EQ(sources.count(), 1);
    EXPECT_EQ(view.sourcePosition(), QVector2D(0.75f, 0.125f));
    EXPECT_TRUE(view.hasSourcePosition());
    EXPECT_FALSE(view.hasTargetPosition());
    // Zeros are also a possible position, so hasTargetPosition is what tells an unset target from
    // one at the origin.
    EXPECT_EQ(view.targetPosition(), QVector2D()) << "a missing value reads as zeros";
    // Writes of positions are previews, and clearing the target adds no undo step either.
    EXPECT_EQ(stack->count(), 0);
    // Gives the mask upload begun by the view time to end while the view still exists.
    waitUntil([] { return false; }, 200);
}

TEST_F(ParameterViews, TheTransformationWritesOnlyChanges)
{
    auto* stage = stageWith("transform", {{"matrix", ParameterDesc::Float4}, {"offset", ParameterDesc::Float2}});
    show(*stage);
    Tev::Sorbex::TransformationView view(&model, 0, 1);
    // An unset matrix reads as zeros and not as the identity, so the first write below is a real
    // change.
    EXPECT_EQ(view.matrix(), QVector4D());
    QSignalSpy matrices(&view, &Tev::Sorbex::TransformationView::matrixChanged);
    view.setMatrix(QVector4D(1, 0, 0, 1));
    view.setMatrix(QVector4D(1, 0, 0, 1));
    EXPECT_EQ(matrices.count(), 1);
    // The matrix is row 0 and therefore tweak 1.
    EXPECT_EQ(preset->tweaks.value(1).value<QVector4D>(), QVector4D(1, 0, 0, 1));
}
