// The tweaked asset item: a temporary preset asset edited through the model
// and told by `tweaked()`, a direct preset replacing the asset, the tool
// views made for the parameters they need, and a persistent reference refused
// with the parameter exception.
#include "TweaksTestSupport.h"

#include "tweaks/groups/TweakGroupListModel.h"
#include "tweaks/items/QQTweakedRenderableAsset.h"
#include "tweaks/model/TweakListModel.h"
#include "tweaks/views/ClonePatchView.h"
#include "tweaks/views/TransformationView.h"

#include "sorbex/SorbexLogger.h"

#include "core/Exception.h"

#include "support/LogCapture.h"

#include <QPointer>
#include <QSignalSpy>
#include <QUndoStack>

using Tev::RenderableBase::ParameterDesc;
using Tev::Sorbex::QQTweakedRenderableAsset;
using Tev::Sorbex::TweakListModel;
using TweaksTest::rowOf;

namespace {

// Holds the item under test with an undo stack already set, so commits work unless a test takes
// the stack away. The item reaches its model through tweakListModel(), and at() looks the row up
// afresh on each call, because a change of preset resets the rows.
class TweakedAsset : public TweaksTest::TweaksFixture {
protected:
    void SetUp() override
    {
        TweaksFixture::SetUp();
        item.setUndoStack(QVariant::fromValue(stack));
    }
    QModelIndex at(const char* identifier) const
    {
        TweakListModel* model = item.tweakListModel();
        return model->index(rowOf(*model, QString::fromLatin1(identifier)), 0);
    }

    // Declared before the item, so the stack still exists while the item is destroyed.
    QSharedPointer<QUndoStack> stack = QSharedPointer<QUndoStack>::create();
    QQTweakedRenderableAsset item;
};

} // namespace

TEST_F(TweakedAsset, EditsOfATemporaryPresetAssetAreToldAndKept)
{
    auto* presetAsset = temporaryPresetAsset(*graph);
    ASSERT_NE(presetAsset, nullptr);
    item.setAssetRef(presetAsset->ownReference());
    // The model edits the very preset the asset holds, not a copy, which is why the value can be
    // read from the asset further down.
    ASSERT_EQ(item.tweakListModel()->renderablePreset(), presetAsset->preset.value());
    QSignalSpy tweaked(&item, &QQTweakedRenderableAsset::tweaked);

    ASSERT_TRUE(item.tweakListModel()->setData(at("roughness"), 0.75f, TweakListModel::CommittedValue));
    // One commit may be told more than once, so only a lower bound is checked.
    EXPECT_GE(tweaked.count(), 1);
    EXPECT_EQ(presetAsset->preset.value()->tweaks.value(uidOf(QStringLiteral("roughness"))).toFloat(), 0.75f);
    EXPECT_EQ(stack->count(), 1);
    EXPECT_EQ(item.clonePatch(), nullptr);
    EXPECT_EQ(item.transformation(), nullptr);
    EXPECT_EQ(item.groups()->rowCount(), 4);

    // A visibility change alone is a tweak for a temporary asset.
    tweaked.clear();
    // The signal is emitted by hand to get a visibility change without any value written, which a
    // real commit could not give in isolation.
    emit item.tweakListModel()->dataChanged(at("pattern"), at("pattern"), {TweakListModel::Visibility});
    EXPECT_EQ(tweaked.count(), 1);
}

TEST_F(TweakedAsset, ADirectPresetDropsTheTemporaryAsset)
{
    auto* presetAsset = temporaryPresetAsset(*graph);
    item.setAssetRef(presetAsset->ownReference());
    auto direct = presetOn(*graph);
    QStringList order;
    // One list for both signals shows that the asset reference is given up before the new preset
    // is announced.
    QObject::connect(&item, &QQTweakedRenderableAsset::assetRefChanged, [&order] { order << "assetRef"; });
    QObject::connect(&item, &QQTweakedRenderableAsset::renderablePresetChanged, [&order] { order << "preset"; });

    item.setRenderablePreset(direct.get());
    EXPECT_EQ(item.assetRef(), nullptr);
    EXPECT_EQ(item.tweakListModel()->renderablePreset(), direct.get());
    EXPECT_EQ(order, (QStringList{"assetRef", "preset"}));

    QSignalSpy tweaked(&item, &QQTweakedRenderableAsset::tweaked);
    // The same hand-made signal as for a temporary asset, but with a direct preset it must not
    // count as a tweak.
    emit item.tweakListModel()->dataChanged(at("pattern"), at("pattern"), {TweakListModel::Visibility});
    EXPECT_EQ(tweaked.count(), 0) << "a visibility change alone";
    // Values are told through the views the panel holds.
    at("offset").data(TweakListModel::View);
    item.tweakListModel()->setData(at("offset"), 4, TweakListModel::Value);
    EXPECT_EQ(tweaked.count(), 1);
}

TEST_F(TweakedAsset, ToolViewsFollowTheParametersOfADirectPreset)
{
    // The identifiers are written in mixed case on purpose: the tools find their parameters
    // without regard to case, unlike the hidden identifiers of the groups.
    auto* clonePatch = stageWith("clone", {{"Src_Position", ParameterDesc::Float2},
                                           {"TGT_position", ParameterDesc::Float2},
                                           {"tgt_Mask", ParameterDesc::Image}});
    auto* transform = stageWith("transform", {{"Matrix", ParameterDesc::Float4}, {"OFFSET", ParameterDesc::Float2}});
    auto clonePreset = presetOn(*clonePatch);
    auto transformPreset = presetOn(*transform);
    QSignalSpy cloneChanges(&item, &QQTweakedRenderableAsset::clonePatchChanged);
    QSignalSpy transformChanges(&item, &QQTweakedRenderableAsset::transformationChanged);

    item.setRenderablePreset(clonePreset.get());
    EXPECT_NE(item.clonePatch(), nullptr);
    EXPECT_EQ(item.transformation(), nullptr);
    EXPECT_EQ(cloneChanges.count(), 1);
    EXPECT_EQ(transformChanges.count(), 0);

    // One call takes the clone patch view away and makes the transformation view, so each signal
    // fires once more: 2 for the first and 1 for the second.
    item.setRenderablePreset(transformPreset.get());
    EXPECT_EQ(item.clonePatch(), nullptr);
    ASSERT_NE(item.transformation(), nullptr);
    EXPECT_EQ(cloneChanges.count(), 2);
    EXPECT_EQ(transformChanges.count(), 1);
    // Writes through the view into the preset. OFFSET is second in the list and so has uid 2, the
    // key read below.
    item.transformation()->setOffset(QVector2D(2.0f, 3.0f));
    EXPECT_EQ(transformPreset->tweaks.value(2).value<QVector2D>(), QVector2D(2.0f, 3.0f));

    // With a temporary asset the tools stay away, whatever the parameters.
    item.setRenderablePreset(nullptr);
    auto* presetAsset = temporaryPresetAsset(*transform);
    item.setAssetRef(presetAsset->ownReference());
    EXPECT_EQ(item.transformation(), nullptr);
}

// The selection writes its first preset again at each of its announcements:
// the open tool keeps its view then, and loses it as soon as its preset is
// no longer shown (deselected or deleted), instead of editing an empty model.
TEST_F(TweakedAsset, AToolViewLastsWhileItsPresetIsShown)
{
    auto* transform = stageWith("transform", {{"matrix", ParameterDesc::Float4}, {"offset", ParameterDesc::Float2}});
    auto preset = presetOn(*transform);
    QSignalSpy changes(&item, &QQTweakedRenderableAsset::transformationChanged);
    item.setRenderablePreset(preset.get());
    // A QPointer turns null when its object is deleted, so it can tell a kept view from one
    // replaced by another.
    QPointer<Tev::Sorbex::TransformationView> view = item.transformation();
    ASSERT_NE(view, nullptr);
    item.setRenderablePreset(preset.get());
    // deleteLater() takes effect only when its event is delivered. Delivering such events here
    // makes sure that a view scheduled for deletion by the repeated call would be gone before the
    // checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(item.transformation(), view.data());
    EXPECT_FALSE(view.isNull());
    EXPECT_EQ(changes.count(), 1);

    item.setRenderablePreset(nullptr);
    EXPECT_EQ(item.transformation(), nullptr);
    EXPECT_EQ(changes.count(), 2);

    item.setRenderablePreset(preset.get());
    ASSERT_NE(item.transformation(), nullptr);
    // The preset is deleted without telling the item first, which has to notice on its own and
    // drop the view.
    preset.reset();
    EXPECT_EQ(item.transformation(), nullptr) << "the view of a deleted preset";
    // The four changes are: view made, view gone with the null preset, view made again, view gone
    // with the deleted preset.
    EXPECT_EQ(changes.count(), 4);
}

TEST_F(TweakedAsset, APersistentReferenceIsRefusedWithTheParameterException)
{
    auto* presetAsset = temporaryPresetAsset(*graph);
    // A valid asset is set first, so there is a preset whose survival can be checked after the
    // refused call.
    item.setAssetRef(presetAsset->ownReference());
    Tev::Test::LogCapture log(Tev::Sorbex::sorbexLogger());
    try {
        item.setAssetRef(graph->ownReference());
        ADD_FAILURE() << "no exception";
    } catch (const Tev::Exception::Exception<1, Tev::Exception::ParameterException>& error) {
        const std::string message = error.what();
        // Searching backwards from position 0 finds the text only at the very start, so this is a
        // test for the prefix. The reference itself is looked for anywhere in the message.
        EXPECT_EQ(message.rfind("setupModel(): Not a temporary asset: ", 0), 0u) << message;
        EXPECT_NE(message.find(Tev::Assets::assetReferenceToStdString(graph->ownReference())), std::string::npos);
    }
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().front().tag, "QQTweakedRenderableAsset");
    EXPECT_EQ(item.tweakListModel()->renderablePreset(), presetAsset->preset.value()) << "the model keeps its preset";
}

TEST_F(TweakedAsset, AnythingButAnUndoStackMakesCommitsFail)
{
    auto direct = presetOn(*graph);
    item.setRenderablePreset(direct.get());
    QSignalSpy stackChanges(&item, &QQTweakedRenderableAsset::undoStackChanged);
    // An invalid QVariant holds no stack, so the item drops the one from SetUp. The preset is
    // still shown, which leaves the missing stack as the reason for the refused commit, and the
    // old stack receives nothing.
    item.setUndoStack(QVariant());
    EXPECT_EQ(stackChanges.count(), 1);
    EXPECT_FALSE(item.tweakListModel()->setData(at("offset"), 4, TweakListModel::CommittedValue));
    EXPECT_EQ(stack->count(), 0);
}
