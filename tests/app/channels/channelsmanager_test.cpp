// The export popup's channel list: the model's order, uniqueness and edits,
// and the manager's choice of channels and ticks from a list given by QML,
// the built-in workflows and a real export preset cooked by the build.
#include "MaterialUtilsTestKit.h"

#include "channels/ChannelsModel.h"
#include "channels/QQChannelsManager.h"

#include "update/CrucGuiLogger.h"

#include "renderablebase/Usage.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"

#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Tev::CrucGUI::ChannelEnablementStates;
using Tev::CrucGUI::ChannelsModel;
using Tev::CrucGUI::QQChannelsManager;
using Tev::RenderableBase::Usage;
using Tev::RenderableBase::UserWorkflow;
using Tev::RenderableBase::UserWorkflowSPtr;

namespace {

// The label is the name in capitals, so a test can tell which of the two a row shows: "Zeta" has
// the label "ZETA".
Usage usage(const char* name, uint8_t kind)
{
    return Usage(QString::fromLatin1(name), QString::fromLatin1(name).toUpper(), kind);
}

QVariant variant(const Usage& value)
{
    return QVariant::fromValue(value);
}

// Reads the names through the model's role, as a view would, in row order. A row whose usage has
// no name gives an empty string, so the list is as long as the model.
QStringList rowNames(const ChannelsModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row).data(ChannelsModel::ResolvedUsageName).toString();
    return names;
}

// Keeps row order, so the result can be compared with a sorted list of expected names and not just
// with a set.
QStringList tickedNames(const ChannelsModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row).data(ChannelsModel::ComputeEnabledRole).toBool())
            names << model.index(row).data(ChannelsModel::ResolvedUsageName).toString();
    return names;
}

// An element that holds no Usage is read as a default-constructed one, so it still takes a place
// in the result.
QStringList usageNames(const QVariantList& usages)
{
    QStringList names;
    for (const QVariant& element : usages)
        names << element.value<Usage>().resolvedName();
    return names;
}

// Each call makes a new workflow object over the same built-in data. The policies are per-usage
// overrides keyed by name, and an empty set leaves the workflow's own channels alone to decide.
UserWorkflowSPtr metallicRoughness(const UserWorkflow::Policies& policies = {})
{
    return std::make_shared<UserWorkflow>(Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow(), policies);
}

// Each test gets a fresh manager with no workflow, no filter and no remembered states, so a test
// has to set what it relies on.
class Channels : public ::testing::Test {
protected:
    // Runs before the first test of a suite. The derived fixture inherits it, so one process may
    // call registerTypes() once for each of the two suites.
    static void SetUpTestSuite() { Tev::RenderableBase::registerTypes(); }

    // Candidates in scrambled order: the workflow's ranked kinds, two
    // unranked kinds and a custom usage whose name sorts before them.
    QVariantList scrambled() const
    {
        return {variant(usage("height", Usage::Height)),
                variant(usage("opacity", Usage::Opacity)),
                variant(usage("glossiness", Usage::Glossiness)),
                variant(usage("normal", Usage::Normal)),
                variant(usage("Zeta", Usage::Custom)),
                variant(usage("metallic", Usage::Metallic)),
                variant(usage("diffuse", Usage::Diffuse)),
                variant(usage("ambientOcclusion", Usage::AmbientOcclusion)),
                variant(usage("emissive", Usage::Emissive)),
                variant(usage("specular", Usage::Specular)),
                variant(usage("roughness", Usage::Roughness)),
                variant(usage("baseColor", Usage::BaseColor))};
    }

    // Must stay declared before the reference below, which is initialised from it; members are
    // initialised in declaration order.
    QQChannelsManager manager;
    ChannelsModel& model = *manager.model();
};

TEST_F(Channels, RowsFollowUsageOrderWhateverTheOrderOfTheCandidates)
{
    manager.setSupportedChannels(scrambled());
    // Ranked channels come first, whatever their position in the input. In the tail "Zeta" stands
    // before "emissive" because capital letters sort before small ones; a comparison ignoring case
    // would swap the two.
    EXPECT_EQ(rowNames(model), (QStringList{"baseColor", "diffuse", "normal", "roughness", "metallic", "specular",
                                            "glossiness", "height", "ambientOcclusion", "opacity", "Zeta",
                                            "emissive"}));
    // A built-in channel is shown by its label whatever its candidate calls
    // it; a channel of the user's own by the name it was given.
    EXPECT_EQ(model.index(0).data(ChannelsModel::UsageDisplayName).toString(), QStringLiteral("Base Color"));
    // Row 10 is "Zeta", the one custom usage in the list. Row 0 would read "BASECOLOR" if its
    // candidate's label were used, as it is here.
    EXPECT_EQ(model.index(10).data(ChannelsModel::UsageDisplayName).toString(), QStringLiteral("ZETA"));
    EXPECT_EQ(model.index(0).data(ChannelsModel::ChannelUsageRole).value<Usage>().baseUsage(), Usage::BaseColor);
    EXPECT_EQ(manager.channels().value<QObject*>(), &model);
    const QHash<int, QByteArray> roles = model.roleNames();
    // Roles are checked by number: Qt::UserRole is 256, so 257 is the first role after it and 261
    // the fifth. Inserting a role in between would show up here.
    EXPECT_EQ(roles.value(257), QByteArray("channelUsage"));
    EXPECT_EQ(roles.value(261), QByteArray("computationEnablementSaved"));
}

// EXPORT's rows, CHANNEL SETTINGS' and the 2D view's box list a photograph's
// stack in one order: the workflow's channels as the workflow lists them,
// then the scans. "Specular Level" stood after "Scan 8" here, after "Scan 1"
// in the box and before the scans in CHANNEL SETTINGS.
TEST_F(Channels, AStacksChannelsComeInTheWorkflowsOrderThenItsScans)
{
    QVariantList candidates;
    for (const char* scan : {"scan8", "scan1", "scan2"})
        candidates << variant(usage(scan, Usage::Custom));
    const UserWorkflowSPtr workflow = metallicRoughness();
    QStringList expected;
    for (const Usage& channel : workflow->data()->channelUsages()) {
        // Prepending reverses the workflow's order and puts it ahead of the scans: the candidates
        // start with "specularLevel", end with "scan8", "scan1", "scan2", and so match the
        // expected order nowhere by accident.
        candidates.prepend(variant(channel));
        expected << channel.resolvedName();
    }
    // Pins the built-in workflow's own list first. If that list changes, the test stops here and
    // does not blame the model's sorting.
    ASSERT_EQ(expected, (QStringList{"baseColor", "normal", "roughness", "metallic", "height", "ambientOcclusion",
                                     "opacity", "specularLevel"}));
    expected << QStringLiteral("scan1") << QStringLiteral("scan2") << QStringLiteral("scan8");
    manager.setSupportedChannels(candidates);
    EXPECT_EQ(rowNames(model), expected);
    // Checks the free functions behind the order on each neighbouring pair. Names must be strictly
    // less, but ranks may be equal, since several channels can share a rank and be told apart by
    // name.
    for (int row = 0; row + 1 < expected.size(); ++row) {
        EXPECT_TRUE(Tev::RenderableBase::lessUsageName(expected.at(row), expected.at(row + 1))) << row;
        EXPECT_LE(Tev::RenderableBase::usageDisplayRank(expected.at(row)),
                  Tev::RenderableBase::usageDisplayRank(expected.at(row + 1)))
            << row;
    }
}

TEST_F(Channels, NamesEqualButForCaseGiveOneRowTheFirst)
{
    QSignalSpy supported(&manager, &QQChannelsManager::supportedChannelsChanged);
    // Five candidates give two rows. The second "roughness" falls to the first one's name, and the
    // three variants without a Usage all become a nameless default usage, which collapses into one
    // row that sorts first.
    manager.setSupportedChannels({variant(usage("Roughness", Usage::Custom)), variant(usage("roughness", Usage::Roughness)),
                                  QVariant(42), QVariant(QStringLiteral("not a usage")), QVariant()});
    EXPECT_EQ(rowNames(model), (QStringList{"", "Roughness"}));
    // The kind proves which duplicate was kept: the first was Custom, the dropped one Roughness.
    EXPECT_EQ(model.index(1).data(ChannelsModel::ChannelUsageRole).value<Usage>().baseUsage(), Usage::Custom);
    EXPECT_EQ(model.index(0).data(ChannelsModel::ChannelUsageRole).value<Usage>().baseUsage(), Usage::Unset);
    // Adding a single channel keeps the same uniqueness rule as a rebuild: a name that differs
    // just in case is refused and the row count stays at two.
    EXPECT_FALSE(model.addChannel(usage("ROUGHNESS", Usage::Roughness), true, true));
    EXPECT_EQ(model.rowCount(), 2);
    // An equal list is no reason to skip the rebuild.
    manager.setSupportedChannels(manager.supportedChannels());
    // One signal for each call, although the second call passed back the list the manager already
    // held.
    EXPECT_EQ(supported.count(), 2);
}

TEST_F(Channels, DataAndSetDataAnswerOnlyTheirRolesAndRows)
{
    manager.setSupportedChannels({variant(usage("normal", Usage::Normal)), variant(usage("height", Usage::Height))});
    // An index kept from a longer list names a row past the end.
    const QModelIndex pastTheEnd = model.index(1);
    // Shrinks the list to one row. A plain QModelIndex is not updated by the model, so the one
    // taken above still says row 1 and the model itself has to check the range.
    manager.setSupportedChannels({variant(usage("normal", Usage::Normal))});
    const QModelIndex row = model.index(0);
    // Both spies start after the rebuilds, so what they count comes from the edits below.
    QSignalSpy changed(&model, &ChannelsModel::dataChanged);
    QSignalSpy states(&manager, &QQChannelsManager::exportChannelEnablementStatesChanged);

    // The row selects an index: 0 is the live row, 1 the stale index past the end, and -1 an
    // invalid index.
    struct Case {
        int row;
        int role;
        QVariant value;
        bool accepted;
    };
    // The accepted edit has to stay last, because the checks after the loop read the signal it
    // leaves in the spy. Its value is the integer 1, which shows that a value convertible to true
    // is enough.
    const Case cases[] = {
        {0, ChannelsModel::ComputeEnabledRole, false, false}, // already unticked
        {0, ChannelsModel::ResolvedUsageName, QStringLiteral("x"), false},
        {0, ChannelsModel::ChannelUsageRole, true, false},
        {1, ChannelsModel::ComputeEnabledRole, true, false},
        {-1, ChannelsModel::ComputeEnabledRole, true, false},
        {0, ChannelsModel::ComputeEnabledRole, 1, true},
    };
    for (const Case& c : cases) {
        // Clears the previous case's signals, so the count below belongs to this edit alone.
        changed.clear();
        const QModelIndex index = c.row == 0 ? row : c.row == 1 ? pastTheEnd : QModelIndex();
        EXPECT_EQ(model.setData(index, c.value, c.role), c.accepted) << c.row << " " << c.role;
        EXPECT_EQ(changed.count(), c.accepted ? 1 : 0);
    }
    ASSERT_EQ(changed.count(), 1);
    // The third argument of dataChanged lists the changed roles; a view then refreshes the tick
    // and nothing else.
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{ChannelsModel::ComputeEnabledRole});
    EXPECT_FALSE(model.data(pastTheEnd, ChannelsModel::ResolvedUsageName).isValid());
    EXPECT_FALSE(row.data(Qt::DisplayRole).isValid());
    // A flat list has no children, so a valid parent must give zero rows.
    EXPECT_EQ(model.rowCount(row), 0);
    // The tick reached the exported list; not yet remembered, so the states
    // were rewritten without it.
    EXPECT_EQ(usageNames(manager.exportableChannels()), QStringList{"normal"});
    // This spy is not cleared in the loop, so one signal for the whole table means that the
    // rejected edits sent none.
    EXPECT_EQ(states.count(), 1);
    EXPECT_TRUE(manager.exportChannelEnablementStates().isEmpty());
}

TEST_F(Channels, TicksComeFromTheWorkflowAndItsOverridesWithoutFilter)
{
    // No workflow: nothing is ticked.
    manager.setSupportedChannels(scrambled());
    EXPECT_TRUE(tickedNames(model).isEmpty());
    EXPECT_TRUE(manager.exportableChannels().isEmpty());

    // The workflow's channels (names compared ignoring case) and the usages
    // its overrides always compute.
    const UserWorkflowSPtr workflow =
        metallicRoughness({{QStringLiteral("emissive"), Tev::RenderableBase::UsageEnums::AlwaysCompute},
                           {QStringLiteral("specular"), Tev::RenderableBase::UsageEnums::AlwaysIgnore}});
    manager.setUserWorkflow(workflow);
    QStringList expected;
    // Keeps the workflow channels that have a row. The workflow also has "specularLevel", which
    // the scrambled candidates lack, and a channel without a row cannot be ticked.
    for (const Usage& channel : workflow->data()->channelUsages())
        if (rowNames(model).contains(channel.resolvedName()))
            expected << channel.resolvedName();
    // Both overrides must name usages outside the workflow. Then the tick on "emissive" can come
    // from its override alone, and "specular" shows that an ignore override adds no tick.
    ASSERT_FALSE(expected.contains(QStringLiteral("emissive")));
    ASSERT_FALSE(expected.contains(QStringLiteral("specular")));
    expected << QStringLiteral("emissive");
    // The expected names were gathered in workflow order with "emissive" put at the end, while the
    // model answers in usage order.
    std::sort(expected.begin(), expected.end(), Tev::RenderableBase::lessUsageName);
    ASSERT_TRUE(expected.contains(QStringLiteral("baseColor")));
    EXPECT_EQ(tickedNames(model), expected);
    EXPECT_EQ(usageNames(manager.exportableChannels()), expected);

    // Neither the capitals nor the Custom kind matter here: the tick is decided by comparing names
    // without case, and the row keeps the spelling it was given.
    manager.setSupportedChannels({variant(usage("BASECOLOR", Usage::Custom))});
    EXPECT_EQ(tickedNames(model), QStringList{"BASECOLOR"});
}

TEST_F(Channels, OnlyWorkflowChannelsShowTheWorkflowsOwn)
{
    EXPECT_FALSE(manager.showOnlyWorkflowChannels());
    manager.setSupportedChannels(scrambled());
    // With the switch on and no workflow set there is nothing to take channels from, so the
    // supplied candidates give no rows at all.
    manager.setShowOnlyWorkflowChannels(true);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(manager.exportableChannels().isEmpty());

    const UserWorkflowSPtr workflow = metallicRoughness();
    manager.setUserWorkflow(workflow);
    QStringList expected;
    for (const Usage& channel : workflow->data()->channelUsages())
        expected << channel.resolvedName();
    std::sort(expected.begin(), expected.end(), Tev::RenderableBase::lessUsageName);
    // The rows are the workflow's channels themselves and not the supplied list narrowed down:
    // "specularLevel" appears although no candidate carried that name.
    EXPECT_EQ(rowNames(model), expected);
    EXPECT_EQ(tickedNames(model), expected);
}

TEST_F(Channels, RememberedStatesMatchNamesExactlyAndComeBackSorted)
{
    manager.setUserWorkflow(metallicRoughness());
    manager.setSupportedChannels({variant(usage("Roughness", Usage::Custom)), variant(usage("metallic", Usage::Metallic)),
                                  variant(usage("emissive", Usage::Emissive))});
    // "roughness" does not name "Roughness"; the workflow still ticks it.
    const ChannelEnablementStates remembered{{"roughness", false}, {"metallic", false}, {"zzz", true}};
    QSignalSpy states(&manager, &QQChannelsManager::exportChannelEnablementStatesChanged);
    manager.setExportChannelEnablementStates(remembered);
    EXPECT_EQ(states.count(), 1);
    // An equal vector is ignored without a signal, unlike an equal list of supported channels,
    // which still causes a rebuild.
    manager.setExportChannelEnablementStates(remembered);
    EXPECT_EQ(states.count(), 1);
    // Three sources meet here: "metallic" is a workflow channel but its remembered "no" wins,
    // "Roughness" has no exact match and keeps the workflow's tick, and "emissive" has neither.
    EXPECT_EQ(tickedNames(model), QStringList{"Roughness"});
    EXPECT_TRUE(model.index(0).data(ChannelsModel::ComputationEnablementSavedRole).toBool()); // metallic
    EXPECT_FALSE(model.index(2).data(ChannelsModel::ComputationEnablementSavedRole).toBool()); // Roughness

    // A rebuild reads the same states.
    manager.setSupportedChannels(manager.supportedChannels());
    EXPECT_EQ(tickedNames(model), QStringList{"Roughness"});

    // The same pairs in another order are another vector.
    const ChannelEnablementStates reordered{{"metallic", false}, {"roughness", false}, {"zzz", true}};
    // The comparison is by position, so the same choices in another order count as a change and
    // signal again.
    manager.setExportChannelEnablementStates(reordered);
    EXPECT_EQ(states.count(), 2);

    // A click: tick, then remember. The states keep the choices of channels
    // not shown and come back in name order.
    const int emissive = rowNames(model).indexOf(QStringLiteral("emissive"));
    ASSERT_GE(emissive, 0);
    // The tick and the remembering are separate edits. The first changes what is exported; the
    // second puts the row's current tick, here true, into the states under the row's name.
    ASSERT_TRUE(model.setData(model.index(emissive), true, ChannelsModel::ComputeEnabledRole));
    ASSERT_TRUE(model.setData(model.index(emissive), true, ChannelsModel::ComputationEnablementSavedRole));
    const ChannelEnablementStates expected{{"emissive", true}, {"metallic", false}, {"roughness", false}, {"zzz", true}};
    // "zzz" and "roughness" match no row exactly, yet they survive the rewrite, so choices made
    // for another set of channels are not lost.
    EXPECT_EQ(manager.exportChannelEnablementStates(), expected);
    EXPECT_EQ(usageNames(manager.exportableChannels()), (QStringList{"Roughness", "emissive"}));

    // Forgetting a choice removes its name.
    ASSERT_TRUE(model.setData(model.index(0), false, ChannelsModel::ComputationEnablementSavedRole));
    const ChannelEnablementStates forgotten{{"emissive", true}, {"roughness", false}, {"zzz", true}};
    EXPECT_EQ(manager.exportChannelEnablementStates(), forgotten);
}

// Adds a real export filter from a preset archive to the base fixture. A failed assertion in
// SetUp() keeps the test body from running, so the tests may use both pointers without checking
// them.
class ExportFilterChannels : public Channels {
protected:
    void SetUp() override
    {
        const QString preset =
            QDir(QStringLiteral(TEV_EXPORT_PRESETS_DIR)).filePath(QStringLiteral("packed_occlusion_roughness_metallic.vgrar"));
        archive = library.importArchive(preset);
        ASSERT_NE(archive, nullptr) << preset.toStdString();
        const auto filters = library.childrenOf<Tev::Sorbex::SorbexFilterAsset>(*archive);
        // The tests speak of the preset's filter as a single thing, so an archive with none or
        // with several must stop here, before front() is called.
        ASSERT_EQ(filters.size(), 1u);
        filter = filters.front();
        ASSERT_NE(filter->getIODesc(), nullptr);
    }

    // Members of the derived fixture are destroyed before those of the base, so the library and
    // its assets go while the manager still exists.
    MaterialUtilsTest::Library library;
    Tev::Sorbex::SorbexArchiveAsset* archive = nullptr;
    Tev::Sorbex::SorbexFilterAsset* filter = nullptr;
};

TEST_F(ExportFilterChannels, AFilterTicksAllItsOutputs)
{
    QStringList outputs;
    // One output may carry several usages and each of them is a channel of its own, hence the
    // inner loop.
    for (const Tev::RenderableBase::OutputDesc* output : filter->getIODesc()->outputs)
        for (const Usage& outputUsage : output->usages)
            outputs << outputUsage.resolvedName();
    std::sort(outputs.begin(), outputs.end(), Tev::RenderableBase::lessUsageName);
    // The packed channel is peculiar to this preset; finding it shows that the description was
    // really read and that the comparisons below are not between empty lists.
    ASSERT_TRUE(outputs.contains(QStringLiteral("occlusionRoughnessMetallic")));

    manager.setSupportedChannels(scrambled());
    // With this switch on and no workflow set, a manager without a filter shows no rows. The rows
    // below therefore show that the filter outranks both the switch and the supplied list.
    manager.setShowOnlyWorkflowChannels(true);
    manager.setExportFilter(filter->ownReference());
    EXPECT_EQ(rowNames(model), outputs);
    EXPECT_EQ(tickedNames(model), outputs);
    EXPECT_EQ(usageNames(manager.exportableChannels()), outputs);

    // The same pointer again: no rebuild, no signal.
    QSignalSpy exportable(&manager, &QQChannelsManager::exportableChannelsChanged);
    QSignalSpy reset(&model, &ChannelsModel::modelReset);
    manager.setExportFilter(filter->ownReference());
    EXPECT_EQ(exportable.count(), 0);
    EXPECT_EQ(reset.count(), 0);

    // A remembered "no" wins over the filter.
    manager.setExportChannelEnablementStates({{"normal", false}});
    // The filter still decides the rows once the switch is off. One tick fewer than there are
    // outputs means that "normal" alone was lost.
    manager.setShowOnlyWorkflowChannels(false);
    EXPECT_FALSE(tickedNames(model).contains(QStringLiteral("normal")));
    EXPECT_EQ(tickedNames(model).size(), outputs.size() - 1);
}

TEST_F(ExportFilterChannels, AFilterThatRendersNothingGivesNoChannelsAndAWarning)
{
    manager.setSupportedChannels(scrambled());
    // Opened after the candidates are set, so the single expected line can come only from setting
    // the filter.
    Tev::Test::LogCapture log(Tev::CrucGUI::crucGuiLogger());
    // An archive is a valid asset reference but no filter with outputs. The supplied candidates
    // are not used as a fallback: the list becomes empty and one warning is logged.
    manager.setExportFilter(archive->ownReference());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(manager.exportableChannels().isEmpty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines().front().severity, Tev::Logger::Warning);
    EXPECT_EQ(log.lines().front().tag, "QQChannelsManager");

    // Back to no filter: the supplied list again.
    manager.setExportFilter(nullptr);
    // The candidates were kept while the filter was set, so clearing it brings back all twelve
    // rows without supplying them again.
    EXPECT_EQ(model.rowCount(), scrambled().size());
}

} // namespace
