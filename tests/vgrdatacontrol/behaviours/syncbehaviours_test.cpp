// The synchronisation behaviours under the data notifier on two real
// packages: root outputs, primary inputs, output usages, function types,
// function instance connections and the propagation of input identifiers.
// Every edit is checked in its own modification and undone byte for byte.
#include "BehaviourPackages.h"
#include "image/core/DebugListener.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdata/library/OutputUsage.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/controllers/interface/InputController.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"

#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tev::VGRDataControl;
using Tev::Data::ModificationContext;
namespace Content = Tev::VGRData::Content;

namespace {

// Collects the messages of one level, in order of arrival, so that a test can compare everything
// that was reported with one expected list.
class WarningCapture : public Tev::DebugListener {
public:
    void message(uint32_t level, const char* text, const char* sourceFile, int32_t line) override
    {
        // Other levels are dropped. Null text or source becomes an empty string, because building
        // a std::string from a null pointer is undefined.
        if (level == 2)
            warnings.push_back({text ? text : "", sourceFile ? sourceFile : "", line});
    }
    struct Warning {
        std::string text;
        std::string source;
        int32_t line;
        // Lets EXPECT_EQ compare whole vectors of warnings; text, source and line must all match.
        bool operator==(const Warning& other) const
        {
            return text == other.text && source == other.source && line == other.line;
        }
    };
    std::vector<Warning> warnings;
};

// GoogleTest finds this overload by argument lookup, so it has to stay in the namespace of
// WarningCapture. Without it a failed comparison would show the warnings as raw bytes.
void PrintTo(const WarningCapture::Warning& warning, std::ostream* stream)
{
    *stream << '"' << warning.text << "\" " << warning.source << ':' << warning.line;
}

// Every test gets its own packages, so edits that are left in place at the end of one test do not
// reach the next. Only process-wide objects outlive the fixture.
class SyncBehavioursTest : public ::testing::Test {
protected:
    // The list is read from packages here, which works because packages is declared before watched
    // and is therefore already built.
    SyncBehavioursTest() : watched(packages.list()) {}

    Content::Graph* graph(Content::Package* package, const char* identifier) const
    {
        return packages.item<Content::Graph>(package, identifier);
    }
    Content::Function* function(Content::Package* package, const char* identifier) const
    {
        return packages.item<Content::Function>(package, identifier);
    }
    // Null when the function's value holds something other than a function graph. The callers
    // dereference the result directly, so they use it only for functions known to have a graph.
    static Content::FuncGraph* body(Content::Function* function)
    {
        return dynamic_cast<Content::FuncGraph*>(function->paramValue.held());
    }
    // Gives the first input with this identifier, or null when there is none. It looks at the
    // current name, so a renamed input has to be asked for by its new one.
    static Content::ParamInput* input(Tev::Data::ContainerList<Content::ParamInput>& inputs, const char* identifier)
    {
        for (std::size_t index = 0; index < inputs.count(); ++index) {
            if (inputs.elementAt(index)->identifier.value() == identifier)
                return inputs.elementAt(index);
        }
        return nullptr;
    }
    // Gives count() when no input has the identifier. That is one past the last index, so callers
    // that erase at the result must name an input that exists.
    static std::size_t indexOf(Tev::Data::ContainerList<Content::ParamInput>& inputs, const char* identifier)
    {
        for (std::size_t index = 0; index < inputs.count(); ++index) {
            if (inputs.elementAt(index)->identifier.value() == identifier)
                return index;
        }
        return inputs.count();
    }

    // Runs the edit, checks its result, undoes it and expects both files as
    // they were saved before.
    template <class Check>
    void editThenUndo(const char* what, std::function<bool(ModificationContext&)> change, Check check)
    {
        // The change is moved out of the parameter, so the act can run only once; actThenUndo
        // calls it exactly once. The reference capture is fine because the call ends before change
        // goes out of scope.
        actThenUndo(what, [this, &change] { return packages.edit(std::move(change)); }, check);
    }

    // The same for an edit through a controller: one undoable step.
    template <class Act, class Check>
    void actThenUndo(const char* what, Act act, Check check)
    {
        // Names the case in each failure message below, since many cases share these same lines.
        SCOPED_TRACE(what);
        // Both packages are saved even if the edit touches only one, because a behaviour may carry
        // an edit of one package over into the other.
        const QByteArray savedP = packages.xml(packages.p);
        const QByteArray savedQ = packages.xml(packages.q);
        const int steps = packages.harness.modifier->history().undoCount();
        // A failed ASSERT leaves only this helper, and one inside check leaves only that lambda.
        // The undo still runs after a failed check, and the test goes on to its next case.
        ASSERT_TRUE(act());
        // Exactly one new step means that whatever the behaviours corrected was recorded together
        // with the edit. With a second step, the single undo below would take back only half of
        // it.
        ASSERT_EQ(packages.harness.modifier->history().undoCount(), steps + 1);
        check();
        ASSERT_TRUE(packages.undo());
        // Compared as std::string so that a difference is printed as readable text and not as a
        // list of bytes.
        EXPECT_EQ(packages.xml(packages.p).toStdString(), savedP.toStdString());
        EXPECT_EQ(packages.xml(packages.q).toStdString(), savedQ.toStdString());
    }

    // The order of these three members matters. The capture has to exist before the packages are
    // loaded and watched, or the warnings of that phase would be lost, and watched needs packages.
    // Destruction runs the other way round, so the capture also goes last.
    WarningCapture capture;
    Tev::Test::BehaviourPackages packages;
    Tev::Test::WatchedPackages watched;
};

// Makes no edit at all: everything compared here was reported while the fixture was being built.
TEST_F(SyncBehavioursTest, LoadingReportsRootOutputsPrimaryInputsAndFunctionTypesWithoutChanges)
{
    ASSERT_TRUE(packages.p && packages.q);
    const std::string gaps = PkgUrl::fromObject(graph(packages.p, "gaps")).toStdString();
    const std::string caller = PkgUrl::fromObject(function(packages.p, "caller")).toStdString();
    // Checks the form of the address once by hand, since the expected warnings below are put
    // together from it.
    ASSERT_EQ(gaps, "pkg:///gaps?dependency=" + std::to_string(packages.uidOf(packages.p)));
    const std::string behaviours = "tevcommon/vgrdatacontrol/src/behavior/";
    // The texts are matched byte for byte, including spelling, spacing and the final line break.
    // The line numbers belong to the expected values as well.
    const std::vector<WarningCapture::Warning> expected{
        {"Root Output Missing for 2001 graph ouput in graph " + gaps + "\n", behaviours + "behaviorsyncgraphrootoutput",
         111},
        {"Root Output Missing for 2003 graph ouput in graph " + gaps + "\n", behaviours + "behaviorsyncgraphrootoutput",
         111},
        {"Primary Input wrong uid must be 2102in graph :" + gaps + "\n",
         behaviours + "behaviorsyncgraphprimaryinput", 145},
        {"Function type: 65536 not synchronised with root node: 0 in function " + caller + "\n",
         behaviours + "behaviorsyncfunctiontype", 115},
    };
    // Comparing the whole vector also fixes the order of the reports and shows that nothing else
    // was reported at this level.
    EXPECT_EQ(capture.warnings, expected);
    // The reported values are still as they were read: one root output, primary input 0 and type
    // 0. Corrections come only with an edit, as the following tests show.
    EXPECT_EQ(graph(packages.p, "gaps")->root.rootOutputs.count(), 1u);
    EXPECT_EQ(graph(packages.p, "gaps")->primaryInput.value(), 0u);
    EXPECT_EQ(function(packages.p, "caller")->type.value(), 0u);
}

TEST_F(SyncBehavioursTest, EnablingARootAppendsTheMissingRootOutputs)
{
    ASSERT_TRUE(packages.p && packages.q);
    Content::Graph* off = graph(packages.p, "off");
    Content::Graph* gaps = graph(packages.p, "gaps");
    editThenUndo(
        "disabled root enabled",
        [off](ModificationContext& context) {
            // The undo of this edit must disable the root again and also take away the record that
            // was appended for it.
            off->root.disabled.setValue(context, false);
            return true;
        },
        [off] {
            // The count has to be asserted before elementAt(0) is used. Apart from the output uid,
            // the appended record holds plain defaults: zero, an empty tag and not disabled.
            ASSERT_EQ(off->root.rootOutputs.count(), 1u);
            const Content::RootOutput& record = *off->root.rootOutputs.elementAt(0);
            EXPECT_EQ(record.output.value(), 2501u);
            EXPECT_EQ(record.format.value(), 0u);
            EXPECT_EQ(record.mipmaps.value(), 0u);
            EXPECT_EQ(record.usertag.value(), "");
            EXPECT_FALSE(record.disabled.value());
        });
    // Disabling changes nothing (undoing it would enable the root again).
    ASSERT_TRUE(packages.edit([gaps](ModificationContext& context) {
        // Done with a plain edit so that the root stays disabled as the starting point of the next
        // case.
        gaps->root.disabled.setValue(context, true);
        return true;
    }));
    EXPECT_EQ(gaps->root.rootOutputs.count(), 1u);
    // The records come after the existing one, in graph output order.
    editThenUndo(
        "root enabled again", [gaps](ModificationContext& context) {
            gaps->root.disabled.setValue(context, false);
            return true;
        },
        [gaps] {
            // The two uids named in the loading warnings, 2001 and 2003, are now recorded behind
            // 2002, which was there before: one record plus two makes three.
            ASSERT_EQ(gaps->root.rootOutputs.count(), 3u);
            EXPECT_EQ(gaps->root.rootOutputs.elementAt(0)->output.value(), 2002u);
            EXPECT_EQ(gaps->root.rootOutputs.elementAt(1)->output.value(), 2001u);
            EXPECT_EQ(gaps->root.rootOutputs.elementAt(2)->output.value(), 2003u);
        });
}

TEST_F(SyncBehavioursTest, PrimaryInputIsCorrectedInTheEditThatMadeItWrong)
{
    ASSERT_TRUE(packages.p && packages.q);
    Content::Graph* gaps = graph(packages.p, "gaps");
    // The value read from the file is wrong: any edit of it is corrected,
    // and so would be an undo back to it.
    ASSERT_TRUE(packages.edit([gaps](ModificationContext& context) {
        // The field already holds 0, so even writing the same value again is enough to have it
        // corrected to 2102.
        gaps->primaryInput.setValue(context, 0);
        return true;
    }));
    // The cases below rely on this valid starting value. From a wrong one, the undo would be
    // corrected too and the saved bytes would not come back.
    ASSERT_EQ(gaps->primaryInput.value(), 2102u);
    const struct {
        unsigned int set;
        // Each row is the value written and the value found after the edit. 2103 is accepted as it
        // stands, while 2101, 0 and the unknown 4242 are all replaced by 2102.
        unsigned int expected;
    } cases[] = {{2101, 2102}, {0, 2102}, {2103, 2103}, {4242, 2102}};
    for (const auto& row : cases) {
        // Each row is undone before the next, so every one starts from 2102 and the order of the
        // rows does not matter.
        editThenUndo(
            "primary input set",
            [gaps, &row](ModificationContext& context) {
                gaps->primaryInput.setValue(context, row.set);
                return true;
            },
            [gaps, &row] { EXPECT_EQ(gaps->primaryInput.value(), row.expected) << row.set; });
    }
    // Another image input in front keeps a valid value.
    editThenUndo(
        "image inputs reordered",
        [gaps](ModificationContext& context) {
            // The second number is an offset: the input at index 2 goes two places forward to
            // index 0. The choice of 2102 is kept although 2103 now comes first.
            gaps->paraminputs.move(context, 2, -2);
            return true;
        },
        [gaps] { EXPECT_EQ(gaps->primaryInput.value(), 2102u); });
    editThenUndo(
        "primary input removed",
        [gaps](ModificationContext& context) {
            // With input "b" gone, 2102 names nothing any more and the remaining image input,
            // 2103, takes its place.
            gaps->paraminputs.erase(context, indexOf(gaps->paraminputs, "b"), 1);
            return true;
        },
        [gaps] { EXPECT_EQ(gaps->primaryInput.value(), 2103u); });
    editThenUndo(
        "image inputs removed",
        [gaps](ModificationContext& context) {
            // Takes out indices 1 and 2 and leaves the input at index 0. As no image input is left
            // to choose, the value stays at 2102; it becomes 0 only when the list is empty, as in
            // the next case.
            gaps->paraminputs.erase(context, 1, 2);
            return true;
        },
        [gaps] { EXPECT_EQ(gaps->primaryInput.value(), 2102u); });
    editThenUndo(
        "all inputs removed",
        [gaps](ModificationContext& context) {
            gaps->paraminputs.erase(context, 0, 3);
            return true;
        },
        [gaps] { EXPECT_EQ(gaps->primaryInput.value(), 0u); });
}

TEST_F(SyncBehavioursTest, UsageNamesAreCollectedOnce)
{
    ASSERT_TRUE(packages.p && packages.q);
    Tev::VGRData::Desc::OutputUsage* usages = Tev::VGRData::Desc::OutputUsage::instance();
    // Both names were collected without any edit here, so they are known before the spy starts to
    // count.
    EXPECT_TRUE(usages->contains(QStringLiteral("stonecolour")));
    EXPECT_TRUE(usages->contains(QStringLiteral("mine")));
    // The usage list is shared by the whole process and nothing here removes entries. A fixed name
    // could already be known when the tests are repeated in one process, and then no signal would
    // come.
    const QString typed = QStringLiteral("typed usage %1").arg(QRandomGenerator::global()->generate());
    // Created after loading, so it counts only the names added by the edits below.
    QSignalSpy added(usages, &Tev::VGRData::Desc::OutputUsage::entryAdded);
    Content::GraphOutputsList& outputs = graph(packages.p, "gaps")->graphOutputs;
    ASSERT_TRUE(packages.edit([&](ModificationContext& context) {
        // Overwriting the name of an existing usage must be noticed, not only the insertion of a
        // new usage.
        outputs.elementAt(1)->usages.elementAt(0)->name.setValue(context, typed.toStdString());
        return true;
    }));
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toString(), typed);
    // The same name on another output, inserted in an edit that also moves
    // other usages, adds nothing.
    ASSERT_TRUE(packages.edit([&](ModificationContext& context) {
        // Both go in at index 0, so "mine" ends up in front of the typed name. The move below then
        // swaps the two, which mixes insertions and a move in a single modification.
        for (const char* name : {"first", "second"}) {
            auto usage = std::make_unique<Content::Usage>();
            usage->name.fromString(name == std::string("first") ? typed.toStdString() : "mine");
            std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
            objects.push_back(std::move(usage));
            outputs.elementAt(0)->usages.insert(context, 0, objects);
        }
        outputs.elementAt(0)->usages.move(context, 1, -1);
        return true;
    }));
    // Still the one signal from the first edit: the typed name and "mine" were both known already.
    EXPECT_EQ(added.count(), 1);
}

TEST_F(SyncBehavioursTest, FunctionTypeFollowsTheRootNode)
{
    ASSERT_TRUE(packages.p && packages.q);
    Content::Function* noise = function(packages.q, "noise");
    Content::Function* caller = function(packages.p, "caller");
    editThenUndo(
        "root node type changed",
        [noise](ModificationContext& context) {
            // The edit touches the node and not the function, yet the function's own type has to
            // follow, because this node is the root of its graph.
            body(noise)->paramNodes.elementAt(0)->type.setValue(context, 512);
            return true;
        },
        [noise] { EXPECT_EQ(noise->type.value(), 512u); });
    // No controller sets a root node that is not in the graph.
    editThenUndo(
        "root node set to an unknown uid",
        [noise](ModificationContext& context) {
            // A uid that matches no node gives type 0. This differs from root node 0, which gives
            // 65536 further down.
            body(noise)->rootnode.setValue(context, 999);
            return true;
        },
        [noise] { EXPECT_EQ(noise->type.value(), 0u); });
    // The type read from the file is wrong; the first edit of the root
    // node corrects it.
    ASSERT_TRUE(packages.edit([caller](ModificationContext& context) {
        // Left in place on purpose: the undo checks that follow need a function type that already
        // agrees with the root node.
        body(caller)->rootnode.setValue(context, 0);
        return true;
    }));
    ASSERT_EQ(caller->type.value(), 65536u);
    FuncGraphController* callerGraph = FuncGraphController::fromGraph(FuncGraphController::GraphBox(body(caller)));
    ASSERT_NE(callerGraph, nullptr);
    // The constant is the second node of the graph, uid 3020. It is set through its controller to
    // show that this path leads to the same correction as a direct edit.
    FuncNodeController* constant =
        callerGraph->nodeControllerOf(FuncNodeController::FuncNodeBox(body(caller)->paramNodes.elementAt(1)));
    ASSERT_NE(constant, nullptr);
    actThenUndo(
        "root node set",
        [callerGraph, constant] {
            // The returned true says only that the call was made. That it really changed something
            // is shown by the step count in actThenUndo.
            callerGraph->setOutputNode(constant);
            return true;
        },
        [caller] {
            EXPECT_EQ(body(caller)->rootnode.value(), 3020u);
            // Root node and type change in one step, from 65536 to the 256 of the new root. The
            // undo returns both.
            EXPECT_EQ(caller->type.value(), 256u);
        });
    // A node that never was the root node changes nothing.
    editThenUndo(
        "other node type changed",
        [caller](ModificationContext& context) {
            // The root node is 0 again after the undo above, so the type of this node has no
            // bearing on the function and 65536 stays.
            body(caller)->paramNodes.elementAt(2)->type.setValue(context, 32);
            return true;
        },
        [caller] { EXPECT_EQ(caller->type.value(), 65536u); });
}

TEST_F(SyncBehavioursTest, RemovedFunctionInputsTakeTheirInstanceConnections)
{
    ASSERT_TRUE(packages.p && packages.q);
    Content::Function* noise = function(packages.q, "noise");
    // The instance lies in one package and the function it calls in the other, so each case below
    // checks an effect across packages.
    Content::FuncNode* instance = body(function(packages.p, "caller"))->paramNodes.elementAt(0);
    // Reads the identifiers anew on each call, in list order and with duplicates, so it can be
    // used before and after an edit.
    const auto connections = [instance] {
        std::vector<std::string> identifiers;
        for (std::size_t index = 0; index < instance->connections.count(); ++index)
            identifiers.push_back(instance->connections.elementAt(index)->identifier.value());
        return identifiers;
    };
    const auto inputs = [](Tev::Data::ContainerList<Content::ParamInput>& list) {
        return InputsController::fromParamInputs(Tev::Data::SecuredPtr<ParamInputList>(&list));
    };
    actThenUndo(
        "input removed",
        [&] {
            // The controller is kept in a local variable for as long as the input found through it
            // is in use.
            const auto controller = inputs(noise->paraminputs);
            return controller->removeInputTweak(controller->findInputByIdentifier(std::string("amount")));
        },
        [&] { EXPECT_EQ(connections(), std::vector<std::string>{"seed"}); });
    // Also shows the starting state: a new input adds no connection, so the instance still has
    // "amount", "seed", "amount". In the case above, removing "amount" took both of its
    // connections and left "seed".
    editThenUndo(
        "input added",
        [noise](ModificationContext& context) {
            std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
            objects.push_back(Content::ParamInput::create(QStringLiteral("gain"), 256, false, 304));
            noise->paraminputs.insert(context, 0, objects);
            return true;
        },
        [&] { EXPECT_EQ(connections(), (std::vector<std::string>{"amount", "seed", "amount"})); });
    // Inputs reordered, then the identifier recorded for the input is the
    // one its removal looks for, whatever it is called now.
    ASSERT_TRUE(packages.edit([noise](ModificationContext& context) {
        // Position and name change in one edit, so neither the old index nor the current name of
        // the input can lead to the right connection on its own.
        noise->paraminputs.move(context, 2, -2);
        input(noise->paraminputs, "seed")->identifier.setValue(context, "renamed");
        return true;
    }));
    editThenUndo(
        "renamed input removed",
        [noise](ModificationContext& context) {
            noise->paraminputs.erase(context, indexOf(noise->paraminputs, "renamed"), 1);
            // The input is called "renamed" by now, yet the connection that goes is the one that
            // was "seed" at the start. Both "amount" connections stay.
            return true;
        },
        [&] { EXPECT_EQ(connections(), (std::vector<std::string>{"amount", "amount"})); });
}

TEST_F(SyncBehavioursTest, RenamedInputsRenameTheirReferences)
{
    ASSERT_TRUE(packages.p && packages.q);
    Content::Graph* stone = graph(packages.q, "stone");
    // For each parameter of the graph's first node, gives the string held by the first data of the
    // first node in the parameter's function. These strings are where references to inputs by name
    // show up.
    const auto getterTexts = [](Content::Graph* graph) {
        std::vector<std::string> texts;
        Content::CompFilter* filter = graph->compNodes.elementAt(0)->compImplementation.compFilter();
        for (std::size_t index = 0; index < filter->parameters.count(); ++index) {
            auto* body = dynamic_cast<Content::FuncGraph*>(filter->parameters.elementAt(index)->paramValue.held());
            auto* text = dynamic_cast<Content::ConstantValueString*>(
                body->paramNodes.elementAt(0)->funcDatas.elementAt(0)->constantValue.held());
            texts.push_back(text->value());
        }
        return texts;
    };
    // Held for the whole test: the input controllers belong to it.
    const auto stoneInputs =
        InputsController::fromParamInputs(Tev::Data::SecuredPtr<ParamInputList>(&stone->paraminputs));
    // Asks both finders because the test renames one input that is connectable and one that is
    // not.
    const auto controllerOf = [&stoneInputs](const char* identifier) {
        InputController* input = stoneInputs->findInputByIdentifier(std::string(identifier));
        return input ? input : stoneInputs->findEntryByIdentifier(std::string(identifier));
    };
    actThenUndo(
        "float input renamed", [&] { return controllerOf("scale")->setIdentifier(QStringLiteral("size")); },
        [&] {
            // Only the first parameter's string follows the rename; the second keeps "scale". The
            // other graph in the same package keeps its own "scale" too, so a rename reaches only
            // its own graph.
            EXPECT_EQ(getterTexts(stone), (std::vector<std::string>{"size", "scale"}));
            EXPECT_EQ(getterTexts(graph(packages.q, "other")), std::vector<std::string>{"scale"});
        });
    editThenUndo(
        "float input removed",
        [stone](ModificationContext& context) {
            // Removing the input blanks the reference instead of leaving a name that no longer
            // exists.
            stone->paraminputs.erase(context, indexOf(stone->paraminputs, "scale"), 1);
            return true;
        },
        [&] { EXPECT_EQ(getterTexts(stone), (std::vector<std::string>{"", "scale"})); });

    Content::Graph* wall = graph(packages.p, "wall");
    const auto connectionsIn = [&](Content::Graph* owner, unsigned int uid) {
        std::vector<std::string> identifiers;
        Content::CompNode* node = packages.node(owner, uid);
        for (std::size_t index = 0; index < node->connections.count(); ++index)
            identifiers.push_back(node->connections.elementAt(index)->identifier.value());
        return identifiers;
    };
    const auto connectionsOf = [&](unsigned int uid) { return connectionsIn(wall, uid); };
    // A third package instances the graph too.
    Content::Package* r = packages.readR();
    ASSERT_NE(r, nullptr);
    Content::Graph* ledge = graph(r, "ledge");
    ASSERT_NE(ledge, nullptr);
    // Saved separately, since actThenUndo compares only the two packages of the fixture.
    const QByteArray savedR = packages.xml(r);
    actThenUndo(
        "connectable input renamed", [&] { return controllerOf("source")->setIdentifier(QStringLiteral("input")); },
        [&] {
            // The connection is found by its name and not by its position: it comes first in node
            // 1010 and second in node 4010. The other connections keep their names and places, and
            // node 1030 keeps its "source".
            EXPECT_EQ(connectionsOf(1010), (std::vector<std::string>{"input", "mask"}));
            EXPECT_EQ(connectionsOf(1020), std::vector<std::string>{"input"});
            EXPECT_EQ(connectionsOf(1030), (std::vector<std::string>{"in", "source"}));
            EXPECT_EQ(connectionsIn(ledge, 4010), (std::vector<std::string>{"mask", "input"}));
        });
    // The undo has to restore the third package as well, although the rename was made in another
    // one.
    EXPECT_EQ(packages.xml(r).toStdString(), savedR.toStdString());

    // An instance whose graph cannot be resolved keeps its connection.
    ASSERT_TRUE(packages.edit([&](ModificationContext& context) {
        // Stays in place, so that node 1020 points to a graph that does not exist during the next
        // case.
        packages.node(wall, 1020)->compImplementation.compInstance()->path.setValue(
            context, packages.qUrl("missing").toStdString());
        return true;
    }));
    editThenUndo(
        "connectable input renamed past an unresolved instance",
        [stone](ModificationContext& context) {
            input(stone->paraminputs, "source")->identifier.setValue(context, "input");
            return true;
        },
        [&] {
            // Node 1010 still resolves and follows the rename, so one unresolved instance does not
            // stop the propagation to the others.
            EXPECT_EQ(connectionsOf(1010), (std::vector<std::string>{"input", "mask"}));
            EXPECT_EQ(connectionsOf(1020), std::vector<std::string>{"source"});
        });

    // Renamed and back in separate edits: both follow; the same name again
    // changes nothing.
    for (const char* name : {"size", "scale", "scale"}) {
        ASSERT_TRUE(packages.edit([stone, name](ModificationContext& context) {
            // The input at index 0 is looked up by whatever name it has at the moment, because
            // each pass changes it: "scale" to "size", back to "scale", then "scale" once more.
            input(stone->paraminputs, stone->paraminputs.elementAt(0)->identifier.value().c_str())
                ->identifier.setValue(context, name);
            return true;
        }));
        EXPECT_EQ(getterTexts(stone), (std::vector<std::string>{name, "scale"})) << name;
    }
}

TEST(PropagateInputIdentifier, AcceptsInputsByTypeAndConnectability)
{
    using namespace Tev::VGRDataControl::Behavior;
    // The connectable column is also the expected answer for image inputs. Type 0x4000 is accepted
    // by neither of the two, and no row is accepted by both.
    const struct {
        unsigned int type;
        bool connectable;
        bool variable;
    } cases[] = {{256, false, true}, {4, false, true}, {128, false, true}, {2048, false, true},
                 {0x4000, false, false}, {1, true, false}, {2, true, false}};
    for (const auto& row : cases) {
        const auto input = Content::ParamInput::create(QStringLiteral("x"), row.type, row.connectable, 1);
        EXPECT_EQ(PropagateVariableInputIdentifier::accepts(input.get()), row.variable) << row.type;
        EXPECT_EQ(PropagateImageInputIdentifier::accepts(input.get()), row.connectable) << row.type;
    }
    Content::Graph graph;
    // An object that is not an input at all is refused rather than taken for one.
    EXPECT_FALSE(PropagateVariableInputIdentifier::accepts(&graph));
}

TEST(ContentLookups, ParentFindersStartAtTheObjectItself)
{
    Content::CompNode node;
    EXPECT_EQ(Content::findParentCompNode(&node), &node);
    auto connection = std::make_unique<Content::Connection>();
    // The address is noted before the unique_ptr is moved into the node, since connection is empty
    // afterwards.
    Content::Connection* raw = connection.get();
    node.connections.appendWithoutHistory(nullptr, std::move(connection));
    // The search climbs two levels, from the identifier to its connection and on to the node.
    EXPECT_EQ(Content::findParentCompNode(&raw->identifier), &node);
    Content::Graph graph;
    // A graph that stands alone has no node above it, so the search ends with null.
    EXPECT_EQ(Content::findParentCompNode(&graph), nullptr);
    Content::FuncData data;
    EXPECT_EQ(Content::findParentFuncData(&data.name), &data);
    // Starting from an object of another kind without a matching parent also gives null.
    EXPECT_EQ(Content::findParentFuncData(&node), nullptr);
}

} // namespace
