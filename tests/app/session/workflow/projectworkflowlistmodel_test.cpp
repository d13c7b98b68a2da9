/*
 * Checks a list model that merges three sources into one list of usages: the channels of a
 * project's workflow, the outputs of an asset and the policies stored in the project. Two filter
 * models sit on top of it and split the list into workflow and custom rows. The fixture creates
 * the assets and connects the filters, but leaves the model without project and asset, so each
 * test sets what it needs. The tests then change the sources, directly or through the model, and
 * compare the rows as text. Signals and log lines are checked where a change has to reach the view
 * or a bad source has to be reported.
 */
#include "SessionTestKit.h"

#include "session/workflow/ProjectWorkflowFilter.h"
#include "session/workflow/ProjectWorkflowListModel.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "assets/AssetsLogger.h"
#include "assets/LoadLocker.h"
#include "assets/projects/ProjectAsset.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {

using Tev::CrucProject::ProjectWorkflowFilter;
using Tev::CrucProject::ProjectWorkflowListModel;
using Policy = Tev::RenderableBase::UsageEnums::ComputationPolicy;

// "name kind policy" per row.
QStringList rows(const QAbstractItemModel& model)
{
    // Takes the base model class, so the source model and both filters can be printed by the same
    // code.
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        // The last number is the policy as an integer: 0 is Auto, 1 AlwaysCompute and 2
        // AlwaysIgnore. "scan1 custom 2" is thus a custom usage that is always ignored.
        lines << QStringLiteral("%1 %2 %3")
                     .arg(index.data(ProjectWorkflowListModel::UsageName).toString(),
                          index.data(ProjectWorkflowListModel::IsCustom).toBool() ? QStringLiteral("custom")
                                                                                   : QStringLiteral("workflow"))
                     .arg(index.data(ProjectWorkflowListModel::ComputationPolicy).toInt());
    }
    return lines;
}

class ProjectWorkflowListModelTest : public SessionTest::LibraryFixture {
protected:
    void SetUp() override
    {
        // The channels are given in another order than the tests expect them in, so a model that
        // kept the order of creation would fail.
        workflowRef = workflow(QStringLiteral("Three channels"),
                               {QStringLiteral("height"), QStringLiteral("normal"), QStringLiteral("baseColor")});
        ASSERT_NE(workflowRef, nullptr);
        projectAsset = project(QStringLiteral("Project"), workflowRef);
        ASSERT_NE(projectAsset, nullptr);
        // One output has the name of a workflow channel and one has not. With the workflow in
        // place, just scan1 can become a custom row.
        scan = material(QStringLiteral("Scan"), {QStringLiteral("scan1"), QStringLiteral("baseColor")});
        ASSERT_NE(scan, nullptr);
        workflowUsages.setMode(ProjectWorkflowFilter::WorkflowUsages);
        customUsages.setMode(ProjectWorkflowFilter::CustomUsages);
        workflowUsages.setSourceModel(&model);
        customUsages.setSourceModel(&model);
    }

    ProjectWorkflowListModel model;
    // Has to follow the model whose address it takes. It watches the model's signals through every
    // test and aborts on an inconsistent one, such as a row count that changes without notice.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    ProjectWorkflowFilter workflowUsages;
    ProjectWorkflowFilter customUsages;
    Tev::Assets::AssetReference* workflowRef = nullptr;
    Tev::Assets::ProjectAsset* projectAsset = nullptr;
    SessionTest::OutputsAsset* scan = nullptr;
};

TEST_F(ProjectWorkflowListModelTest, mergesWorkflowChannelsAndAssetOutputsInDisplayOrder)
{
    // Without a project the model has no column at all; setting one gives it a single column.
    EXPECT_EQ(model.columnCount(), 0);
    model.setProject(projectAsset);
    model.setAssetRef(scan->ownReference());

    EXPECT_EQ(model.columnCount(), 1);
    // Workflow channels come first and default to 1, custom usages follow and default to 0. The
    // scan's own baseColor adds no second row, since the workflow already supplies that name.
    EXPECT_EQ(rows(model), (QStringList{"baseColor workflow 1", "normal workflow 1", "height workflow 1",
                                        "scan1 custom 0"}));
    EXPECT_EQ(rows(workflowUsages), (QStringList{"baseColor workflow 1", "normal workflow 1", "height workflow 1"}));
    EXPECT_EQ(rows(customUsages), QStringList{"scan1 custom 0"});
    // Roles count up from Qt::UserRole, which is 256, so the policy is UserRole + 3. An unknown
    // role such as 300 gives an invalid value.
    EXPECT_EQ(model.roleNames().value(259), QByteArray("computationPolicyRole"));
    EXPECT_FALSE(model.data(model.index(0, 0), 300).isValid());

    // Names that differ only in case share a row, named by the first source.
    SessionTest::OutputsAsset* upper =
        material(QStringLiteral("Upper"), {QStringLiteral("BaseColor"), QStringLiteral("SCAN1")});
    model.setAssetRef(upper->ownReference());
    // "BaseColor" disappears into the workflow's row and takes its spelling, while "SCAN1" keeps
    // its capitals because the asset is its first source here. The earlier scan1 is gone: a new
    // asset replaces the old one's outputs.
    EXPECT_EQ(rows(model), (QStringList{"baseColor workflow 1", "normal workflow 1", "height workflow 1",
                                        "SCAN1 custom 0"}));
}

// A stack keeps its reference while its layers come and go (an unsaved one
// all its life): its usages follow them. CHANNEL SETTINGS listed a
// photograph's scans only once the stack was saved.
TEST_F(ProjectWorkflowListModelTest, aStacksUsagesFollowItsLayersAsTheyComeAndGo)
{
    using namespace Tev::MetaCompositing;
    Tree prototype;
    TreeNodeControl::setMaterial(*TreeControl::newRootNode(prototype), scan->ownReference());
    Tev::Assets::AssetReference* stackRef = TreeControl::createTreeReference(prototype, QStringLiteral("Unsaved"), false);
    ASSERT_NE(stackRef, nullptr);
    auto* stack = qobject_cast<TreeAsset*>(service().getAsset(stackRef));
    ASSERT_NE(stack, nullptr);
    // Must stay in scope to the end of the test, because the tree used below belongs to the loaded
    // stack.
    const Tev::Assets::LoadLocker loaded = stack->lockLoaded();
    ASSERT_NE(stack->tree(), nullptr);
    model.setProject(projectAsset);
    model.setAssetRef(stackRef);
    EXPECT_EQ(rows(customUsages), QStringList{"scan1 custom 0"});

    SessionTest::OutputsAsset* second = material(QStringLiteral("Second"), {QStringLiteral("scan2")});
    // A reference, not a copy: the edits below change the very tree that the stack reports.
    Tree& tree = *stack->tree();
    TreeNode* layer = TreeControl::newNodeAfter(tree, TreeControl::getRootNode(tree)->id.value(), 0);
    ASSERT_NE(layer, nullptr);
    TreeNodeControl::setMaterial(*layer, second->ownReference());
    // The test edits the tree directly and so announces the change itself. The model has to pick
    // it up from this signal, as neither setAssetRef() nor resetUsages() is called again.
    emit stack->topologyChanged();
    EXPECT_EQ(rows(customUsages), (QStringList{"scan1 custom 0", "scan2 custom 0"}));

    TreeControl::removeNode(tree, layer->id.value(), false);
    emit stack->topologyChanged();
    EXPECT_EQ(rows(customUsages), QStringList{"scan1 custom 0"});
}

TEST_F(ProjectWorkflowListModelTest, writtenPolicyLandsInTheProjectAndComesBackAsTheRowsChange)
{
    model.setProject(projectAsset);
    model.setAssetRef(scan->ownReference());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Rows 0 to 2 are the workflow channels, so scan1 is row 3.
    const QModelIndex scanRow = model.index(3, 0);
    EXPECT_TRUE(model.setData(scanRow, int(Tev::RenderableBase::UsageEnums::AlwaysIgnore), 259));
    // The fallback 9 is none of the policies used here, so a missing entry cannot pass for a
    // stored one.
    EXPECT_EQ(projectAsset->usageComputationPolicies.value(QStringLiteral("scan1"), Policy(9)),
              Tev::RenderableBase::UsageEnums::AlwaysIgnore);
    // One signal, limited to the written row and role. The argument at position 2 is the list of
    // changed roles.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(changed[0][2].value<QVector<int>>(), QVector<int>{259});
    EXPECT_EQ(scanRow.data(259).toInt(), 2);

    // A policy stored for the key of a workflow channel overrides AlwaysCompute.
    EXPECT_TRUE(model.setData(model.index(0, 0), int(Tev::RenderableBase::UsageEnums::Auto), 259));
    // Policies are stored under the name in lower case: the row shows baseColor, the key is
    // basecolor.
    EXPECT_EQ(projectAsset->usageComputationPolicies.value(QStringLiteral("basecolor"), Policy(9)),
              Tev::RenderableBase::UsageEnums::Auto);
    // Rebuilds the rows from the project, which shows that the 0 read next comes from the stored
    // policy and not from a value left in the row.
    model.resetUsages();
    EXPECT_EQ(model.index(0, 0).data(259).toInt(), 0);

    // Three refused writes: a role other than the policy, a row past the last one (four rows, so
    // index 4 is invalid), and a model without a project.
    EXPECT_FALSE(model.setData(scanRow, 1, 257));
    EXPECT_FALSE(model.setData(model.index(4, 0), 1, 259));
    model.setProject(nullptr);
    EXPECT_FALSE(model.setData(model.index(0, 0), 1, 259));
}

TEST_F(ProjectWorkflowListModelTest, storedPoliciesAndMissingWorkflows)
{
    // No asset is set, so this row exists through its stored policy alone. The setter turns
    // "Wetness" into the key "wetness", and that is the name shown.
    projectAsset->setUsageComputationPolicy(QStringLiteral("Wetness"), Tev::RenderableBase::UsageEnums::AlwaysCompute);
    model.setProject(projectAsset);
    EXPECT_EQ(rows(model), (QStringList{"baseColor workflow 1", "normal workflow 1", "height workflow 1",
                                        "wetness custom 1"}));

    // A workflow that names no asset: a warning, and only the outputs and the
    // stored policies, the outputs with their stored policy or Auto.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Capturing has to start before the workflow is replaced, because the assignment itself makes
    // the model refresh and log.
    Tev::Test::LogCapture log(Tev::Assets::assetsLogger());
    // Written straight into the map, so the key is given in lower case already.
    projectAsset->usageComputationPolicies.set(QStringLiteral("scan1"), Tev::RenderableBase::UsageEnums::AlwaysIgnore);
    projectAsset->workflow = new Tev::Assets::AssetReference(QByteArrayLiteral("gone"), QString(),
                                                             Tev::Assets::AssetReference::Scope::Persistent,
                                                             projectAsset);
    // At least one reset, since the exact number is not part of what is checked.
    EXPECT_GE(reset.count(), 1);
    EXPECT_TRUE(SessionTest::logged(log, "refreshUsages(): the workflow AssetReference;id=gone"));
    model.setAssetRef(scan->ownReference());
    // With no workflow to claim it, baseColor turns into a custom row and falls from 1 to Auto, 0.
    // scan1 shows its stored 2.
    EXPECT_EQ(rows(model), (QStringList{"baseColor custom 0", "scan1 custom 2", "wetness custom 1"}));

    // A null output is reported and skipped.
    scan->addNullOutput();
    // Earlier messages are dropped so that the one found next must come from this refresh.
    log.clear();
    model.resetUsages();
    EXPECT_TRUE(SessionTest::logged(log, "contains a null output desc."));
    EXPECT_EQ(model.rowCount(), 3);

    // Without a workflow reference the list is empty, outputs or not.
    projectAsset->workflow = nullptr;
    // A null reference differs from one that leads nowhere: here even the outputs and stored
    // policies vanish from the list.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(workflowUsages.rowCount() + customUsages.rowCount(), 0);
}

TEST_F(ProjectWorkflowListModelTest, destroyedProjectEmptiesTheList)
{
    model.setProject(projectAsset);
    ASSERT_EQ(model.rowCount(), 3);
    service().deleteAsset(projectAsset);
    // The object still exists after deleteAsset() and is destroyed here. The model is not told
    // through setProject(nullptr), so it has to notice the destruction itself and drop its
    // pointer.
    delete projectAsset;
    EXPECT_EQ(model.project(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

} // namespace
