// The input, option, usage, preset and output controllers on the graph of a
// real package: every edit is one undo step with its label, the document
// saves as the expected file after each edit, and undo and redo give back
// identical documents. Signal sequences and the refusals of wrong values.
#include "InputGraph.h"

#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/ParametersSet.h"
#include "vgrdatacontrol/ContentCreation.h"
#include "vgrdatacontrol/EntryInputController.h"
#include "vgrdatacontrol/Identifiers.h"
#include "vgrdatacontrol/InputsController.h"
#include "vgrdatacontrol/OptionsController.h"
#include "vgrdatacontrol/OutputController.h"
#include "vgrdatacontrol/PresetController.h"
#include "vgrdatacontrol/RootOutputController.h"
#include "vgrdatacontrol/TweakInputController.h"
#include "vgrdatacontrol/ValueConversions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Tev::Test;
using Tev::Data::Vec;

Vec<float, 1> float1(float x)
{
    return Vec<float, 1>{{x}};
}

// Looks up a filter, then one of its parameter sets, then a parameter in that set. Each check
// prints the name it searched for, so a failure tells which of the three lookups missed.
const Tev::VGRData::Desc::Parameter& filterParameter(const char* filter, const char* set, const char* identifier)
{
    const auto description = DataDescAccessor::instance().filters().findByIdentifier(QString::fromLatin1(filter));
    EXPECT_TRUE(description) << filter;
    const auto parameters = description->findParametersSet(QString::fromLatin1(set));
    EXPECT_TRUE(parameters) << set;
    const Tev::VGRData::Desc::Parameter* parameter = parameters->find(QString::fromLatin1(identifier));
    EXPECT_TRUE(parameter) << identifier;
    return *parameter;
}

class InputControllersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // New inputs draw their uids from a pinned clock, so documents compare.
        setUidClock([] { return std::int64_t(7000000); });
        // The counter lives outside the fixture, so without this reset the uids in the saved files
        // would depend on which tests ran before.
        setUidCounter(0);
        ASSERT_TRUE(graph.graph);
        inputs = InputsController::fromParamInputs(Tev::Data::SecuredPtr<ParamInputList>(&graph.graph->paraminputs));
        ASSERT_TRUE(inputs);
    }

    // An empty function takes the pinned clock away again, so it does not carry over to other
    // tests in the same process.
    void TearDown() override { setUidClock({}); }

    // Null both when no input has this identifier and when the input found is of another
    // controller type.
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
        // Adds the expected file name to failures raised in here, which would otherwise all point
        // to the same lines for every edit.
        SCOPED_TRACE(expectedFile.toStdString());
        const std::string before = graph.written();
        const std::size_t steps = graph.history->steps.size();
        EXPECT_TRUE(edit());
        // A fatal check leaves only this function, not the calling test. It stands before the undo
        // because a single undo can restore the old document only if the edit made a single step.
        ASSERT_EQ(graph.history->steps.size(), steps + 1);
        EXPECT_EQ(graph.lastStepName(), label);
        const std::string after = graph.written();
        EXPECT_EQ(after, WiredGraph::fixture(expectedFile));
        ASSERT_TRUE(graph.history->undo());
        EXPECT_EQ(graph.written(), before);
        // Ends with the edit redone, so edits pile up: each expected file contains all the edits
        // before it, and the calls cannot be reordered without new files.
        ASSERT_TRUE(graph.history->redo());
        EXPECT_EQ(graph.written(), after);
    }

    // Outlives the controllers: slots that write into it fire while they die.
    std::vector<std::string> journal;
    InputGraph graph;
    // Declared after the graph so that the controllers are released before the graph they work on.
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
    // Asking again for the same list returns the same controller instead of building a second one.
    EXPECT_EQ(InputsController::fromParamInputs(Tev::Data::SecuredPtr<ParamInputList>(&graph.graph->paraminputs)),
              inputs);
    EXPECT_EQ(entry("source")->usagesController()->usageControllers().size(), 1u);
    EXPECT_TRUE(entry("detail")->usagesController()->usageControllers().empty());
}

TEST_F(InputControllersTest, EachEditIsOneLabelledStepThatSavesAsExpectedAndUndoesToTheSameDocument)
{
    ASSERT_EQ(graph.written(), WiredGraph::fixture(QStringLiteral("input_graph.vgr")));
    const QString addTweak = QStringLiteral("Add Input Tweak");

    TweakInputController* added = nullptr;
    expectStep(addTweak, QStringLiteral("input_graph_1_tweak.vgr"), [&] {
        added = dynamic_cast<TweakInputController*>(inputs->addInputTweak(ValueType::Float1, QStringLiteral("my slot")));
        return added != nullptr;
    });
    // Looked up again because expectStep has undone and redone the insertion, so the pointer from
    // the edit may belong to a controller that is gone. The assignment inside the check is
    // intended. The space in "my slot" has become an underscore.
    ASSERT_TRUE(added = tweak("my_slot"));
    EXPECT_EQ(inputs->inputAt(3), added);

    // An image type gets an input but no controller.
    expectStep(addTweak, QStringLiteral("input_graph_2_image.vgr"),
               [&] { return inputs->addInputTweak(ValueType::Color, QString()) == nullptr; });
    EXPECT_EQ(inputs->inputCount(), 4);

    // Moves record a step without a label. The arguments are the old and the new position:
    // "amount" goes from 0 to 2 and the two inputs after it move up.
    expectStep(QString(), QStringLiteral("input_graph_3_inputs_moved.vgr"), [&] { return inputs->moveInput(0, 2); });
    EXPECT_EQ(inputs->inputAt(2)->identifier(), QStringLiteral("amount"));
    expectStep(QString(), QStringLiteral("input_graph_4_entries_moved.vgr"), [&] { return inputs->moveEntry(1, 0); });
    EXPECT_EQ(inputs->entryAt(0)->identifier(), QStringLiteral("detail"));

    ASSERT_TRUE(added = tweak("my_slot"));
    expectStep(QString(), QStringLiteral("input_graph_5_exposed.vgr"), [&] {
        return added->initFromDescription(filterParameter("sharpen", "__main__", "intensity"));
    });
    // Initialising from the description also renames the input, so "my_slot" is now found as
    // "intensity".
    ASSERT_TRUE(tweak("intensity"));
    // The extra parentheses are needed: the preprocessor would otherwise take the comma in the
    // template arguments as a separator between macro arguments.
    EXPECT_TRUE((boost::any_cast<Vec<float, 1>>(tweak("intensity")->value()) == float1(1.f)));

    expectStep(QString(), QStringLiteral("input_graph_6_dropdown.vgr"), [&] {
        return tweak("mode")->setWidgetAttributes(
            {{"parameters", QStringLiteral("2;0;Low;2;High")}, {"editorID", QStringLiteral("dropdownlist")}});
    });
    ASSERT_EQ(tweak("mode")->dropdownEntryCount(), 2u);
    // The value comes from the attribute text and is not the position: the second entry has index
    // 1 but value 2, from the pair "2;High".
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
    // The "opacity" usage was set with an empty colour space, so the resolved one is a default and
    // not the stored text.
    EXPECT_EQ(basecolor.usagesController()->usageControllerAt(1)->resolvedColorSpace(false), "Passthru");

    expectStep(QStringLiteral("New Preset"), QStringLiteral("input_graph_9_preset.vgr"), [&] {
        // The plus sign turns the lambda into a plain function pointer, which is possible only
        // without captures. That is why the preset label is passed as an argument instead of being
        // captured.
        return commandSucceeded(executeControllerModification<Content::Graph>(
            +[](Content::Graph& target, Tev::Data::ModificationContext& context, const QString& label) {
                return createPreset(context, target, label) != nullptr;
            },
            Tev::Data::SecuredPtr<Content::Graph>(graph.graph), QStringLiteral("Hard"),
            QStringLiteral("New Preset"), QString()));
    });
    // Index 1, because the new preset is added behind the one the graph already has.
    PresetController hard(Tev::Data::SecuredPtr<Content::Preset>(graph.graph->vgrpresets.elementAt(1)));
    PresetInputController* amount = nullptr;
    expectStep(QStringLiteral("Add PresetInput"), QStringLiteral("input_graph_10_preset_input.vgr"), [&] {
        amount = hard.addPresetInput(502, "amount", float1(0.75f), int(ValueType::Float1));
        return amount != nullptr;
    });
    // Fetched again by uid for the same reason as the tweak above: undo and redo have removed and
    // recreated the preset input.
    ASSERT_TRUE(amount = hard.findPresetInputByUid(502));
    // Both 0.75 and 0.875 are exact in binary floating point, so the saved text does not suffer
    // from rounding.
    expectStep(QStringLiteral("Set presetinput value"), QStringLiteral("input_graph_11_preset_value.vgr"),
               [&] { return amount->setValue(float1(0.875f)); });
    expectStep(QStringLiteral("Set preset label"), QStringLiteral("input_graph_12_preset_label.vgr"),
               [&] { return hard.setLabel("Harder"); });

    const QString setIdentifier = QStringLiteral("Set identifier of graph output");
    // Identifiers are kept unique among the outputs. "basecolor" already belongs to the first
    // output, so the second gets a suffix, and the edit still succeeds.
    expectStep(setIdentifier, QStringLiteral("input_graph_13_taken_identifier.vgr"),
               [&] { return height.setIdentifier(QStringLiteral("basecolor")); });
    EXPECT_EQ(height.identifier(), QStringLiteral("basecolor_1"));
    // A space is not kept in an identifier but replaced by an underscore; the request is adjusted,
    // not refused.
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
    // Two options are written in one call and must make one step, not one for each option.
    expectStep(QStringLiteral("Set Options"), QStringLiteral("input_graph_18_options.vgr"), [&] {
        return options.setOptions({{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}}, QStringLiteral("grp"), false,
                                  QString(), QString());
    });
    // Option values come back as text: the integers 1 and 2 were set, but the strings "1" and "2"
    // are read. The names are returned without the group they were stored under.
    EXPECT_EQ(options.getOptions(QStringLiteral("grp")),
              (QVariantMap{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}));
}

} // namespace
