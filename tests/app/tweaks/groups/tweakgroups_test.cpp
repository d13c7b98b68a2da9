// The groups of the tweak panel: rows in order of first appearance behind the
// unnamed group, filters without the hidden groups and identifiers, and
// visibility changes carried to the one group row they concern.
#include "TweaksTestSupport.h"

#include "tweaks/groups/TweakGroupListModel.h"
#include "tweaks/groups/TweakListFilter.h"
#include "tweaks/model/TweakListModel.h"

#include <QSignalSpy>
#include <QUndoStack>

using Tev::RenderableBase::ParameterDesc;
using Tev::Sorbex::TweakGroupListModel;
using Tev::Sorbex::TweakListFilter;
using Tev::Sorbex::TweakListModel;

namespace {

// Puts a group model over a tweak model and reads it through its roles, as a view would. The
// source is connected while it is still empty, so the groups in each test come from the reset that
// setRenderablePreset causes.
class TweakGroups : public TweaksTest::TweaksFixture {
protected:
    void SetUp() override
    {
        TweaksFixture::SetUp();
        groups.setSourceModel(&model);
    }
    TweakListFilter* filterAt(int row) const
    {
        return groups.index(row, 0).data(TweakGroupListModel::Tweaks).value<TweakListFilter*>();
    }
    bool visibleAt(int row) const { return groups.index(row, 0).data(TweakGroupListModel::Visibility).toBool(); }
    QStringList names() const
    {
        QStringList result;
        for (int row = 0; row < groups.rowCount(); ++row)
            result << groups.index(row, 0).data(TweakGroupListModel::Name).toString();
        return result;
    }

    // The source model is declared first, so it is destroyed after the group model that refers to
    // it.
    TweakListModel model;
    TweakGroupListModel groups;
};

} // namespace

TEST_F(TweakGroups, GroupsInOrderOfFirstAppearanceLessTheHiddenParameters)
{
    auto preset = presetOn(*graph);
    model.setRenderablePreset(preset.get());
    // The parameters' groups: Surface, "", Layout, Surface, "", "", Channels.
    EXPECT_EQ(names(), (QStringList{"", "Surface", "Layout", "Channels"}));
    EXPECT_EQ(TweaksTest::identifiers(*filterAt(0)), (QStringList{"offset", "stamp"}))
        << "workflow_type never shows";
    EXPECT_EQ(TweaksTest::identifiers(*filterAt(1)), (QStringList{"roughness", "tint"}));
    EXPECT_EQ(TweaksTest::identifiers(*filterAt(2)), (QStringList{"pattern"}));
    // The group keeps its row although its filter lets nothing through, and a group without
    // visible parameters reports itself as not visible.
    EXPECT_EQ(filterAt(3)->rowCount(), 0) << "the channels group in any case";
    EXPECT_TRUE(visibleAt(0));
    // Visibility and membership are separate: the filter of Layout still lists the pattern, but
    // the group is not visible while its only parameter is hidden.
    EXPECT_FALSE(visibleAt(2)) << "the pattern is hidden at the default roughness";
    EXPECT_FALSE(visibleAt(3));
    for (int row = 0; row < groups.rowCount(); ++row)
        EXPECT_EQ(filterAt(row)->parent(), &groups);
    // Row 4 is one past the last group, so index() is invalid and its data is too.
    EXPECT_FALSE(groups.index(4, 0).data(TweakGroupListModel::Name).isValid());
}

TEST_F(TweakGroups, AVisibilityChangeReachesOnlyItsGroup)
{
    auto preset = presetOn(*graph);
    model.setRenderablePreset(preset.get());
    // The commit further down needs an undo stack; without one setData refuses it and the
    // assertion fails.
    model.setUndoStack(QSharedPointer<QUndoStack>::create());
    QSignalSpy changes(&groups, &QAbstractItemModel::dataChanged);
    const QModelIndex roughness = model.index(TweaksTest::rowOf(model, QStringLiteral("roughness")), 0);

    model.setData(roughness, 0.9f, TweakListModel::Value);
    EXPECT_EQ(changes.count(), 0) << "a value change alone";

    // The value equals the preview above, but the last committed value is still the default, so
    // this counts as a commit. It makes the pattern visible, and only row 2, Layout, is told.
    ASSERT_TRUE(model.setData(roughness, 0.9f, TweakListModel::CommittedValue));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(changes.at(0).at(2).value<QVector<int>>(), QVector<int>{TweakGroupListModel::Visibility});
    EXPECT_TRUE(visibleAt(2));
}

TEST_F(TweakGroups, HiddenIdentifiersAreMatchedExactly)
{
    // The list holds the hidden identifiers next to spellings that differ only in case. Four of
    // the seven are dropped, and the three with capitals stay, so a comparison that ignores case
    // would fail here. No parameter names a group, which leaves the unnamed one alone.
    auto* stage = stageWith("hidden", {{"$outputsize", ParameterDesc::Integer2},
                                       {"$pixelsize", ParameterDesc::Float2},
                                       {"normal_format", ParameterDesc::Integer},
                                       {"$OutputSize", ParameterDesc::Integer2},
                                       {"Workflow_Type", ParameterDesc::Integer},
                                       {"input_count", ParameterDesc::Integer},
                                       {"Input_Count", ParameterDesc::Integer}});
    auto preset = presetOn(*stage);
    model.setRenderablePreset(preset.get());
    ASSERT_EQ(groups.rowCount(), 1);
    EXPECT_EQ(TweaksTest::identifiers(*filterAt(0)), (QStringList{"$OutputSize", "Workflow_Type", "Input_Count"}));
}

TEST_F(TweakGroups, WithoutRowsOnlyTheUnnamedGroupRemains)
{
    QSignalSpy resets(&groups, &QAbstractItemModel::modelReset);
    auto preset = presetOn(*graph);
    model.setRenderablePreset(preset.get());
    model.setRenderablePreset(nullptr);
    // One reset comes from setting the preset and one from clearing it; the group model passes
    // both on.
    EXPECT_EQ(resets.count(), 2) << "every reset of the source";
    ASSERT_EQ(groups.rowCount(), 1);
    EXPECT_EQ(groups.index(0, 0).data(TweakGroupListModel::Name).toString(), QString());
    EXPECT_FALSE(visibleAt(0));

    // The unnamed group depends on having a source: an empty source gives one row, no source gives
    // none.
    TweakGroupListModel unsourced;
    EXPECT_EQ(unsourced.rowCount(), 0);
}
