// The parameter controllers over the blend, bitmap and transformation nodes
// of a real package: every edit of the state table is one labelled undo step
// that saves as the expected file, reports its changes, and undoes and redoes
// to identical documents; the lists, the refusals, the parameters listener
// and the input value lists of compositing nodes.
#include "InputGraph.h"
#include "vgrdatacontrol/controllers/ControllerRegistration.h"

#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Filters.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/controllers/node/InputValueListController.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/controllers/parameter/ParameterModifications.h"
#include "vgrdatacontrol/controllers/parameter/ParametersListener.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace {

using namespace Tev::Test;
using Tev::Data::Vec;
using Tev::VGRData::Desc::InputInfo;

using Float1 = Vec<float, 1>;
using Float4 = Vec<float, 4>;
using Int2 = Vec<int, 2>;

// Holds the loaded package and its history and is a plain class, not a GoogleTest fixture. The
// fixture below has it as a member, so a test works with objects that were ready before SetUp ran.
class ParameterGraph {
public:
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed load
    // is recorded with EXPECT and leaves the graph null. SetUp of the fixture checks for that.
    ParameterGraph() : packages(true)
    {
        const QString path = packages.copyFixture(QStringLiteral("parameter_graph.vgr"));
        EXPECT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        // The package is tested first because a failed load leaves it null, and the constructor
        // continues after the failed EXPECT.
        graph = package ? dynamic_cast<Content::Graph*>(package->content.at(0)) : nullptr;
        history = std::make_unique<GroupedHistory>(packages.commands.data());
    }

    // Serialises the document in memory, without saving it. The text is trimmed so that blank
    // space at the end of the output makes no difference to the comparisons.
    std::string written() const { return Tev::VGRData::Content::writePackageDocument(*package).trimmed().toStdString(); }

    // First node with that uid, or null. The tests pass values of NodeUid that the fixture file
    // contains.
    Content::CompNode* node(unsigned int uid) const
    {
        for (std::size_t index = 0; index < graph->compNodes.count(); ++index) {
            if (graph->compNodes.elementAt(index)->uid.value() == uid)
                return graph->compNodes.elementAt(index);
        }
        return nullptr;
    }

    // The controller list of a filter node, as its node controller builds it.
    std::unique_ptr<ParameterControllerList> listOf(unsigned int uid) const
    {
        // Works for filter nodes, whose filter identifier leads to the library description that
        // says which parameters exist.
        Content::CompFilter* filter = node(uid)->compImplementation.compFilter();
        const auto description =
            filterByIdentifier(QString::fromStdString(filter->filter.value()));
        EXPECT_TRUE(description);
        // This list is separate from the one that the node controller of the graph keeps for the
        // same filter, so two controllers can refer to one stored parameter. Whether the filter
        // has a primary input affects the default inheritance method.
        return std::make_unique<ParameterControllerList>(ParameterControllerList::OwnerBox(filter),
                                                         description->parametersSets(),
                                                         description->hasPrimaryInput());
    }

    // Reading the last element of an empty vector is undefined, so a placeholder is returned. It
    // also makes a failed label comparison easy to understand.
    QString lastStepName() const
    {
        return history->steps.empty() ? QStringLiteral("<none>") : history->steps.back().name;
    }

    // Comes first so that it is destroyed last: the history was built from its command stack.
    PackagesHarness packages;
    Content::Package* package = nullptr;
    Content::Graph* graph = nullptr;
    std::unique_ptr<GroupedHistory> history;
};

// An unscoped enum with unsigned int beneath it, so the names can be passed straight to the
// functions that take a uid.
enum NodeUid : unsigned int { Uniform = 10, Blend = 20, Bitmap = 30, Processor = 40, Transformation = 50 };

// Provides three independent controller lists over one document, along with helpers that check an
// edit from the outside: its label, its signals, the written text, undo and redo.
class ParameterControllersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Edits that create function nodes give them new uids. Fixing the clock and the counter
        // makes these repeatable, otherwise the written documents would differ from the expected
        // files on each run.
        setUidClock([] { return std::int64_t(7000000); });
        setUidCounter(0);
        ASSERT_TRUE(graph.graph);
        // The file has to survive loading and writing unchanged. If it did not, the comparisons
        // with the expected files would fail for reasons that have nothing to do with the edits.
        ASSERT_EQ(graph.written(), WiredGraph::fixture(QStringLiteral("parameter_graph.vgr")));
        blend = graph.listOf(Blend);
        bitmap = graph.listOf(Bitmap);
        transformation = graph.listOf(Transformation);
    }

    // The clock is set for the whole process and not for one fixture, so the fixed one is taken
    // out again before other tests run.
    void TearDown() override { setUidClock({}); }

    // One edit through a controller: one step of that label, the expected
    // document, that many `changed` of the controller, and undo and redo
    // back to the documents before and after.
    void expectStep(ParameterController* controller, const QString& label, const QString& expectedFile,
                    int changes, const std::function<bool()>& edit)
    {
        // Names the expected file in failure messages. The helper is called many times from one
        // test, and its own line number would not tell which edit went wrong.
        SCOPED_TRACE(expectedFile.toStdString());
        ASSERT_TRUE(controller);
        int changed = 0;
        // The scoped connection ends with this function. A plain one would stay connected to a
        // counter that no longer exists and would be called by the next edit.
        boost::signals2::scoped_connection counting = controller->changed.connect([&changed] { ++changed; });
        const std::string before = graph.written();
        const std::size_t steps = graph.history->steps.size();
        EXPECT_TRUE(edit());
        // Stops here if the number of steps is wrong, because the undo below would otherwise take
        // back some other edit.
        ASSERT_EQ(graph.history->steps.size(), steps + 1);
        EXPECT_EQ(graph.lastStepName(), label);
        // Compared before undo and redo run, since those change the parameter again and could
        // raise the count.
        EXPECT_EQ(changed, changes);
        const std::string after = graph.written();
        EXPECT_EQ(after, WiredGraph::fixture(expectedFile));
        ASSERT_TRUE(graph.history->undo());
        EXPECT_EQ(graph.written(), before);
        // Redo leaves the edit applied. Calls in a row therefore build on each other, and each
        // expected file shows the state after the edits before it as well.
        ASSERT_TRUE(graph.history->redo());
        EXPECT_EQ(graph.written(), after);
    }

    // The edit may return whatever it likes, and its own expectations are written inside the
    // lambda. Checked here are the step count and the text, so neither an empty step nor an
    // unrecorded change passes.
    void expectNoStep(const std::function<void()>& edit)
    {
        const std::string before = graph.written();
        const std::size_t steps = graph.history->steps.size();
        edit();
        EXPECT_EQ(graph.history->steps.size(), steps);
        EXPECT_EQ(graph.written(), before);
    }

    // Declared before the lists so that they are destroyed first, while the filters they refer to
    // still exist.
    ParameterGraph graph;
    std::unique_ptr<ParameterControllerList> blend;
    std::unique_ptr<ParameterControllerList> bitmap;
    std::unique_ptr<ParameterControllerList> transformation;
};

// Reads without editing. Covered are stored values, defaults of parameters that are not stored,
// and the inheritance method that results in both cases.
TEST_F(ParameterControllersTest, ListsHoldTheShownParametersAndReadStoredValuesAndDefaults)
{
    // Image inputs are not shown; common parameters come first.
    EXPECT_FALSE(blend->findByIdentifier("source"));
    ASSERT_TRUE(blend->findByIdentifier("outputsize"));
    EXPECT_EQ(blend->controllers().front()->description()->identifier, QStringLiteral("outputsize"));
    // Kind 0 stands for the parameters common to the filters and kind 1 for those of the blend
    // itself. Opacity is found under 1 and not under 0.
    EXPECT_EQ(blend->findByIdentifier("outputsize")->parametersSetKind(), 0);
    ParameterController* opacity = blend->findByIdentifierAndKind("opacitymult", 1);
    ASSERT_TRUE(opacity);
    EXPECT_FALSE(blend->findByIdentifierAndKind("opacitymult", 0));

    // The any_cast throws if the held type differs, so these lines check the type of the value as
    // well as its content.
    EXPECT_EQ(boost::any_cast<Float1>(opacity->constantValue()), Float1{{0.5f}});
    EXPECT_EQ(opacity->valueText(), QStringLiteral("0.5"));
    EXPECT_EQ(opacity->lookupInheritanceMethod(), InheritanceMethodAbsolute);
    EXPECT_TRUE(opacity->isConstant());
    EXPECT_EQ(blend->findByParameter(opacity->parameter()), opacity);
    // A single integer stored in the older class reads as its value.
    EXPECT_EQ(boost::any_cast<unsigned int>(blend->findByIdentifier("blendingmode")->constantValue()), 3u);
    EXPECT_EQ(boost::any_cast<bool>(blend->findByIdentifier("alphablending")->constantValue()), true);

    // Implicit parameters read the default of their default method: the
    // bitmap has no primary input (method 1), the transformation has one.
    ParameterController* size = bitmap->findByIdentifier("outputsize");
    // No parameter is stored in the document, and yet the controller answers with a value and a
    // method. Code that uses parameter() has to expect null here.
    EXPECT_FALSE(size->parameter());
    EXPECT_EQ(boost::any_cast<Int2>(size->constantValue()), (Int2{{0, 0}}));
    EXPECT_EQ(size->lookupInheritanceMethod(), InheritanceMethodInherited);
    // Same parameter, other filter: because the transformation has a primary input, the method is
    // the linked one and not the plain inherited one of the bitmap.
    EXPECT_EQ(transformation->findByIdentifier("outputsize")->lookupInheritanceMethod(),
              InheritanceMethodInheritedLinked);
    // The default of a matrix that is not stored, printed as its four components with blanks
    // between them.
    EXPECT_EQ(transformation->findByIdentifier("matrix22")->valueText(), QStringLiteral("1 0 0 1"));
    EXPECT_EQ(bitmap->findByIdentifier("colorswitch")->valueText(), QStringLiteral("1"));
    // A path parameter is edited as text.
    EXPECT_EQ(boost::any_cast<std::string>(bitmap->findByIdentifier("bitmapresourcepath")->constantValue()), "");
}

// The order of the edits is fixed, as the expected files are cumulative. Inserting or moving an
// edit changes the documents of those that follow.
TEST_F(ParameterControllersTest, EachEditOfTheStateTableIsOneLabelledStepThatSavesAsExpected)
{
    ParameterController* offset = transformation->findByIdentifier("offset");
    ParameterController* opacity = blend->findByIdentifier("opacitymult");
    ParameterController* size = bitmap->findByIdentifier("outputsize");
    ParameterController* matrix = transformation->findByIdentifier("matrix22");

    // Implicit to constant.
    expectStep(offset, QStringLiteral("Parameter 'Offset' changed"), QStringLiteral("parameter_graph_1_constant.vgr"), 1,
               [&] { return offset->setValue(Vec<float, 2>{{0.25f, -0.5f}}); });
    // The edit created the stored parameter, which the controller had lacked until then and has
    // now picked up.
    EXPECT_TRUE(offset->parameter());
    // The default of the default method removes the parameter.
    expectStep(opacity, QStringLiteral("Parameter 'Opacity' changed"), QStringLiteral("parameter_graph_2_default.vgr"), 1,
               [&] { return opacity->setValue(Vec<float, 1>{{1.0f}}); });
    // Setting 1.0, the default, removes the stored parameter instead of writing it. The document
    // then holds no trace of a value that equals the default.
    EXPECT_FALSE(opacity->parameter());

    // Inheritance on a Vec<int,2> whose inherited value is zero (0x20008):
    // absolute writes the description's default, back to inherited removes.
    expectNoStep([&] { EXPECT_TRUE(size->setValue(Vec<int, 2>{{0, 0}})); });
    // The label ends in "constant" and not in "changed", as switching to absolute is named
    // differently from setting a value.
    expectStep(size, QStringLiteral("Parameter 'Output Size' constant"), QStringLiteral("parameter_graph_3_absolute.vgr"),
               1, [&] { return size->setInheritanceMethod(InheritanceMethodAbsolute); });
    EXPECT_EQ(size->lookupInheritanceMethod(), InheritanceMethodAbsolute);
    // Returning to inherited gives exactly the document from before the switch, which is why the
    // file of step 2 is expected again.
    expectStep(size, QStringLiteral("Parameter 'Output Size' changed"), QStringLiteral("parameter_graph_2_default.vgr"),
               1, [&] { return size->setInheritanceMethod(InheritanceMethodInherited); });
    // A value other than zero is stored although the method remains inherited. Setting zero
    // afterwards makes the parameter equal to its default and removes it, which leads back to file
    // 2 once more.
    expectStep(size, QStringLiteral("Parameter 'Output Size' changed"),
               QStringLiteral("parameter_graph_4_inherited_value.vgr"), 1,
               [&] { return size->setValue(Vec<int, 2>{{1, 1}}); });
    expectStep(size, QStringLiteral("Parameter 'Output Size' changed"), QStringLiteral("parameter_graph_2_default.vgr"),
               1, [&] { return size->setValue(Vec<int, 2>{{0, 0}}); });

    // Dynamic constant holding the current value.
    setUidCounter(0);
    // The uid counter was put back to 0 just before, because the edit creates function nodes and
    // the expected file contains the uids that follow from that start.
    expectStep(matrix, QStringLiteral("Parameter 'Transform matrix' changed"),
               QStringLiteral("parameter_graph_5_dynamic_constant.vgr"), 1, [&] { return matrix->makeDynamic(); });
    EXPECT_TRUE(matrix->isDynamic());
    // The constant can still be read through the function graph, while the text of the value is
    // empty for a dynamic parameter.
    EXPECT_EQ(boost::any_cast<Float4>(matrix->constantValue()), (Float4{{1.f, 0.f, 0.f, 1.f}}));
    EXPECT_EQ(matrix->valueText(), QString());
    InputInfo read;
    // The root holds a constant here and does not read an input, so there is no input information
    // to return. The same question succeeds after setDynamicInput.
    EXPECT_FALSE(matrix->dynamicInputInfo(read));

    // Dynamic input of type 512 replacing a constant: the value union and
    // the recorded method both report.
    setUidCounter(0);
    expectStep(offset, QStringLiteral("Parameter 'Offset' changed"),
               QStringLiteral("parameter_graph_6_dynamic_input.vgr"), 2,
               [&] { return offset->setDynamicInput(InputInfo{"shift", 512}); });
    // The identifier and type come back as they were given, read from the root of the function
    // graph just created.
    ASSERT_TRUE(offset->dynamicInputInfo(read));
    EXPECT_EQ(read.identifier, "shift");
    EXPECT_EQ(read.type, 512);
    // A root that reads an input has no value of its own.
    EXPECT_TRUE(offset->value().empty());

    // Reset of a dynamic parameter removes it.
    expectStep(offset, QStringLiteral("Parameter 'Offset' changed"), QStringLiteral("parameter_graph_7_reset.vgr"), 1,
               [&] { return offset->reset(); });
    // The parameter is gone from the document and not merely turned back into a constant, so
    // neither question about a dynamic value succeeds.
    EXPECT_FALSE(offset->isDynamic());
    EXPECT_FALSE(offset->dynamicInputInfo(read));
}

// Two kinds of call leave the document alone: values of the wrong type, which are refused, and
// requests for the state that already exists.
TEST_F(ParameterControllersTest, WrongValuesAndRequestsThatChangeNothingPushNothing)
{
    ParameterController* opacity = blend->findByIdentifier("opacitymult");
    ParameterController* matrix = transformation->findByIdentifier("matrix22");
    ParameterController* mode = blend->findByIdentifier("blendingmode");
    expectNoStep([&] {
        // The type must match exactly. Neither a double nor a plain float is accepted where a
        // vector with one float is expected, although the number would fit.
        EXPECT_FALSE(opacity->setValue(1.0));
        EXPECT_FALSE(opacity->setValue(1.0f));
        EXPECT_FALSE(opacity->setValue(boost::any()));
        EXPECT_FALSE(matrix->setValue(Vec<float, 3>{{1, 0, 0}}));
        // The signed 3 is refused, and the unsigned 3 a few lines down is accepted as equal to the
        // stored value. The difference lies in the type alone.
        EXPECT_FALSE(mode->setValue(3));
        // Equal values, the current method, a constant made constant, a
        // parameter already at its default.
        EXPECT_TRUE(opacity->setValue(Vec<float, 1>{{0.5f}}));
        EXPECT_TRUE(mode->setValue(3u));
        // The return values differ when nothing changes: setValue reports true for an equal value,
        // whereas setInheritanceMethod, makeConstant and reset report false. Callers cannot treat
        // false as an error in these three.
        EXPECT_FALSE(opacity->setInheritanceMethod(InheritanceMethodAbsolute));
        EXPECT_FALSE(opacity->makeConstant());
        EXPECT_FALSE(matrix->reset());
    });

    // A NaN never equals: every set writes again.
    ParameterController* offset = transformation->findByIdentifier("offset");
    // A NaN compares unequal even to itself, so the test for an equal value cannot hold. Two
    // identical calls therefore produce two steps.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::size_t steps = graph.history->steps.size();
    EXPECT_TRUE(offset->setValue(Vec<float, 2>{{nan, 0.f}}));
    EXPECT_TRUE(offset->setValue(Vec<float, 2>{{nan, 0.f}}));
    EXPECT_EQ(graph.history->steps.size(), steps + 2);

    // A value type without an editor answers empty and false.
    const Tev::VGRData::Desc::Parameter image =
        Tev::VGRData::Desc::Parameter::input(QStringLiteral("mask"), 3, 0, QStringLiteral("Mask"), QString());
    // The controller is given the address of the description, so that object is declared first and
    // outlives it.
    ParameterController unserved(&image, false, 1,
                                 ParameterController::OwnerBox(graph.node(Blend)->compImplementation.compFilter()));
    // Without a modifier for the type the edits are refused and the reads come back empty, so a
    // caller can use such a controller without a special case.
    EXPECT_FALSE(unserved.hasModifier());
    EXPECT_TRUE(unserved.constantValue().empty());
    EXPECT_FALSE(unserved.setValue(Vec<float, 1>{{1.0f}}));
    EXPECT_FALSE(unserved.setInheritanceMethod(InheritanceMethodInherited));
    EXPECT_FALSE(unserved.makeDynamic());
    EXPECT_FALSE(unserved.reset());
    EXPECT_EQ(unserved.valueText(), QString());
}

// Removing a parameter and undoing it returns the same object, possibly with connections from
// before. If the controller connected again, one edit would be reported twice.
TEST_F(ParameterControllersTest, AParameterFollowedAgainAfterUndoReportsEachChangeOnce)
{
    ParameterController* opacity = blend->findByIdentifier("opacitymult");
    // Held in a box so that the object can be compared after it has left the list and come back.
    const Tev::Data::SecuredPtr<Content::Parameter> stored = opacity->parameter();
    // 1.0 is the default of the opacity, so this removes the stored parameter and does not just
    // change it.
    ASSERT_TRUE(opacity->setValue(Float1{{1.0f}}));
    EXPECT_FALSE(opacity->parameter());
    ASSERT_TRUE(graph.history->undo());
    EXPECT_EQ(opacity->parameter().get(), stored.get());
    // The list tells of the parameter again while it still carries the
    // controller's bridges: it must not be followed twice.
    auto* list = dynamic_cast<ParameterList*>(stored->parent());
    ASSERT_NE(list, nullptr);
    // Raises the signal by hand, without an insertion behind it, to imitate a second announcement
    // of a parameter that is already followed.
    ParametersListener::getOrCreate(*list)->parameterInserted(stored, "opacitymult");
    EXPECT_EQ(opacity->parameter().get(), stored.get());
    int changed = 0;
    // Connected after the extra announcement, so the count covers just the edit below. Being
    // followed twice would show as 2.
    opacity->changed.connect([&changed] { ++changed; });
    ASSERT_TRUE(opacity->setValue(Float1{{0.75f}}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(opacity->valueText(), QStringLiteral("0.75"));
}

// A controller may outlive the place of its node in the document. Edits must then fail without
// leaving a step in the history.
TEST_F(ParameterControllersTest, ADetachedNodeRefusesInheritanceAndItsCommandsFail)
{
    ParameterController* size = bitmap->findByIdentifier("outputsize");
    ParameterController* offset = transformation->findByIdentifier("offset");
    Tev::Data::SecuredPtr<Content::CompNodes> nodes(&graph.graph->compNodes);
    // The plus sign turns the lambda into a plain function pointer. This works because it captures
    // nothing: what it needs comes in through its parameters.
    ASSERT_TRUE(commandSucceeded(executeControllerModification<Content::CompNodes>(
        +[](Content::CompNodes& list, Tev::Data::ModificationContext& context, int) {
            // The transformation, then the bitmap.
            list.erase(context, 4, 1);
            // The node further back was erased first, so index 2 still refers to the bitmap. In
            // the other order the transformation would have moved from 4 to 3.
            list.erase(context, 2, 1);
            return true;
        },
        nodes, 0, QStringLiteral("Remove"), QString())));
    expectNoStep([&] {
        // Both controllers still exist, but the filters they refer to are no longer part of the
        // document.
        EXPECT_FALSE(size->setInheritanceMethod(InheritanceMethodAbsolute));
        // The command runs, finds its target gone and reports it.
        EXPECT_FALSE(offset->setValue(Vec<float, 2>{{1.f, 1.f}}));
    });
}

// Covers the signals of a list during a rebuild and an edit, and then the way from a stored
// parameter to its controller through a lookup that can be replaced.
TEST_F(ParameterControllersTest, ListsSignalRebuildsAndChangesAndFindTheControllerOfAParameter)
{
    // The start-up registration the program runs before any lookup.
    Tev::VGRDataControl::registerParameterOwnerLookups();
    const auto description = filterByIdentifier(QStringLiteral("blend"));
    std::vector<std::string> seen;
    // The signs make one sequence out of the different signals, so the order between removals and
    // additions can be checked too.
    blend->parameterAdded.connect([&seen](unsigned int index) { seen.push_back("+" + std::to_string(index)); });
    blend->parameterRemoved.connect([&seen](unsigned int index) { seen.push_back("-" + std::to_string(index)); });
    blend->parameterChanged.connect([&seen](const std::string& identifier) { seen.push_back(identifier); });
    const int count = blend->controllers().size();
    ASSERT_GT(count, 3);
    // Removals come first and take the front entry each time, then the additions count upwards.
    // With three controllers this would read -0 -0 -0 +0 +1 +2.
    blend->rebuild(description->parametersSets(), false);
    ASSERT_EQ(int(seen.size()), 2 * count);
    for (int index = 0; index < count; ++index) {
        EXPECT_EQ(seen[std::size_t(index)], "-0");
        EXPECT_EQ(seen[std::size_t(count + index)], "+" + std::to_string(index));
    }
    seen.clear();
    // Looked up again by identifier, since the rebuild removed the former controllers from the
    // list.
    ASSERT_TRUE(blend->findByIdentifier("alphablending")->setValue(false));
    EXPECT_EQ(seen, std::vector<std::string>{"alphablending"});

    // Found through the list of the parameter's owner kind, once installed.
    ParameterController* opacity = blend->findByIdentifier("opacitymult");
    const Tev::Data::SecuredPtr<Content::Parameter> stored = opacity->parameter();
    // The graph's own node controller answers until the test installs its
    // list.
    ParameterController* real = ParameterController::fromParameter(stored);
    ASSERT_TRUE(real);
    // The controller found belongs to the list of the graph, not to the list made by this test.
    // Both refer to the same stored parameter, as the next line shows.
    EXPECT_NE(real, opacity);
    EXPECT_EQ(real->parameter().get(), stored.get());
    ParameterControllerList* list = blend.get();
    // The lookup is registered per kind of owner and for the whole process. Here it answers with
    // the list of this test, whatever object is asked about.
    ParameterControllerList::setOwnerLookup(ParameterControllerList::OwnerKind::CompFilter,
                                            [list](Tev::Data::BaseObject&) { return list; });
    EXPECT_EQ(ParameterController::fromParameter(stored), opacity);
    EXPECT_EQ(ParameterController::fromParameter({}), nullptr);
    // An empty function takes the lookup out, after which a stored parameter no longer leads to a
    // controller. The standard registration is put back at the end so that later tests find it.
    ParameterControllerList::setOwnerLookup(ParameterControllerList::OwnerKind::CompFilter, {});
    EXPECT_EQ(ParameterController::fromParameter(stored), nullptr);
    Tev::VGRDataControl::registerParameterOwnerLookups();
}

// Insertions are announced one by one in list order, including those with a repeated name. Moving
// and removing entries is not reported as an insertion.
TEST_F(ParameterControllersTest, ParametersListenerAnnouncesInsertionsInListOrderOnly)
{
    Content::FilterParamsList& parameters = graph.node(Bitmap)->compImplementation.compFilter()->parameters;
    ParametersListener* listener = ParametersListener::getOrCreate(parameters);
    // A second request returns the same listener, so the different users of one list share its
    // signals.
    EXPECT_EQ(ParametersListener::getOrCreate(parameters), listener);
    std::vector<std::string> names;
    listener->parameterInserted.connect(
        [&names](const ParametersListener::ParameterBox& parameter, const std::string& name) {
            EXPECT_EQ(parameter->name.value(), name);
            names.push_back(name);
        });
    Tev::Data::SecuredPtr<ParameterList> box(&parameters);
    ASSERT_TRUE(commandSucceeded(executeControllerModification<ParameterList>(
        +[](ParameterList& list, Tev::Data::ModificationContext& context, int) {
            // All three parameters are created in one command, and the name "first" is used twice
            // on purpose. The list accepts duplicates, and findParameter returns the earlier one.
            createParameter(context, list, QStringLiteral("first"));
            createParameter(context, list, QStringLiteral("second"));
            createParameter(context, list, QStringLiteral("first"));
            return true;
        },
        box, 0, QStringLiteral("Add"), QString())));
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "first"}));
    EXPECT_EQ(listener->findParameter("first").get(), parameters.elementAt(0));
    EXPECT_FALSE(listener->findParameter("third"));

    names.clear();
    ASSERT_TRUE(commandSucceeded(executeControllerModification<ParameterList>(
        +[](ParameterList& list, Tev::Data::ModificationContext& context, int) {
            // The move puts the entry from the front at index 2, giving second, first, first.
            // Removing "second" then leaves the two entries with the same name.
            list.move(context, 0, 2);
            return removeParameterByName(list, context, "second");
        },
        box, 0, QStringLiteral("Move"), QString())));
    // A move could be carried out as a removal and an insertion. That no name arrives shows it is
    // not announced that way.
    EXPECT_TRUE(names.empty());
    ASSERT_EQ(parameters.count(), 2u);
    EXPECT_EQ(parameters.elementAt(1)->name.value(), "first");
}

// Adds two controllers for input value lists to the setup: one over the processor, which has
// values and connections, and one over the bitmap, which starts without values.
class InputValueListTest : public ParameterControllersTest {
protected:
    void SetUp() override
    {
        ParameterControllersTest::SetUp();
        values = std::make_unique<InputValueListController>(
            Tev::Data::SecuredPtr<InputValueListController::InputValueList>(&graph.node(Processor)->inputValues));
        empty = std::make_unique<InputValueListController>(
            Tev::Data::SecuredPtr<InputValueListController::InputValueList>(&graph.node(Bitmap)->inputValues));
        // Both controllers write into the same record, so a signal from the wrong list would
        // appear in the comparison as well.
        for (InputValueListController* list : {values.get(), empty.get()}) {
            list->inserted.connect([this](std::uint64_t index) { seen.push_back("inserted " + std::to_string(index)); });
            list->removed.connect([this](std::uint64_t index) { seen.push_back("removed " + std::to_string(index)); });
            list->moved.connect([this](std::uint64_t from, std::uint64_t to) {
                seen.push_back("moved " + std::to_string(from) + " " + std::to_string(to));
            });
            list->changed.connect([this] { seen.push_back("changed"); });
        }
    }

    // Gives the identifiers that the connections of a node refer to, in stored order and with
    // duplicates, so a test can see which connections were rewritten or removed.
    std::vector<std::string> connectionsOf(unsigned int uid) const
    {
        std::vector<std::string> result;
        const Content::ConnectionList& connections = graph.node(uid)->connections;
        for (std::size_t index = 0; index < connections.count(); ++index)
            result.push_back(connections.elementAt(index)->identifier.value());
        return result;
    }

    // Declared before the controllers, so it still exists while they are being destroyed.
    std::vector<std::string> seen;
    std::unique_ptr<InputValueListController> values;
    std::unique_ptr<InputValueListController> empty;
};

// Checks how names are made and that positions are reported correctly. A move is one signal with
// both positions, not a removal followed by an insertion.
TEST_F(InputValueListTest, AddsGetUniqueNamesAndMovesAreSignalledOnce)
{
    // An empty name becomes "#input", and the second one gets the suffix _1 because the first is
    // taken. A given name is kept and just receives the leading sign.
    ASSERT_TRUE(empty->addInputValue(256, QString()));
    ASSERT_TRUE(empty->addInputValue(1, QString()));
    ASSERT_TRUE(empty->addInputValue(2, QStringLiteral("mask")));
    EXPECT_EQ(empty->identifier(empty->at(0)), "#input");
    EXPECT_EQ(empty->identifier(empty->at(1)), "#input_1");
    EXPECT_EQ(empty->identifier(empty->at(2)), "#mask");
    EXPECT_EQ(empty->type(empty->at(1)), 1u);
    EXPECT_EQ(graph.lastStepName(), QStringLiteral("Add Input Value"));
    EXPECT_EQ(seen, (std::vector<std::string>{"inserted 0", "changed", "inserted 1", "changed", "inserted 2", "changed"}));
    // The list already holds three values, and _3 is the first free suffix. An empty request and
    // "input" lead to the same result.
    EXPECT_EQ(values->uniqueIdentifier(QString()), "#input_3");
    EXPECT_EQ(values->uniqueIdentifier(QStringLiteral("input")), "#input_3");
    // The suffix is added to the full name that was asked for. "#input_1" is taken and becomes
    // "#input_1_1", it is not counted up to the next free number, and the leading sign is not
    // doubled.
    EXPECT_EQ(values->uniqueIdentifier(QStringLiteral("#input_1")), "#input_1_1");

    seen.clear();
    const auto first = values->at(0);
    ASSERT_TRUE(values->moveInputValue(0, 2));
    EXPECT_EQ(graph.lastStepName(), QStringLiteral("Move an input value"));
    EXPECT_EQ(seen, (std::vector<std::string>{"moved 0 2", "changed"}));
    // The second argument is the final position of the value, counted after it has been taken out:
    // moved from 0 to 2, it is found at index 2.
    EXPECT_EQ(values->at(2).get(), first.get());
    // Moving a value to its own place changes nothing and is refused, and so is index 3 in a list
    // of three. Neither raises a signal.
    EXPECT_FALSE(values->moveInputValue(1, 1));
    EXPECT_FALSE(values->moveInputValue(0, 3));
    EXPECT_EQ(seen.size(), 2u);
    seen.clear();
    ASSERT_TRUE(graph.history->undo());
    // Undo is reported as the move in the opposite direction, so a view can follow it without
    // rebuilding.
    EXPECT_EQ(seen, (std::vector<std::string>{"moved 2 0", "changed"}));
    EXPECT_EQ(values->at(0).get(), first.get());
}

// Connections refer to values by name, so a rename has to carry them along. Otherwise they would
// point to a value that no longer exists.
TEST_F(InputValueListTest, RenamingAValueRewritesItsConnectionsInTheSameStep)
{
    const std::string before = graph.written();
    // The test edits the attribute itself and does not go through a method of the list controller.
    // The connections must follow even when the rename comes from elsewhere.
    Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>> name(&values->find("#input")->identifier);
    ASSERT_TRUE(commandSucceeded(
        executeSetStringAttribute(&assignAttributeCallback, name, "#mask", QStringLiteral("Rename"), QString())));
    // The first and third connections used the old name and are rewritten, and the one in between
    // refers to another value and stays.
    EXPECT_EQ(connectionsOf(Processor), (std::vector<std::string>{"#mask", "#input_1", "#mask"}));
    // One report for the whole edit, although two connections were changed together with the name.
    EXPECT_EQ(seen, std::vector<std::string>{"changed"});
    const std::string after = graph.written();
    ASSERT_TRUE(graph.history->undo());
    // A single undo restores the name and the connections together, which shows that the rewriting
    // belongs to the same step.
    EXPECT_EQ(graph.written(), before);
    EXPECT_EQ(connectionsOf(Processor), (std::vector<std::string>{"#input", "#input_1", "#input"}));
    ASSERT_TRUE(graph.history->redo());
    EXPECT_EQ(graph.written(), after);
    // The mirror followed: a second rename finds the connections again.
    Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>> again(&values->find("#mask")->identifier);
    ASSERT_TRUE(commandSucceeded(
        executeSetStringAttribute(&assignAttributeCallback, again, "#m2", QStringLiteral("Rename"), QString())));
    EXPECT_EQ(connectionsOf(Processor), (std::vector<std::string>{"#m2", "#input_1", "#m2"}));
}

// Connections to a removed value go with it in one step, and undo has to return the value, its
// position and the connections.
TEST_F(InputValueListTest, RemovingAValueTakesItsConnectionsAndUndoBringsAllBack)
{
    const std::string before = graph.written();
    // The box is kept after the removal so that the controller can be asked about a value that is
    // no longer in its list.
    const auto removed = values->find("#input");
    ASSERT_TRUE(values->removeInputValue(removed));
    EXPECT_EQ(graph.lastStepName(), QStringLiteral("Remove Input Value"));
    EXPECT_EQ(connectionsOf(Processor), std::vector<std::string>{"#input_1"});
    EXPECT_EQ(values->count(), 2u);
    // The position is the one the value had before it was removed. The connections removed with it
    // raise no signals of their own here.
    EXPECT_EQ(seen, (std::vector<std::string>{"removed 0", "changed"}));
    // Gone from the document: no second edit.
    EXPECT_FALSE(values->removeInputValue(removed));
    // For a value outside the document the controller answers with an empty name and type 0
    // instead of what the object may still contain.
    EXPECT_EQ(values->identifier(removed), "");
    EXPECT_EQ(values->type(removed), 0u);
    const std::string after = graph.written();
    ASSERT_TRUE(graph.history->undo());
    EXPECT_EQ(graph.written(), before);
    // The value is back at the front and not appended at the end, as the order of the values is
    // part of the document.
    EXPECT_EQ(values->identifier(values->at(0)), "#input");
    ASSERT_TRUE(graph.history->redo());
    EXPECT_EQ(graph.written(), after);
}

} // namespace
