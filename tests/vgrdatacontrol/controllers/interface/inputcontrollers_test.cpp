// The input, option, usage, preset and output controllers on the graph of a
// real package: every edit is one undo step with its label, the document
// saves as the expected file after each edit, and undo and redo give back
// identical documents. Signal sequences and the refusals of wrong values.
#include "InputGraph.h"

#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/ParametersSet.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/controllers/interface/EntryInputController.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"
#include "vgrdatacontrol/controllers/interface/OptionsController.h"
#include "vgrdatacontrol/controllers/interface/OutputController.h"
#include "vgrdatacontrol/controllers/interface/PresetController.h"
#include "vgrdatacontrol/controllers/interface/RootOutputController.h"
#include "vgrdatacontrol/controllers/interface/TweakInputController.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using namespace Tev::Test;
using Tev::Data::Vec;

// boost::any_cast matches the exact stored type, so a Float1 value is unpacked as Vec<float, 1>
// and compared with a vector built here, not with a bare float.
Vec<float, 1> float1(float x)
{
    return Vec<float, 1>{{x}};
}

// Uses EXPECT rather than ASSERT because GoogleTest's ASSERT macros return without a value and so
// cannot stand in a function that returns one. Each check streams the name it looked up, so a
// failure tells whether the filter, the set or the parameter was not found.
const Tev::VGRData::Desc::Parameter& filterParameter(const char* filter, const char* set, const char* identifier)
{
    const auto description = filterByIdentifier(QString::fromLatin1(filter));
    EXPECT_TRUE(description) << filter;
    const auto parameters = description->findParametersSet(QString::fromLatin1(set));
    EXPECT_TRUE(parameters) << set;
    const Tev::VGRData::Desc::Parameter* parameter = parameters->find(QString::fromLatin1(identifier));
    EXPECT_TRUE(parameter) << identifier;
    return *parameter;
}

// GoogleTest builds a new fixture for each test, so every test starts from a freshly loaded graph
// and an empty journal. The tests connect slots that append text to the journal, then compare it
// as a list, which checks the order of signals as well as their number.
class InputControllersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // New inputs draw their uids from a pinned clock, so documents compare.
        setUidClock([] { return std::int64_t(7000000); });
        // Pinning the clock is not enough: the counter is reset too, so the uids of new inputs do
        // not depend on how many were drawn by tests that ran earlier in the same process.
        setUidCounter(0);
        // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests use
        // graph.graph and inputs without checking them again.
        ASSERT_TRUE(graph.graph);
        inputs = InputsController::fromParamInputs(Tev::Data::SecuredPtr<ParamInputList>(&graph.graph->paraminputs));
        ASSERT_TRUE(inputs);
    }

    // Runs even when SetUp or the test body failed, so the pinned clock does not leak into other
    // tests of the process.
    void TearDown() override { setUidClock({}); }

    // Returns null both when no input has the identifier and when its controller is of another
    // class, since dynamic_cast passes a null pointer through. The lookup goes by the current
    // identifier, so after a rename the new one has to be asked for.
    TweakInputController* tweak(const char* identifier) const
    {
        return dynamic_cast<TweakInputController*>(inputs->findInputByIdentifier(std::string(identifier)));
    }
    EntryInputController* entry(const char* identifier) const
    {
        return dynamic_cast<EntryInputController*>(inputs->findEntryByIdentifier(std::string(identifier)));
    }
    Content::GraphOutput* output(std::size_t index) const { return graph.graph->graphOutputs.elementAt(index); }

    // One edit: one step of that label, the expected document, and undo and
    // redo back to the documents before and after.
    void expectStep(const QString& label, const QString& expectedFile, const std::function<bool()>& edit)
    {
        // All the steps of the long test run through these same lines, so the trace adds the
        // expected file to each failure message to tell which step it belongs to.
        SCOPED_TRACE(expectedFile.toStdString());
        const std::string before = graph.written();
        const std::size_t steps = graph.history->steps.size();
        EXPECT_TRUE(edit());
        // Stops here unless exactly one step was added: with none, the undo below would take back
        // an earlier edit, and the comparisons after it would mean nothing. ASSERT leaves this
        // helper, not the calling test, which goes on with its next step.
        ASSERT_EQ(graph.history->steps.size(), steps + 1);
        EXPECT_EQ(graph.lastStepName(), label);
        const std::string after = graph.written();
        EXPECT_EQ(after, WiredGraph::fixture(expectedFile));
        ASSERT_TRUE(graph.history->undo());
        EXPECT_EQ(graph.written(), before);
        // Ending on redo leaves the edit applied, so the next call starts from this document. It
        // also means that objects the edit created were taken out and put back once, and a pointer
        // obtained inside the edit has to be looked up again by the caller.
        ASSERT_TRUE(graph.history->redo());
        EXPECT_EQ(graph.written(), after);
    }

    // Outlives the controllers: slots that write into it fire while they die.
    std::vector<std::string> journal;
    // Declared before inputs on purpose: members are destroyed in reverse order, so this fixture
    // lets go of its controllers before the graph they watch is torn down.
    InputGraph graph;
    QSharedPointer<InputsController> inputs;
};

TEST_F(InputControllersTest, SortsInputsIntoTweaksAndEntries)
{
    ASSERT_EQ(graph.written(), WiredGraph::fixture(QStringLiteral("input_graph.vgr")));
    ASSERT_EQ(inputs->inputCount(), 3);
    ASSERT_EQ(inputs->entryCount(), 2);
    EXPECT_EQ(inputs->inputAt(0)->identifier(), QStringLiteral("amount"));
    EXPECT_EQ(inputs->inputAt(1)->identifier(), QStringLiteral("caption"));
    EXPECT_EQ(inputs->inputAt(2)->identifier(), QStringLiteral("mode"));
    EXPECT_EQ(inputs->entryAt(0)->identifier(), QStringLiteral("source"));
    EXPECT_EQ(inputs->entryAt(1)->identifier(), QStringLiteral("detail"));
    // The image input that is not connectable has no controller.
    EXPECT_FALSE(inputs->findInputByUid(503));
    EXPECT_FALSE(inputs->findEntryByUid(503));
    EXPECT_EQ(inputs->findEntryByUid(506), inputs->entryAt(1));
    // Asking again for the same list gives the same controller object, compared here by pointer,
    // not a second one with its own state.
    EXPECT_EQ(InputsController::fromParamInputs(Tev::Data::SecuredPtr<ParamInputList>(&graph.graph->paraminputs)),
              inputs);
    EXPECT_EQ(entry("source")->usagesController()->usageControllers().size(), 1u);
    EXPECT_TRUE(entry("detail")->usagesController()->usageControllers().empty());
}

// The steps build on one another: each numbered file holds every edit made before it. Adding,
// dropping or reordering a step changes what all later files must contain.
TEST_F(InputControllersTest, EachEditIsOneLabelledStepThatSavesAsExpectedAndUndoesToTheSameDocument)
{
    ASSERT_EQ(graph.written(), WiredGraph::fixture(QStringLiteral("input_graph.vgr")));
    const QString addTweak = QStringLiteral("Add Input Tweak");

    TweakInputController* added = nullptr;
    expectStep(addTweak, QStringLiteral("input_graph_1_tweak.vgr"), [&] {
        // The requested name is cleaned on the way in: "my slot" is stored as "my_slot", which is
        // the identifier to look up afterwards.
        added = dynamic_cast<TweakInputController*>(inputs->addInputTweak(ValueType::Float1, QStringLiteral("my slot")));
        return added != nullptr;
    });
    // Fetched anew, because the pointer set inside the edit dates from before the undo and redo in
    // expectStep.
    ASSERT_TRUE(added = tweak("my_slot"));
    EXPECT_EQ(inputs->inputAt(3), added);

    // An image type gets an input but no controller.
    expectStep(addTweak, QStringLiteral("input_graph_2_image.vgr"),
               [&] { return inputs->addInputTweak(ValueType::Color, QString()) == nullptr; });
    // Still the three loaded tweaks plus my_slot; the image input is in the document but is not
    // counted here.
    EXPECT_EQ(inputs->inputCount(), 4);

    // The second argument is the final position: amount, caption, mode, my_slot becomes caption,
    // mode, amount, my_slot. Moves are recorded with an empty label.
    expectStep(QString(), QStringLiteral("input_graph_3_inputs_moved.vgr"), [&] { return inputs->moveInput(0, 2); });
    EXPECT_EQ(inputs->inputAt(2)->identifier(), QStringLiteral("amount"));
    expectStep(QString(), QStringLiteral("input_graph_4_entries_moved.vgr"), [&] { return inputs->moveEntry(1, 0); });
    EXPECT_EQ(inputs->entryAt(0)->identifier(), QStringLiteral("detail"));

    ASSERT_TRUE(added = tweak("my_slot"));
    // The slot takes over the filter parameter's identifier and default value, so my_slot is from
    // here on found as intensity, with the value 1. Like the moves, this step has no label.
    expectStep(QString(), QStringLiteral("input_graph_5_exposed.vgr"), [&] {
        return added->initFromDescription(filterParameter("sharpen", "__main__", "intensity"));
    });
    ASSERT_TRUE(tweak("intensity"));
    EXPECT_TRUE((boost::any_cast<Vec<float, 1>>(tweak("intensity")->value()) == float1(1.f)));

    // The first field, 2, is not an entry. The rest are value and label pairs, (0, Low) and (2,
    // High), so the entry at index 1 has the value 2: index and value are different things.
    expectStep(QString(), QStringLiteral("input_graph_6_dropdown.vgr"), [&] {
        return tweak("mode")->setWidgetAttributes(
            {{"parameters", QStringLiteral("2;0;Low;2;High")}, {"editorID", QStringLiteral("dropdownlist")}});
    });
    ASSERT_EQ(tweak("mode")->dropdownEntryCount(), 2u);
    EXPECT_EQ(tweak("mode")->dropdownEntries().at(1).value, 2);
    EXPECT_EQ(tweak("mode")->dropdownEntries().at(1).label, "High");

    OutputController basecolor(output(0));
    OutputController height(output(1));
    const QString setUsages = QStringLiteral("Set usages");
    expectStep(setUsages, QStringLiteral("input_graph_7_output_usages.vgr"), [&] {
        return basecolor.usagesController()->setUsages(
            {UsageEntry{"baseColor", "RGB", "sRGB"}, UsageEntry{"opacity", "A", ""}});
    });
    expectStep(setUsages, QStringLiteral("input_graph_8_entry_usages.vgr"), [&] {
        return entry("detail")->usagesController()->setUsages({UsageEntry{"height", "R", "Passthru"}});
    });
    // The opacity usage was stored with an empty colour space, so this name is worked out from the
    // usage and not read back from the document.
    EXPECT_EQ(basecolor.usagesController()->usageControllerAt(1)->resolvedColorSpace(false), "Passthru");

    // There is no controller call for this edit, so the modification is run directly. The value
    // after the target, "Hard", is what the callback receives as its last argument; the string
    // after that is the label of the undo step. The unary plus turns the captureless lambda into a
    // plain function pointer.
    expectStep(QStringLiteral("New Preset"), QStringLiteral("input_graph_9_preset.vgr"), [&] {
        return commandSucceeded(executeControllerModification<Content::Graph>(
            +[](Content::Graph& target, Tev::Data::ModificationContext& context, const QString& label) {
                return createPreset(context, target, label) != nullptr;
            },
            Tev::Data::SecuredPtr<Content::Graph>(graph.graph), QStringLiteral("Hard"),
            QStringLiteral("New Preset"), QString()));
    });
    // The loaded graph has one preset at index 0, so the new one is at 1. The controller is built
    // after expectStep has finished, when the undo and redo have already put the preset back in
    // the list.
    PresetController hard(Tev::Data::SecuredPtr<Content::Preset>(graph.graph->vgrpresets.elementAt(1)));
    PresetInputController* amount = nullptr;
    expectStep(QStringLiteral("Add PresetInput"), QStringLiteral("input_graph_10_preset_input.vgr"), [&] {
        amount = hard.addPresetInput(502, "amount", float1(0.75f), int(ValueType::Float1));
        return amount != nullptr;
    });
    // The preset input was removed and restored inside expectStep, so its controller is looked up
    // again by uid before it is edited.
    ASSERT_TRUE(amount = hard.findPresetInputByUid(502));
    expectStep(QStringLiteral("Set presetinput value"), QStringLiteral("input_graph_11_preset_value.vgr"),
               [&] { return amount->setValue(float1(0.875f)); });
    expectStep(QStringLiteral("Set preset label"), QStringLiteral("input_graph_12_preset_label.vgr"),
               [&] { return hard.setLabel("Harder"); });

    const QString setIdentifier = QStringLiteral("Set identifier of graph output");
    // A taken identifier is not refused. The call succeeds and stores a free variant, here
    // basecolor_1 because the first output holds basecolor, so callers have to read the identifier
    // back instead of assuming they got what they asked for.
    expectStep(setIdentifier, QStringLiteral("input_graph_13_taken_identifier.vgr"),
               [&] { return height.setIdentifier(QStringLiteral("basecolor")); });
    EXPECT_EQ(height.identifier(), QStringLiteral("basecolor_1"));
    expectStep(setIdentifier, QStringLiteral("input_graph_14_spaced_identifier.vgr"),
               [&] { return height.setIdentifier(QStringLiteral("rough ness")); });
    EXPECT_EQ(height.identifier(), QStringLiteral("rough_ness"));
    expectStep(QStringLiteral("Set Texture Format of output"), QStringLiteral("input_graph_15_format.vgr"),
               [&] { return height.setFormat(2); });
    expectStep(QStringLiteral("Set mipmaps of output"), QStringLiteral("input_graph_16_mipmaps.vgr"),
               [&] { return height.setMipmaps(3); });
    EXPECT_EQ(height.format(), 2u);
    EXPECT_EQ(height.mipmaps(), 3u);

    OptionsController options(&graph.graph->options);
    expectStep(QStringLiteral("Set Option"), QStringLiteral("input_graph_17_option.vgr"),
               [&] { return options.setOption(QStringLiteral("isEditable"), QStringLiteral("0")); });
    // The empty label argument makes the step fall back to "Set Options"; a label passed there is
    // used instead, as the option signal test does with "Reset".
    expectStep(QStringLiteral("Set Options"), QStringLiteral("input_graph_18_options.vgr"), [&] {
        return options.setOptions({{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}}, QStringLiteral("grp"), false,
                                  QString(), QString());
    });
    // The keys come back without the group prefix and the numbers come back as text, since options
    // are stored as strings. The loaded grp/old is not among them: setting the group replaced what
    // was under it.
    EXPECT_EQ(options.getOptions(QStringLiteral("grp")),
              (QVariantMap{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}));
}

} // namespace

namespace {

// An invalid variant stands for a removed option. Its toString would be empty as well, so the
// marker keeps a removal apart from an option that holds an empty text.
std::string text(const QVariant& value)
{
    return value.isValid() ? value.toString().toStdString() : std::string("<invalid>");
}

TEST_F(InputControllersTest, SettingUsagesRemovesEveryUsageAtTheFrontThenAddsTheNewOnesInOneNotification)
{
    OutputController basecolor(output(0));
    UsagesController* usages = basecolor.usagesController();
    // Done before any slot is connected, so the journal starts with the second call and that call
    // has two usages to remove.
    ASSERT_TRUE(usages->setUsages({UsageEntry{"baseColor", "RGB", "sRGB"}, UsageEntry{"opacity", "A", ""}}));
    ASSERT_EQ(usages->usageControllers().size(), 2u);
    UsageController* first = usages->usageControllerAt(0);
    // The removed controller is compared by address and not asked for anything, whereas the slot
    // for added usages can already read the name of its controller.
    usages->usageRemoved.connect([this, first](UsageController* controller, std::size_t index) {
        journal.push_back("removed " + std::to_string(index) + (controller == first ? " first" : ""));
    });
    usages->usageAdded.connect([this](UsageController* controller, std::size_t index) {
        journal.push_back("added " + std::to_string(index) + " " + controller->name());
    });
    usages->usagesChanged.connect([this] { journal.push_back("changed"); });

    ASSERT_TRUE(usages->setUsages({UsageEntry{"height", "R", ""}, UsageEntry{"normal", "RGB", ""},
                                   UsageEntry{"roughness", "R", "Linear"}}));

    // Both removals report index 0, because once the first usage is gone the second one has moved
    // to the front. Two removals and three additions are followed by a single changed signal at
    // the end.
    const std::vector<std::string> expected{"removed 0 first", "removed 0", "added 0 height", "added 1 normal",
                                            "added 2 roughness", "changed"};
    EXPECT_EQ(journal, expected);
    // The trailing blank belongs to the expected name; trimming it would make the comparison fail.
    EXPECT_EQ(usages->usageControllerAt(1)->resolvedColorSpace(false), "NormalXYZRight ");
    // A colour space that was set explicitly is returned as it is, while the normal usage above,
    // stored with none, gets one derived from its name.
    EXPECT_EQ(usages->usageControllerAt(2)->resolvedColorSpace(true), "Linear");
    // Resolving does not write back: the description still shows the empty text that was stored.
    EXPECT_EQ(usages->usageControllerAt(0)->description().colorSpace, "");

    // A move keeps the controller object.
    journal.clear();
    UsageController* moving = usages->usageControllerAt(0);
    usages->usageMoved.connect([this, moving](UsageController* controller, std::size_t from, std::size_t to) {
        journal.push_back("moved " + std::to_string(from) + " " + std::to_string(to) +
                          (controller == moving ? " same" : ""));
    });
    // Moves the entry in the underlying list, past the controller, to show that the controller
    // follows changes it did not start itself. Height, normal, roughness becomes normal,
    // roughness, height.
    ASSERT_TRUE(commandSucceeded(executeControllerModification<UsageList>(
        +[](UsageList& list, Tev::Data::ModificationContext& context, int) {
            list.move(context, 0, 2);
            return true;
        },
        Tev::Data::SecuredPtr<UsageList>(&output(0)->usages), 0, QStringLiteral("Move"), QString())));
    EXPECT_EQ(journal, (std::vector<std::string>{"moved 0 2 same", "changed"}));
    EXPECT_EQ(usages->usageControllerAt(2), moving);
    // Takes back the move alone, so that the next undo reverts the second setUsages call.
    ASSERT_TRUE(graph.history->undo());

    // Undo brings the old usage objects back under new controllers.
    journal.clear();
    ASSERT_TRUE(graph.history->undo());
    ASSERT_EQ(usages->usageControllers().size(), 2u);
    EXPECT_EQ(usages->usageControllerAt(0)->name(), "baseColor");
    EXPECT_EQ(journal.back(), "changed");
}

TEST_F(InputControllersTest, UsageAttributeEditsSignalTheirOwnChange)
{
    // Source is the entry that is loaded with one usage; detail has none.
    UsageController* usage = entry("source")->usagesController()->usageControllerAt(0);
    ASSERT_TRUE(usage);
    usage->nameChanged.connect([this] { journal.push_back("name"); });
    usage->colorSpaceChanged.connect([this] { journal.push_back("colorspace"); });
    usage->componentsChanged.connect([this] { journal.push_back("components"); });
    EXPECT_TRUE(usage->setColorSpace("Linear"));
    EXPECT_TRUE(usage->setName("diffuse"));
    // The components slot is connected to prove its absence: each setter raises the signal of its
    // own attribute and no other. Undo, further down, raises the same signal as the setter did.
    EXPECT_EQ(journal, (std::vector<std::string>{"colorspace", "name"}));
    EXPECT_EQ(GroupedHistory::namesOf(graph.history->steps),
              (QStringList{QStringLiteral("Set usage colorspace"), QStringLiteral("Set usage name")}));
    ASSERT_TRUE(graph.history->undo());
    EXPECT_EQ(usage->name(), "baseColor");
    EXPECT_EQ(journal.back(), "name");
}

TEST_F(InputControllersTest, PresetControllerSignalsMovesAndRemovalsAndRefusesValuesOfAnotherType)
{
    PresetController soft(Tev::Data::SecuredPtr<Content::Preset>(graph.graph->vgrpresets.elementAt(0)));
    ASSERT_EQ(soft.presetInputCount(), 3u);
    EXPECT_EQ(soft.presetInputAt(2)->identifier(), "mode");
    EXPECT_TRUE((boost::any_cast<Vec<float, 1>>(soft.presetInputAt(0)->value()) == float1(0.25f)));
    // The signal carries the index the item came from, not the one it went to, so a listener has
    // to reread the list to find the new place.
    soft.presetInputMoved.connect([this](std::size_t index) { journal.push_back("moved " + std::to_string(index)); });
    soft.presetInputRemoved.connect(
        [this](std::size_t index) { journal.push_back("removed " + std::to_string(index)); });
    soft.presetChanged.connect([this] { journal.push_back("changed"); });

    using Move = bool (*)(Tev::Data::ContainerList<Content::PresetInput>&, Tev::Data::ModificationContext&,
                          const IndexPair&);
    // The cast selects the moveItemCallback with the signature for a list of preset inputs. The
    // move is made on the list itself, so the signals seen come from the controller watching it.
    ASSERT_TRUE(commandSucceeded(executeControllerModification<Tev::Data::ContainerList<Content::PresetInput>>(
        static_cast<Move>(&moveItemCallback),
        Tev::Data::SecuredPtr<Tev::Data::ContainerList<Content::PresetInput>>(
            &graph.graph->vgrpresets.elementAt(0)->presetinputs),
        IndexPair(0, 2), QStringLiteral("Move"), QString())));
    // Moving an item does not raise presetChanged; that signal is seen below for the label and the
    // user tags.
    EXPECT_EQ(journal, std::vector<std::string>{"moved 0"});
    EXPECT_EQ(soft.presetInputAt(2)->identifier(), "amount");

    journal.clear();
    PresetInputController* added = soft.addPresetInput(506, "detail", std::string("x"), int(ValueType::String));
    ASSERT_TRUE(added);
    EXPECT_EQ(soft.presetInputAt(3), added);
    // Adding raises none of the three connected signals. The caller learns of the new input from
    // the returned controller, but undoing the addition is signalled as a removal at index 3.
    EXPECT_TRUE(journal.empty());
    ASSERT_TRUE(graph.history->undo());
    EXPECT_EQ(journal, std::vector<std::string>{"removed 3"});
    EXPECT_EQ(soft.presetInputCount(), 3u);

    journal.clear();
    EXPECT_TRUE(soft.setLabel("Softer"));
    EXPECT_TRUE(soft.setUsertags("calm"));
    EXPECT_EQ(journal, (std::vector<std::string>{"changed", "changed"}));
    EXPECT_EQ(soft.label(), "Softer");

    // A value that does not fit: no preset input, no step.
    const std::string before = graph.written();
    const std::size_t steps = graph.history->steps.size();
    // Float data offered under the String type gives null. The two lines after it show a double
    // and an empty boost::any being refused for an existing input.
    EXPECT_EQ(soft.addPresetInput(507, "wrong", float1(1.f), int(ValueType::String)), nullptr);
    EXPECT_FALSE(soft.presetInputAt(0)->setValue(2.5));
    EXPECT_FALSE(soft.presetInputAt(0)->setValue(boost::any()));
    EXPECT_EQ(graph.history->steps.size(), steps);
    EXPECT_EQ(graph.written(), before);
}

TEST_F(InputControllersTest, PresetInputValuesReplaceTheConstantClassAndUndoBringsItBack)
{
    PresetController soft(Tev::Data::SecuredPtr<Content::Preset>(graph.graph->vgrpresets.elementAt(0)));
    PresetInputController* amount = soft.findPresetInputByUid(502);
    ASSERT_TRUE(amount);
    Vec<int, 3> triple{{1, -2, 3}};
    // A preset input accepts a value of another shape than its declared type: three integers go
    // into a Float1 input, and type() still answers Float1 afterwards. Tweak inputs are stricter
    // and refuse such a value.
    ASSERT_TRUE(amount->setValue(triple));
    EXPECT_TRUE((boost::any_cast<Vec<int, 3>>(amount->value()) == triple));
    EXPECT_EQ(amount->type(), int(ValueType::Float1));
    ASSERT_TRUE(graph.history->undo());
    EXPECT_TRUE((boost::any_cast<Vec<float, 1>>(amount->value()) == float1(0.25f)));
    // A plain unsigned number is accepted and comes back as a one-element integer vector, so
    // readers must cast to Vec<int, 1>.
    ASSERT_TRUE(amount->setValue(7u));
    EXPECT_EQ((boost::any_cast<Vec<int, 1>>(amount->value())[0]), 7);
    EXPECT_TRUE(amount->setUid(9));
    EXPECT_TRUE(amount->setIdentifier("renamed"));
    EXPECT_EQ(amount->uid(), 9);
    // Four edits were made, but three names remain: the triple was undone, and the next edit
    // replaced it in the history.
    EXPECT_EQ(GroupedHistory::namesOf(graph.history->steps),
              (QStringList{QStringLiteral("Set presetinput value"), QStringLiteral("Set presetinput uid"),
                           QStringLiteral("Set presetinput identifier")}));
}

TEST_F(InputControllersTest, OptionChangesAreSignalledWithTheNewValueOrAnInvalidOne)
{
    std::vector<std::string> built;
    {
        OptionsController counting(&graph.graph->options);
        EXPECT_EQ(counting.getOption(QStringLiteral("grp")).toString(), QStringLiteral("keep"));
        // The second argument is the fallback returned for an option that does not exist.
        EXPECT_EQ(counting.getOption(QStringLiteral("none"), 5).toInt(), 5);
    }
    OptionsController options(&graph.graph->options);
    options.optionChanged.connect([this](const QString& name, const QVariant& value) {
        journal.push_back(name.toStdString() + "=" + text(value));
    });

    // The stored text again makes no step.
    EXPECT_TRUE(options.setOption(QStringLiteral("isEditable"), QStringLiteral("1")));
    // True therefore means that the option has the requested value, not that anything was changed.
    EXPECT_TRUE(graph.history->steps.empty());

    EXPECT_TRUE(options.setOption(QStringLiteral("isEditable"), QStringLiteral("0")));
    // A null text removes the option, which listeners see as an invalid value.
    EXPECT_TRUE(options.setOption(QStringLiteral("grp"), QString()));
    EXPECT_TRUE(options.setOption(QStringLiteral("uvTile"), QStringLiteral("1001")));
    EXPECT_EQ(journal, (std::vector<std::string>{"isEditable=0", "grp=<invalid>", "uvTile=1001"}));

    journal.clear();
    ASSERT_TRUE(graph.history->undo());
    ASSERT_TRUE(graph.history->undo());
    // Undo goes backwards: uvTile did not exist before its edit and is signalled as invalid, then
    // grp returns with its loaded text. isEditable stays at 0, as its edit is not undone.
    EXPECT_EQ(journal, (std::vector<std::string>{"uvTile=<invalid>", "grp=keep"}));
    journal.clear();
    ASSERT_TRUE(graph.history->redo());
    EXPECT_EQ(journal, (std::vector<std::string>{"grp=<invalid>"}));

    // An option back from an undone removal is still followed.
    ASSERT_TRUE(graph.history->undo());
    journal.clear();
    EXPECT_TRUE(options.setOption(QStringLiteral("grp"), QStringLiteral("again")));
    EXPECT_EQ(journal, (std::vector<std::string>{"grp=again"}));

    journal.clear();
    // With an empty group and the flag set to true, the options stored so far are all removed
    // before k is added. Unlike setOption, a null text here does not remove: k is stored and
    // signalled with an empty value.
    EXPECT_TRUE(options.setOptions({{QStringLiteral("k"), QString()}}, QString(), true, QStringLiteral("Reset"),
                                   QString()));
    EXPECT_EQ(journal, (std::vector<std::string>{"isEditable=<invalid>", "grp/old=<invalid>", "grp=<invalid>",
                                                 "k="}));
    EXPECT_EQ(graph.lastStepName(), QStringLiteral("Reset"));
}

TEST_F(InputControllersTest, InputsSignalInsertionsMovesAndRemovalsByListIndex)
{
    inputs->inputInserted.connect([this](unsigned int index) { journal.push_back("inserted " + std::to_string(index)); });
    inputs->inputRemoved.connect([this](unsigned int index) { journal.push_back("removed " + std::to_string(index)); });
    inputs->inputMoved.connect([this](unsigned int from, unsigned int to) {
        journal.push_back("moved " + std::to_string(from) + " " + std::to_string(to));
    });
    // Connected so that a stray entry signal would show up in the journal; none of the edits below
    // touches the entries.
    inputs->entryInserted.connect([this](unsigned int) { journal.push_back("entry"); });
    inputs->inputsChanged.connect([this] { journal.push_back("changed"); });

    // The image input is added to the document and gets no controller, so there is no insertion to
    // report, yet inputsChanged still fires.
    EXPECT_EQ(inputs->addInputTweak(ValueType::Color, QString()), nullptr);
    EXPECT_EQ(journal, std::vector<std::string>{"changed"});
    journal.clear();
    InputController* added = inputs->addInputTweak(ValueType::Boolean, QString());
    ASSERT_TRUE(added);
    // "input" is taken by the image input just added.
    EXPECT_EQ(added->identifier(), QStringLiteral("input_1"));
    // Index 3 counts the controllers of the tweak list. The image input added just before comes
    // earlier in the document but takes up no index here.
    EXPECT_EQ(journal, (std::vector<std::string>{"inserted 3", "changed"}));

    journal.clear();
    EXPECT_TRUE(inputs->moveInput(2, 0));
    // Undoes the first move by hand: amount, caption, mode becomes mode, amount, caption and then
    // the loaded order again, which makes index 1 below the caption input.
    EXPECT_TRUE(inputs->moveInput(0, 2));
    EXPECT_EQ(journal, (std::vector<std::string>{"moved 2 0", "changed", "moved 0 2", "changed"}));
    EXPECT_EQ(inputs->inputAt(2)->identifier(), QStringLiteral("mode"));

    journal.clear();
    EXPECT_TRUE(inputs->removeInputTweak(inputs->inputAt(1)));
    EXPECT_EQ(journal, (std::vector<std::string>{"removed 1", "changed"}));
    EXPECT_EQ(graph.lastStepName(), QStringLiteral("Remove Input Tweak"));
    ASSERT_TRUE(graph.history->undo());
    EXPECT_EQ(inputs->inputAt(1)->identifier(), QStringLiteral("caption"));
}

TEST_F(InputControllersTest, InputControllersReEmitTheirInputsChanges)
{
    TweakInputController* amount = tweak("amount");
    ASSERT_TRUE(amount);
    amount->labelChanged.connect([this](const QString& label) { journal.push_back("label " + label.toStdString()); });
    amount->inputChanged.connect([this] { journal.push_back("input"); });
    amount->defaultValueChanged.connect([this] { journal.push_back("default"); });
    // The any_cast would throw on another type, so the slot also checks that the signal carries a
    // Vec<float, 1>. std::to_string prints six decimals, hence 0.250000 in the expected text.
    amount->valueChanged.connect([this](const boost::any& value) {
        journal.push_back("value " + std::to_string(boost::any_cast<Vec<float, 1>>(value)[0]));
    });

    EXPECT_TRUE(amount->setLabel(QStringLiteral("Strength")));
    EXPECT_EQ(journal, (std::vector<std::string>{"label Strength", "input"}));
    journal.clear();
    EXPECT_TRUE(amount->setValue(float1(0.25f)));
    // The value of a tweak is its default value, so one edit raises both specific signals, and the
    // general inputChanged comes last. Undo raises the same three in the same order.
    EXPECT_EQ(journal, (std::vector<std::string>{"default", "value 0.250000", "input"}));
    journal.clear();
    ASSERT_TRUE(graph.history->undo());
    EXPECT_EQ(journal, (std::vector<std::string>{"default", "value 0.500000", "input"}));

    // A value of another type is refused without a step.
    const std::size_t steps = graph.history->steps.size();
    // Neither an integer vector nor a numeric text is converted for a Float1 input.
    EXPECT_FALSE(amount->setValue(Vec<int, 1>{{2}}));
    EXPECT_FALSE(amount->setValue(std::string("0.3")));
    EXPECT_EQ(graph.history->steps.size(), steps);

    // This edit is recorded with an empty label, as the next line checks.
    EXPECT_TRUE(amount->setVisibleIf(QStringLiteral("true")));
    EXPECT_EQ(graph.lastStepName(), QString());
    EXPECT_TRUE(amount->setIdentifier(QStringLiteral("caption")));
    EXPECT_EQ(amount->identifier(), QStringLiteral("caption_1"));
    EXPECT_EQ(graph.lastStepName(), QStringLiteral("Debug: set identifier of entry"));
    // An empty identifier is refused and the stored one kept, unlike a taken one, which is
    // accepted with a suffix.
    EXPECT_FALSE(amount->setIdentifier(QString()));
    EXPECT_EQ(amount->identifier(), QStringLiteral("caption_1"));
}

TEST_F(InputControllersTest, TweakEditsOfOneHistoryClassMergeIntoOneStep)
{
    TweakInputController* amount = tweak("amount");
    ASSERT_TRUE(amount);
    // The undo count is read from the history of the package modifier, relative to its value at
    // the start, so steps already there do not matter.
    Tev::Data::ModificationHistory& history = graph.packages.modifier->history();
    const int before = history.undoCount();
    amount->setHistoryClass(QStringLiteral("slider drag"));
    EXPECT_TRUE(amount->setValue(float1(0.6f)));
    EXPECT_TRUE(amount->setValue(float1(0.7f)));
    // Two values set under the same history class count as one step. With the class cleared, each
    // value is its own step, which gives before + 3 after four edits.
    EXPECT_EQ(history.undoCount(), before + 1);
    amount->setHistoryClass(QString());
    EXPECT_TRUE(amount->setValue(float1(0.8f)));
    EXPECT_TRUE(amount->setValue(float1(0.9f)));
    EXPECT_EQ(history.undoCount(), before + 3);
    // Three undos cover four edits: 0.9 to 0.8, 0.8 to 0.7, and then the merged step from 0.7
    // straight back to the loaded 0.5, without stopping at 0.6.
    ASSERT_TRUE(history.undo());
    ASSERT_TRUE(history.undo());
    ASSERT_TRUE(history.undo());
    EXPECT_TRUE((boost::any_cast<Vec<float, 1>>(amount->value()) == float1(0.5f)));
}

TEST_F(InputControllersTest, DropdownEntriesAreTheIntegerPairsAfterTheLeadingField)
{
    TweakInputController* mode = tweak("mode");
    ASSERT_TRUE(mode);
    struct Case {
        const char* widget;
        const char* parameters;
        std::vector<std::pair<int, std::string>> entries;
    };
    // The first field is skipped whatever it holds. A pair whose value is not an integer is left
    // out and reading goes on with the next pair, so "two;Two" is dropped but 3 is kept. A last
    // value without a label is dropped, and a widget other than the dropdown list has no entries
    // even when the parameters are well formed.
    const std::vector<Case> cases{
        {"dropdownlist", "3;0;Low;1;Medium;2;High", {{0, "Low"}, {1, "Medium"}, {2, "High"}}},
        {"dropdownlist", "x;1;One;two;Two;3;Three", {{1, "One"}, {3, "Three"}}},
        {"dropdownlist", "x;1;One;2", {{1, "One"}}},
        {"slider", "3;0;Low", {}},
        {"dropdownlist", "", {}},
    };
    for (const Case& item : cases) {
        ASSERT_TRUE(mode->setWidgetAttributes(
            {{"editorID", QString::fromLatin1(item.widget)}, {"parameters", QString::fromLatin1(item.parameters)}}));
        std::vector<std::pair<int, std::string>> entries;
        for (const DropdownEntry& entry : mode->dropdownEntries())
            entries.emplace_back(entry.value, entry.label);
        EXPECT_EQ(entries, item.entries) << item.parameters;
        EXPECT_EQ(mode->dropdownEntryCount(), item.entries.size());
    }
    // The empty text removed the option.
    EXPECT_EQ(graph.written().find("name v=\"parameters\""), std::string::npos);
}

TEST_F(InputControllersTest, DescriptionRecordsCompareWithoutUidAndApplyAsOneStep)
{
    TweakInputController* mode = tweak("mode");
    ASSERT_TRUE(mode);
    const ParamInputStruct record = mode->description();
    EXPECT_EQ(record.widgetOptions,
              (AttributeMap{{"editorID", QStringLiteral("dropdownlist")},
                            {"parameters", QStringLiteral("3;0;Low;1;Medium;2;High")}}));
    EXPECT_EQ((boost::any_cast<Vec<int, 1>>(record.defaultValue)[0]), 1);

    ParamInputStruct other = record;
    other.uid = 1;
    EXPECT_EQ(other, record);
    // The loaded default is an integer vector, so a float vector with the same number 1 still
    // makes the records differ: the type of the value counts, not just the number.
    other.defaultValue = float1(1.f);
    EXPECT_NE(other, record);
    other.defaultValue = boost::any();
    EXPECT_NE(other, record);

    ParamInputStruct nan;
    nan.type = ValueType::Float1;
    nan.defaultValue = float1(std::numeric_limits<float>::quiet_NaN());
    // For a Float1 record the default values are compared, and a NaN is not equal to itself, so
    // the record differs even from itself. With the image type Grayscale below, the default value
    // has no part in the comparison.
    EXPECT_NE(nan, nan);
    nan.type = ValueType::Grayscale;
    EXPECT_EQ(nan, nan);

    AttributeMap map{{"a", QStringLiteral("1")}};
    // With false as the last argument an existing attribute is kept and the call reports that
    // nothing was written; true overwrites it.
    EXPECT_FALSE(setAttribute(map, "a", QStringLiteral("2"), false));
    EXPECT_EQ(map.at("a"), QStringLiteral("1"));
    EXPECT_TRUE(setAttribute(map, "a", QStringLiteral("2"), true));

    // A record from another input applied onto this one: one step; options
    // the record does not name stay.
    ParamInputStruct caption = tweak("caption")->description();
    caption.identifier = QStringLiteral("caption2");
    caption.widgetOptions["editorID"] = QStringLiteral("slider");
    caption.widgetOptions["min"] = QStringLiteral("2");
    ASSERT_TRUE(mode->initFromStruct(caption));
    EXPECT_EQ(graph.history->steps.size(), 1u);
    const ParamInputStruct applied = mode->description();
    EXPECT_EQ(applied.identifier, QStringLiteral("caption2"));
    // The uid stays the input's own: caption keeps 504 to itself.
    EXPECT_EQ(applied.uid, record.uid);
    EXPECT_NE(applied.uid, 504u);
    EXPECT_EQ(tweak("caption")->description().uid, 504u);
    EXPECT_EQ(applied.type, unsigned(ValueType::String));
    EXPECT_EQ(boost::any_cast<std::string>(applied.defaultValue), "hello");
    // editorID is replaced and min is added, while parameters survives from the mode input because
    // the applied record has no such key.
    EXPECT_EQ(applied.widgetOptions,
              (AttributeMap{{"editorID", QStringLiteral("slider")},
                            {"min", QStringLiteral("2")},
                            {"parameters", QStringLiteral("3;0;Low;1;Medium;2;High")}}));
    // One undo restores identifier, type, default value and widget options together.
    ASSERT_TRUE(graph.history->undo());
    EXPECT_EQ(mode->description(), record);
}

TEST_F(InputControllersTest, EntryTypeChangesAreRecordedEvenWhenUnchanged)
{
    EntryInputController* detail = entry("detail");
    ASSERT_TRUE(detail);
    detail->typeChanged.connect([this] { journal.push_back("type"); });
    EXPECT_TRUE(detail->setType(ValueType::Grayscale));
    EXPECT_TRUE(detail->setType(ValueType::Color));
    // Each setType call signals once. The undo below reverts the second call, so the type is
    // Grayscale again and a third signal arrives.
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_EQ(graph.lastStepName(), QStringLiteral("Debug: set type of entry"));
    ASSERT_TRUE(graph.history->undo());
    EXPECT_EQ(detail->type(), unsigned(ValueType::Grayscale));
    EXPECT_EQ(journal.size(), 3u);
}

TEST_F(InputControllersTest, OutputsReadTheirRootOutputAndRefuseWithoutOne)
{
    OutputController height(output(1));
    EXPECT_EQ(height.index(), 1);
    EXPECT_EQ(height.channels(), 1u);
    ASSERT_TRUE(height.rootOutput());
    height.identifierChanged.connect([this](const QString& identifier) { journal.push_back(identifier.toStdString()); });
    height.changed.connect([this] { journal.push_back("changed"); });
    EXPECT_TRUE(height.setLabel(QStringLiteral("Height")));
    EXPECT_TRUE(height.setLabel(QStringLiteral("Height")));
    // Setting the same label twice makes two steps. Outputs do not filter out unchanged values the
    // way setOption does for options.
    EXPECT_EQ(graph.history->steps.size(), 2u);
    EXPECT_TRUE(height.setUserTag(QStringLiteral("tag")));
    EXPECT_EQ(height.userTag(), QStringLiteral("tag"));

    // An identifier that cleans to nothing keeps the stored one.
    journal.clear();
    EXPECT_FALSE(height.setIdentifier(QString()));
    EXPECT_EQ(height.identifier(), QStringLiteral("height"));
    EXPECT_TRUE(journal.empty());

    RootOutputController root(height.rootOutput().get());
    EXPECT_EQ(root.outputUid(), 520u);
    EXPECT_TRUE(root.debugSetMipmaps(0));
    EXPECT_EQ(graph.lastStepName(), QStringLiteral("Debug: set mipmaps level of root output"));
    // The format was 0 before this edit, so the undo below has to lead back to 0 and not to 5.
    EXPECT_TRUE(root.debugSetFormat(5));
    ASSERT_TRUE(graph.history->undo());
    EXPECT_EQ(root.format(), 0u);

    // The root output goes: format, mipmaps and user tag refuse.
    ASSERT_TRUE(commandSucceeded(executeControllerModification<Content::RootOutputList>(
        +[](Content::RootOutputList& list, Tev::Data::ModificationContext& context, int) {
            list.erase(context, 1, 1);
            return true;
        },
        Tev::Data::SecuredPtr<Content::RootOutputList>(&graph.graph->root.rootOutputs), 0,
        QStringLiteral("Drop root output"), QString())));
    const std::size_t steps = graph.history->steps.size();
    // From here on the output has no root output to write to, so the setters below return false
    // and add no step.
    EXPECT_FALSE(height.rootOutput());
    EXPECT_FALSE(height.setFormat(1));
    EXPECT_FALSE(height.setMipmaps(1));
    EXPECT_FALSE(height.setUserTag(QStringLiteral("x")));
    // Without a root output the format reads as 0, which is also a value a real one can have. To
    // tell the two cases apart, rootOutput() has to be checked.
    EXPECT_EQ(height.format(), 0u);
    EXPECT_EQ(graph.history->steps.size(), steps);
}

} // namespace
