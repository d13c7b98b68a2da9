// The tweak list model over the cooked "tweakable" graph: rows and roles as
// the description gives them, previews without undo, commits as single undo
// steps that restore what was committed before, the dependants of a commit
// told of their visibility, and the failures of a missing preset, undo stack
// or renderable.
#include "TweaksTestSupport.h"

#include "tweaks/model/TweakListModel.h"
#include "tweaks/views/ImageParameterView.h"
#include "tweaks/views/NumericalParameterView.h"

#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "sorbex/SorbexLogger.h"

#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QUndoStack>

using Tev::Sorbex::TweakListModel;
using TweaksTest::rowOf;

namespace {

// Shows a fresh preset on the graph, with no values of its own, in a model that has an undo stack.
// Each test therefore starts at the defaults, with roughness at 0.35 and the pattern hidden.
class TweakList : public TweaksTest::TweaksFixture {
protected:
    void SetUp() override
    {
        TweaksFixture::SetUp();
        // A failed assertion in the base SetUp does not stop this function, and presetOn below
        // dereferences the graph.
        ASSERT_NE(graph, nullptr);
        preset = presetOn(*graph);
        model.setRenderablePreset(preset.get());
        model.setUndoStack(stack);
    }
    QModelIndex at(const char* identifier) const
    {
        return model.index(rowOf(model, QString::fromLatin1(identifier)), 0);
    }
    QVariant value(const char* identifier, int role = TweakListModel::Value) const
    {
        return at(identifier).data(role);
    }

    // Declared before the model, so at the end of a test the model is destroyed while its preset
    // still exists.
    std::unique_ptr<Tev::RenderableBase::RenderablePreset> preset;
    TweakListModel model;
    QSharedPointer<QUndoStack> stack = QSharedPointer<QUndoStack>::create();
};

} // namespace

TEST_F(TweakList, RowsFollowTheDescriptionAndStartAtTheDefaults)
{
    const auto& parameters = graph->getIODesc()->parameters;
    // The model has one row for every parameter, in the order of the description. Leaving out
    // hidden ones such as "workflow_type" is left to the group filters.
    ASSERT_EQ(model.rowCount(), int(parameters.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const auto* parameter = parameters.at(std::size_t(row));
        EXPECT_EQ(index.data(TweakListModel::Identifier).toString(), parameter->identifier.value());
        EXPECT_EQ(index.data(TweakListModel::Value), parameter->defaultValue.value()) << row;
        EXPECT_EQ(index.data(TweakListModel::CommittedValue), parameter->defaultValue.value()) << row;
        // Value answers with the default although the preset has no entry; HasValue is what tells
        // the two cases apart.
        EXPECT_FALSE(index.data(TweakListModel::HasValue).toBool()) << row;
    }
    EXPECT_EQ(value("roughness").toFloat(), 0.35f);
    EXPECT_EQ(value("roughness", TweakListModel::Group).toString(), QStringLiteral("Surface"));
    EXPECT_EQ(value("pattern", TweakListModel::WidgetType).toInt(), int(Tev::RenderableBase::ParameterDesc::Widget_Combobox));
    const auto choices = value("pattern", TweakListModel::EnumValues).value<QVector<QPair<QString, QVariant>>>();
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices.at(2).first, QStringLiteral("Herringbone"));
    EXPECT_EQ(model.roleNames().value(TweakListModel::Visibility), QByteArray("visible"));
    EXPECT_EQ(model.roleNames().value(TweakListModel::View), QByteArray("viewRole"));
    EXPECT_FALSE(value("roughness", Qt::UserRole + 99).isValid());
    // Giving a valid parent asks for the children of a row, and rows have none.
    EXPECT_FALSE(model.index(0, 0, model.index(0, 0)).isValid()) << "a flat list";
}

TEST_F(TweakList, APreviewWritesAtOnceWithoutUndo)
{
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // The view is fetched before the preview, since it has to exist for its valueChanged signal to
    // be counted.
    auto* view = value("roughness", TweakListModel::View).value<Tev::Sorbex::ParameterView*>();
    ASSERT_NE(view, nullptr);
    QSignalSpy viewChanges(view, &Tev::Sorbex::ParameterView::valueChanged);

    EXPECT_TRUE(model.setData(at("roughness"), 0.8f, TweakListModel::Value));
    // A preview is stored in the preset itself, under the uid of the parameter. Only the committed
    // value stays behind at 0.35, ready to be restored by a later undo.
    EXPECT_EQ(preset->tweaks.value(uidOf(QStringLiteral("roughness"))).toFloat(), 0.8f);
    EXPECT_EQ(value("roughness").toFloat(), 0.8f);
    EXPECT_EQ(value("roughness", TweakListModel::CommittedValue).toFloat(), 0.35f);
    EXPECT_TRUE(value("roughness", TweakListModel::HasValue).toBool());
    EXPECT_EQ(stack->count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(2).value<QVector<int>>(), QVector<int>{TweakListModel::Value});
    EXPECT_EQ(viewChanges.count(), 1);

    // Qt::EditRole writes as Value does. An equal value returns false and sends no signal, so the
    // count stays at 1.
    EXPECT_FALSE(model.setData(at("roughness"), 0.8f, Qt::EditRole)) << "the same value again";
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(TweakList, UndoOfACommitRestoresTheValueCommittedBeforeThePreview)
{
    // Two previews move the value to 0.6 and 0.7 but leave the committed value at 0.35. The commit
    // of 0.7 is thus a real step even though the value shown does not change, and its undo has to
    // lead back to 0.35, not to 0.6.
    model.setData(at("roughness"), 0.6f, TweakListModel::Value);
    model.setData(at("roughness"), 0.7f, TweakListModel::Value);
    EXPECT_TRUE(model.setData(at("roughness"), 0.7f, TweakListModel::CommittedValue));
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->text(0), QStringLiteral("setValueCommand"));
    EXPECT_EQ(value("roughness", TweakListModel::CommittedValue).toFloat(), 0.7f);

    // Now 0.7 is the committed value, so committing it again returns false and leaves no empty
    // step on the stack.
    EXPECT_FALSE(model.setData(at("roughness"), 0.7f, TweakListModel::CommittedValue)) << "an equal commit";
    EXPECT_EQ(stack->count(), 1);

    EXPECT_TRUE(model.setData(at("roughness"), 0.9f, TweakListModel::CommittedValue));
    ASSERT_EQ(stack->count(), 2) << "commits are never merged";
    // With the steps 0.35 to 0.7 and 0.7 to 0.9, the first undo gives 0.7 and the second 0.35,
    // with the committed value following. The redo then repeats only the first step.
    stack->undo();
    EXPECT_EQ(value("roughness").toFloat(), 0.7f);
    stack->undo();
    EXPECT_EQ(value("roughness").toFloat(), 0.35f);
    EXPECT_EQ(value("roughness", TweakListModel::CommittedValue).toFloat(), 0.35f);
    stack->redo();
    EXPECT_EQ(value("roughness").toFloat(), 0.7f);
}

TEST_F(TweakList, ACommitTellsTheRowsWhoseConditionNamesIt)
{
    EXPECT_FALSE(value("pattern", TweakListModel::Visibility).toBool()) << "roughness 0.35 hides the pattern";
    // This view belongs to the dependent row, not to the edited one, so its signal shows that the
    // model passes the change on to it.
    auto* patternView = value("pattern", TweakListModel::View).value<Tev::Sorbex::ParameterView*>();
    QSignalSpy patternVisibility(patternView, &Tev::Sorbex::ParameterView::parameterVisibleChanged);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    model.setData(at("roughness"), 0.9f, TweakListModel::Value);
    // Visibility is worked out from the current value on each read, so the preview already counts,
    // but nobody is told until the commit. A view that waits for signals keeps its old state until
    // then.
    EXPECT_TRUE(value("pattern", TweakListModel::Visibility).toBool()) << "a preview counts for visibility";
    EXPECT_EQ(patternVisibility.count(), 0) << "previews tell no dependant";

    ASSERT_TRUE(model.setData(at("roughness"), 0.9f, TweakListModel::CommittedValue));
    QVector<int> visibilityRows;
    // Only changes whose role list is exactly Visibility are collected; the commit's own value
    // changes on the roughness row are skipped.
    for (const auto& change : changes)
        if (change.at(2).value<QVector<int>>() == QVector<int>{TweakListModel::Visibility})
            visibilityRows << change.at(0).toModelIndex().row();
    EXPECT_EQ(visibilityRows, QVector<int>{rowOf(model, QStringLiteral("pattern"))});
    EXPECT_EQ(patternVisibility.count(), 1);
}

TEST_F(TweakList, HasValueFalseForgetsTheValueTrueIsRefused)
{
    model.setData(at("offset"), 3, TweakListModel::Value);
    // Writing true is refused and leaves the entry of 3 untouched, while false removes it and the
    // default of 1 shows again. Removing an entry that is not there also counts as success.
    EXPECT_FALSE(model.setData(at("offset"), true, TweakListModel::HasValue));
    EXPECT_EQ(value("offset").toInt(), 3);
    EXPECT_TRUE(model.setData(at("offset"), false, TweakListModel::HasValue));
    EXPECT_FALSE(value("offset", TweakListModel::HasValue).toBool());
    EXPECT_EQ(value("offset").toInt(), 1) << "back to the default";
    EXPECT_TRUE(model.setData(at("offset"), false, TweakListModel::HasValue)) << "also without an entry";
}

TEST_F(TweakList, ViewsAreMadeOncePerParameterByType)
{
    const QVariant first = value("roughness", TweakListModel::View);
    // Reading the role twice has to give the same object, or a widget and the model could end up
    // holding different views of one parameter.
    EXPECT_EQ(first.value<Tev::Sorbex::ParameterView*>(), value("roughness", TweakListModel::View).value<Tev::Sorbex::ParameterView*>());
    EXPECT_NE(qobject_cast<Tev::Sorbex::NumericalParameterView*>(first.value<Tev::Sorbex::ParameterView*>()), nullptr);
    EXPECT_NE(qobject_cast<Tev::Sorbex::ImageParameterView*>(
                  value("stamp", TweakListModel::View).value<Tev::Sorbex::ParameterView*>()),
              nullptr);
    // The model is the parent, so it deletes its views and callers must not.
    EXPECT_EQ(first.value<Tev::Sorbex::ParameterView*>()->parent(), &model);
}

TEST_F(TweakList, WithoutUndoStackCommitsAreRefusedAndPreviewsWork)
{
    model.setUndoStack({});
    // The refused commit writes nothing at all: the value stays at 0.35 and is not kept as a
    // preview. Previews need no stack.
    EXPECT_FALSE(model.setData(at("roughness"), 0.5f, TweakListModel::CommittedValue));
    EXPECT_EQ(value("roughness").toFloat(), 0.35f);
    EXPECT_TRUE(model.setData(at("roughness"), 0.5f, TweakListModel::Value));
}

TEST_F(TweakList, PresetChoiceResetsOnceAndSeedsTheCommittedValues)
{
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setRenderablePreset(preset.get());
    // Setting the preset already shown must not reset the model, or the views attached to it would
    // lose their state for nothing.
    EXPECT_EQ(resets.count(), 0) << "the same preset";

    // The new preset starts with an entry of 5 for "offset". On the reset the committed values are
    // taken from the preset where it has an entry, and from the default where it has none, as for
    // roughness.
    auto other = presetOn(*graph, {{uidOf(QStringLiteral("offset")), 5}});
    model.setRenderablePreset(other.get());
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(value("offset", TweakListModel::CommittedValue).toInt(), 5);
    EXPECT_EQ(value("roughness", TweakListModel::CommittedValue).toFloat(), 0.35f);

    model.setRenderablePreset(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    // With no rows index(0, 0) is invalid, so this also checks that setData and data accept an
    // invalid index.
    EXPECT_FALSE(model.setData(model.index(0, 0), 1, TweakListModel::Value));
    EXPECT_FALSE(model.data(model.index(0, 0), TweakListModel::Value).isValid());
}

TEST_F(TweakList, APresetDestroyedWhileShownLeavesTheModelEmpty)
{
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Nothing is said to the model: it learns of the deletion by itself, resets once and gives up
    // its pointer.
    preset.reset();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.renderablePreset(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(TweakList, APresetOfNoRenderableShowsNoRows)
{
    Tev::RenderableBase::RenderablePreset orphan;
    // The reference names an id that no asset here was created with, so the preset exists but no
    // description can be had from it. The model then shows no rows, as it does without a preset.
    Tev::Assets::AssetReference missing(QByteArrayLiteral("no-such-asset"), QString(),
                                        Tev::Assets::AssetReference::Scope::Persistent);
    orphan.set(&missing, {});
    model.setRenderablePreset(&orphan);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(TweakList, UndoAfterThePresetWentDoesNothingAndLogs)
{
    ASSERT_TRUE(model.setData(at("roughness"), 0.9f, TweakListModel::CommittedValue));
    // The model lets go of the preset before it is deleted, so the undo step is all that still
    // refers to it. The stack keeps that step, and undoing it has to notice that the preset is
    // gone instead of writing to it.
    model.setRenderablePreset(nullptr);
    preset.reset();
    Tev::Test::LogCapture log(Tev::Sorbex::sorbexLogger());
    stack->undo();
    // Exactly one line is expected: the undo reports the missing preset once and does nothing
    // else.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines().at(0).message.find("no longer exists"), std::string::npos);
    EXPECT_EQ(log.lines().at(0).severity, 1);
}

// A view of one preset's row is not handed out for another preset whose
// parameter of the same uid sits on another row, and it writes nothing into
// the preset shown after it.
TEST_F(TweakList, ViewsOfAnEarlierPresetNeitherServeNorWriteTheNextOne)
{
    // The two stages share uid 2 on different rows: it is "beta" on row 1 of the first and "gamma"
    // on row 0 of the second. Views looked up by uid alone would hand out the one of beta for
    // gamma.
    auto* first = addStage("first");
    first->addParameter(QStringLiteral("alpha"), 1, 0.1f, Tev::RenderableBase::ParameterDesc::Float);
    first->addParameter(QStringLiteral("beta"), 2, 0.2f, Tev::RenderableBase::ParameterDesc::Float);
    auto* second = addStage("second");
    second->addParameter(QStringLiteral("gamma"), 2, 0.3f, Tev::RenderableBase::ParameterDesc::Float);
    second->addParameter(QStringLiteral("delta"), 5, 0.4f, Tev::RenderableBase::ParameterDesc::Float);
    auto onFirst = presetOn(*first);
    auto onSecond = presetOn(*second);

    model.setRenderablePreset(onFirst.get());
    auto* beta = model.index(1, 0).data(TweakListModel::View).value<Tev::Sorbex::ParameterView*>();
    ASSERT_NE(beta, nullptr);
    ASSERT_EQ(beta->identifier(), QStringLiteral("beta"));

    model.setRenderablePreset(onSecond.get());
    auto* gamma = model.index(0, 0).data(TweakListModel::View).value<Tev::Sorbex::ParameterView*>();
    ASSERT_NE(gamma, nullptr);
    EXPECT_NE(gamma, beta);
    EXPECT_EQ(gamma->identifier(), QStringLiteral("gamma"));
    // The value of 0.3 is gamma's default, read from the second preset; beta's would be 0.2.
    EXPECT_EQ(gamma->value().toFloat(), 0.3f);

    // What QML still holds of the first preset's widgets changes nothing.
    beta->setValue(0.9f);
    beta->setCommittedValue(0.9f);
    // Neither preset may receive the 0.9: the second because the view is not its own, and the
    // first because it is no longer shown. The commit leaves no undo step either, and the old view
    // answers with an invalid value.
    EXPECT_TRUE(onSecond->tweaks.values().isEmpty());
    EXPECT_TRUE(onFirst->tweaks.values().isEmpty());
    EXPECT_FALSE(beta->value().isValid());
    EXPECT_EQ(stack->count(), 0);
    // The retired view stays alive with the model.
    EXPECT_EQ(beta->parent(), &model);
}
