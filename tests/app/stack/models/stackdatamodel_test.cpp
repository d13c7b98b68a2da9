// The stage model on stacks read from fixtures: the rows, names, layer types
// and depths it lists, its selection across rebuilds, and what it does with
// damaged stack documents.
#include "StackTestSupport.h"

#include "stack/models/StackDataModel.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "support/LogCapture.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

namespace {

using namespace Tev::MetaCompositing;
using Roles = StackDataModelRoles;

// Loads small stack documents by name, shows them in one StackDataModel and checks the rows, the
// selection and the signals that result. Stages are the top rows; a filter stage has its input
// headers as children, and each header holds the stages of that input or a placeholder. Tests
// select a row through setData() with the Selected role, and calls such as blendMode(),
// selectedRenderablePresets() and deleteSelectedStage() then work on that row. Changes made behind
// the model's back, in a preset or by a render report, must reach it as well.
class StackDataModelTest : public StackTest::StackModelFixture {
protected:
    // A second show() in one test destroys the former stack while the model still shows it, and
    // hands over the new one right after.
    void show(const QString& fixture)
    {
        stack = loadStack(fixture);
        model.setTreeAsset(stack.get());
    }
    QModelIndex top(int row) const { return model.index(row, 0); }
    // Fails on a row that is already selected, since setData() answers false when the selection
    // does not change. The ASSERT leaves this helper but not the calling test, which runs on with
    // the failure recorded.
    void select(const QModelIndex& index) { ASSERT_TRUE(model.setData(index, true, Roles::Selected)); }
    QString selectedName() const
    {
        // Starts at the first row and descends into children, so a selected stage inside a filter
        // input is found too. The limit of -1 asks for all matches, of which the first is taken;
        // without a selection the name is empty.
        for (const QModelIndex& index : model.match(model.index(0, 0), Roles::Selected, true, -1,
                                                     Qt::MatchExactly | Qt::MatchRecursive))
            return index.data(Roles::Name).toString();
        return {};
    }

    std::unique_ptr<TreeAsset> stack;
    StackDataModel model;
    // Attached before a stack is shown, so it sees every reset a test causes; Fatal mode ends the
    // program at the first inconsistency.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(StackDataModelTest, FixturesGiveTheirGoldenListings)
{
    // Each line is indented by two spaces per level and ends in a number: 0 for a stage, 1 for an
    // input header, 2 for a placeholder. In filter_inputs the first input of Mixer is empty and
    // shows the placeholder, the second holds C2, and C0 is the stage below Mixer.
    const struct {
        const char* fixture;
        QStringList lines;
    } cases[] = {
        {"blend_chain", {"M1 [0]", "M2 [0]", "F [0]"}},
        {"filter_inputs",
         {"Mixer [0]", "  INPUT 1 [1]", "    Drag & drop a material here... [2]", "  INPUT 2 [1]", "    C2 [0]",
          "C0 [0]"}},
        {"inputs_without_parameter", {"Plain [0]", "  INPUT 1 [1]", "    X [0]", "C0 [0]"}},
        {"blend_without_background", {"M [0]"}},
        {"no_root", {}},
    };
    for (const auto& each : cases) {
        // Adds the fixture's name to a failure, as all cases share the same EXPECT line.
        SCOPED_TRACE(each.fixture);
        show(QString::fromLatin1(each.fixture));
        EXPECT_EQ(StackTest::listing(model), each.lines);
    }
}

TEST_F(StackDataModelTest, RowsCarryTheirBlendAndStageIds)
{
    show(QStringLiteral("blend_chain"));
    ASSERT_EQ(model.rowCount(), 3);
    // The top row joins two nodes, blend 1 and main node 3. stageNodeId() names the blend node
    // where the row has one, as 2 in the second row; the bottom row has no blend and gives 4.
    EXPECT_EQ(model.row(top(0))->blendNodeId, 1);
    EXPECT_EQ(model.row(top(0))->mainNodeId, 3);
    EXPECT_EQ(model.row(top(1))->stageNodeId(), 2);
    EXPECT_EQ(model.row(top(2))->stageNodeId(), 4);
    EXPECT_TRUE(top(0).data(Roles::IsBlendLayer).toBool());
    EXPECT_FALSE(top(2).data(Roles::IsBlendLayer).toBool());
    EXPECT_EQ(top(0).data(Roles::AssetCount).toInt(), 1);
    EXPECT_FALSE(top(0).data(Roles::Disabled).toBool());
    EXPECT_TRUE(top(0).data(Roles::IsVisible).toBool());

    select(top(1));
    EXPECT_TRUE(model.stageIsSelected());
    EXPECT_EQ(model.blendMode(), QStringLiteral("blendOpacity"));
    EXPECT_EQ(model.selectedRenderablePresets().size(), 1);
    // The answer tells whether the selection changed: a selected row cannot be selected again, nor
    // can a row that is not selected be deselected.
    EXPECT_FALSE(model.setData(top(1), true, Roles::Selected)) << "selecting twice";
    EXPECT_FALSE(model.setData(top(0), false, Roles::Selected)) << "deselecting another row";

    // The blend's own presets once the row edits its blend parameters.
    EXPECT_FALSE(model.setData(top(1), int(Roles::BlendParameters), Roles::ParametersSource));
    // The switch to the blend parameters has taken effect although setData() answered false. The
    // pointers are compared, so the model must hand out the tree's own preset, kept under the name
    // of the blend mode, and not a copy.
    const QVariantList presets = model.selectedRenderablePresets();
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets.first().value<Tev::RenderableBase::RenderablePreset*>(),
              TreeControl::getNode(*stack->tree(), 2)->presets.value(QStringLiteral("blendOpacity")));

    EXPECT_TRUE(model.setData(top(1), false, Roles::Selected));
    EXPECT_FALSE(model.stageIsSelected());
    EXPECT_TRUE(model.blendMode().isEmpty());
}

TEST_F(StackDataModelTest, ABlendWithoutBackgroundIsNoBlendLayer)
{
    show(QStringLiteral("blend_without_background"));
    select(top(0));
    EXPECT_FALSE(top(0).data(Roles::IsBlendLayer).toBool());
    EXPECT_TRUE(model.blendMode().isEmpty());
    // The node exists and has a flavour, but with nothing to blend onto the call must leave that
    // flavour as it is.
    model.setBlendMode(QStringLiteral("blendHeight"));
    EXPECT_EQ(TreeControl::getNode(*stack->tree(), 1)->flavour.value(), QStringLiteral("blendOpacity"));
}

TEST_F(StackDataModelTest, NothingShownMeansNoRows)
{
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.stageIsSelected());
    EXPECT_TRUE(model.selectedRenderablePresets().isEmpty());
    EXPECT_EQ(model.selectedImageImportDataModel(), nullptr);
    EXPECT_TRUE(model.blendMode().isEmpty());
    EXPECT_TRUE(model.isEmpty());

    show(QStringLiteral("blend_chain"));
    model.setTreeAsset(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

// The stack of a new project: a tree without nodes, whose root id names none.
TEST_F(StackDataModelTest, ANewStackListsItsTopRowWithoutAnError)
{
    // Set up before the stack is shown, because the messages of interest would come from
    // setTreeAsset().
    Tev::Test::LogCapture log(metaCompositingLogger());
    stack = std::make_unique<TreeAsset>();
    stack->initTreeAsset(QStringLiteral("new"), Tree());
    model.setTreeAsset(stack.get());
    EXPECT_TRUE(model.isEmpty());
    // The root id of a new tree names no node, which is no error.
    for (const std::string& message : log.messages())
        EXPECT_EQ(message.find("cannot find node"), std::string::npos) << message;
}

TEST_F(StackDataModelTest, HeadersNumberByTheirPlace)
{
    show(QStringLiteral("filter_inputs"));
    const QModelIndex filter = top(0);
    ASSERT_EQ(model.rowCount(filter), 2);
    EXPECT_EQ(model.index(1, 0, filter).data(Roles::Name).toString(), QStringLiteral("INPUT 2"));
    EXPECT_EQ(model.index(0, 0, model.index(0, 0, filter)).data(Roles::LayerType).toInt(),
              int(Roles::PlaceHolderLayer));
    // Goes two levels down to C2 and back up: its parent must be the second header and not the
    // filter.
    EXPECT_EQ(model.parent(model.index(0, 0, model.index(1, 0, filter))), model.index(1, 0, filter));
}

TEST_F(StackDataModelTest, ChangingTheInputCountRebuildsTheInputs)
{
    show(QStringLiteral("filter_inputs"));
    select(top(0));
    auto* preset = model.selectedRenderablePresets().first().value<Tev::RenderableBase::RenderablePreset*>();
    auto* asset = qobject_cast<Tev::RenderableBase::RenderableAsset*>(service->getAsset(preset->assetRef.value()));
    ASSERT_NE(asset, nullptr);
    // Tweaks are stored by uid, so the parameter that holds the input count is first found by its
    // identifier.
    const QList<Tev::RenderableBase::ParameterDesc*> inputs = asset->getIODesc()->findParameters(
        [](const Tev::RenderableBase::ParameterDesc& each) { return each.identifier.value() == "material_input"; });
    ASSERT_EQ(inputs.size(), 1);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Written straight into the preset and not through the model, which has to notice the change
    // itself. Going from 2 inputs to 1 removes the INPUT 2 header together with C2.
    preset->tweaks.set(inputs.first()->uid.value(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(StackTest::listing(model),
              (QStringList{"Mixer [0]", "  INPUT 1 [1]", "    Drag & drop a material here... [2]", "C0 [0]"}));
    EXPECT_EQ(selectedName(), QStringLiteral("Mixer")) << "the selection survives the rebuild";
    preset->tweaks.set(inputs.first()->uid.value(), QVariant(1));
    EXPECT_EQ(reset.count(), 1) << "the same count rebuilds nothing";
}

TEST_F(StackDataModelTest, DeletingSelectsTheStageBelowElseAbove)
{
    show(QStringLiteral("three_stages"));
    ASSERT_EQ(StackTest::listing(model), (QStringList{"Top [0]", "Middle [0]", "Bottom [0]"}));
    select(top(1));
    // Bottom moves up into the place of Middle and becomes selected. At the second deletion
    // nothing lies below Bottom, so the selection goes up to Top.
    model.deleteSelectedStage();
    EXPECT_EQ(StackTest::listing(model), (QStringList{"Top [0]", "Bottom [0]"}));
    EXPECT_EQ(selectedName(), QStringLiteral("Bottom"));

    model.deleteSelectedStage();
    EXPECT_EQ(StackTest::listing(model), QStringList{"Top [0]"});
    EXPECT_EQ(selectedName(), QStringLiteral("Top"));
}

// Reading the selected stage's presets may run the event loop (its
// structure waits for a filter to load), where another stage may get
// selected. The change is announced once the read is over, never from inside
// the getter of the property it announces (QML takes that for a binding
// loop, as the user-action fuzzer saw after undoing dropped filters).
TEST_F(StackDataModelTest, AChangeOfTheSelectionDuringItsReadIsAnnouncedAfterTheRead)
{
    show(QStringLiteral("three_stages"));
    select(top(0));
    // True just while the getter runs, which lets the handlers below tell a signal sent from
    // inside the read from a later one.
    bool reading = false;
    bool selectedDuringRead = false;
    int announcedDuringRead = 0;
    QSignalSpy presets(&model, &StackDataModel::selectedRenderablePresetsChanged);
    QSignalSpy reasons(&model, &StackDataModel::selectedLayerUnavailableReasonChanged);
    QObject::connect(&model, &StackDataModel::selectedRenderablePresetsChanged, &model, [&] {
        announcedDuringRead += reading ? 1 : 0;
    });
    // The getter's own count of fetches stands for the events its wait runs.
    QObject::connect(&model, &StackDataModel::debugStringsChanged, &model, [&] {
        // Acts once and within the read alone; without the second condition, further signals would
        // select the row again.
        if (!reading || selectedDuringRead)
            return;
        selectedDuringRead = true;
        model.setData(top(2), true, StackDataModelRoles::Selected);
    });
    reading = true;
    model.selectedRenderablePresets();
    reading = false;
    ASSERT_TRUE(selectedDuringRead);
    EXPECT_EQ(announcedDuringRead, 0);
    // Still zero after the getter has returned: the announcement waits for the event loop, which
    // processEvents() runs below.
    EXPECT_EQ(presets.count(), 0);
    EXPECT_EQ(selectedName(), QStringLiteral("Bottom"));
    QCoreApplication::processEvents();
    EXPECT_EQ(presets.count(), 1) << "the change is announced once the read is over";
    EXPECT_EQ(reasons.count(), 1);
    EXPECT_EQ(model.selectedRenderablePresets(), model.selectedRenderablePresets());
    // Gives an announcement that was queued by mistake the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(presets.count(), 1) << "a read without a change announces nothing";
}

TEST_F(StackDataModelTest, AnotherStackKeepsTheSelectionWhenAsked)
{
    show(QStringLiteral("blend_chain"));
    select(top(1));
    model.setData(top(1), int(Roles::BlendParameters), Roles::ParametersSource);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setTreeAsset(stack.get());
    EXPECT_EQ(reset.count(), 0) << "the same stack again";

    model.setKeepPresetsOpened(true);
    // A second load of the same document: another object with equal content, so the selected stage
    // can be found again in it.
    auto other = loadStack(QStringLiteral("blend_chain"));
    model.setTreeAsset(other.get());
    ASSERT_TRUE(model.stageIsSelected());
    EXPECT_EQ(selectedName(), QStringLiteral("M2"));
    // The choice between stage and blend parameters is carried over along with the selection.
    EXPECT_EQ(top(1).data(Roles::ParametersSource).toInt(), int(Roles::BlendParameters));

    model.setKeepPresetsOpened(false);
    model.setTreeAsset(stack.get());
    EXPECT_FALSE(model.stageIsSelected());
    stack = std::move(other);
}

TEST_F(StackDataModelTest, DamagedDocumentsGiveRowsOnlyForWhatReads)
{
    Tev::Test::LogCapture log(metaCompositingLogger());
    show(QStringLiteral("damaged"));
    EXPECT_EQ(StackTest::listing(model), (QStringList{"A [0]", "B [0]", "  INPUT 1 [1]",
                                                      "    Drag & drop a material here... [2]", "C [0]"}));
    show(QStringLiteral("unknown_type"));
    ASSERT_EQ(model.rowCount(), 2);
    // A stage of unknown type keeps its row, named as missing and disabled, so the stack still
    // shows that something stands there.
    EXPECT_EQ(top(1).data(Roles::Name).toString(), QStringLiteral("Missing asset"));
    EXPECT_TRUE(top(1).data(Roles::Disabled).toBool());
    EXPECT_FALSE(log.lines().empty());
}

TEST_F(StackDataModelTest, RenderReportsRefreshStatusesAndSurfaces)
{
    show(QStringLiteral("blend_chain"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inputs(&model, &StackDataModel::selectedStageInputsChanged);
    model.renderingTreeNode(2);
    // All top rows are reported in one signal, whose third argument lists the changed roles; just
    // the two status roles may appear in it.
    ASSERT_EQ(changed.count(), 1) << "one range of three top rows";
    EXPECT_EQ(changed.first().at(2).value<QVector<int>>(),
              (QVector<int>{Roles::MainNodeStatus, Roles::BlendNodeStatus}));
    model.renderedTreeNode(5, {});
    EXPECT_EQ(inputs.count(), 0) << "not the node being rendered";
    model.renderedTreeNode(2, {});
    EXPECT_EQ(inputs.count(), 1);
    // Three reports, three changes in total: the one for node 5 left the selected stage's inputs
    // alone, the one for node 2 announced them.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(top(0).data(Roles::MainNodeStatus).value<Roles::NodeStatus>(), Roles::NodeStatus::Invalid)
        << "no renderer knows the node";
}

TEST_F(StackDataModelTest, UnknownRolesAreLoggedAndInvalid)
{
    show(QStringLiteral("blend_chain"));
    // Started after the fixture is shown, so nothing logged while loading counts towards the
    // single message expected.
    Tev::Test::LogCapture log(metaCompositingLogger());
    EXPECT_FALSE(top(0).data(Qt::DisplayRole).isValid());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages().front(), "Requesting data for un unknown role");
    EXPECT_EQ(model.roleNames().value(Roles::Disabled), QByteArray("disabledRole"));
    // Adding or removing a role name changes this number.
    EXPECT_EQ(model.roleNames().size(), 12);
}

} // namespace
