// What describes a compositing graph as a whole, read and changed through
// its controller: identifier and label, output computation, primary input,
// default parent size, UV tile, editable and locked flags and the compiled
// form; exposing a parameter as a graph input.
#include "CompGraphPackage.h"

#include "core/values/UVTile.h"
#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"
#include "vgrdatacontrol/controllers/node/CompInputNodeController.h"
#include "vgrdatacontrol/reading/CompiledGraphListener.h"
#include "vgrdatacontrol/utilities/DataContext.h"
#include "vgrdatacontrol/controllers/interface/EntryInputController.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"
#include "vgrdatacontrol/controllers/interface/OptionsController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/controllers/interface/TweakInputController.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/ResourceScene.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;

// Every test starts on its own CompGraphPackage. The graph pointer is borrowed from comp and is
// checked in SetUp, so a missing controller stops a test before its body runs.
class CompGraphSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph = comp.controller();
        ASSERT_TRUE(graph);
    }

    // Reads the stored text of an option instead of the typed getter. The "<absent>" default keeps
    // an option that was taken away apart from one that holds an empty text.
    QString option(const char* name) const
    {
        return graph->optionsController()->getOption(QLatin1String(name), QStringLiteral("<absent>")).toString();
    }

    // Comparing this count before and after a call shows whether the call was recorded. An undone
    // step leaves the count, and several of the totals below depend on that.
    std::size_t steps() const { return comp.history->steps.size(); }

    CompGraphPackage comp;
    CompGraphController* graph = nullptr;
};

TEST_F(CompGraphSettingsTest, IdentifierLabelAndDescription)
{
    int renamed = 0;
    graph->identifierChangedSignal.connect([&renamed] { ++renamed; });
    graph->setIdentifier(QStringLiteral("comp"));
    EXPECT_EQ(steps(), 1u) << "setting the current identifier still makes a step";
    EXPECT_EQ(comp.lastStepName(), QLatin1String("Set Graph Identifier"));
    EXPECT_EQ(graph->identifier(), QLatin1String("comp"));

    graph->setIdentifier(QStringLiteral("tiles"));
    EXPECT_NE(graph->identifier(), QLatin1String("tiles")) << "the resource holds that name";
    // Both setIdentifier calls signal, the one that repeats the current name included.
    EXPECT_EQ(renamed, 2);
    // Takes back only the "tiles" step. One step remains, which is the count that the label check
    // below starts from.
    ASSERT_TRUE(comp.history->undo());
    EXPECT_EQ(graph->identifier(), QLatin1String("comp"));

    // Unlike setIdentifier, setLabel compares with the current value first. The count therefore
    // stays at 1 here and moves to 2 only with "Composite".
    graph->setLabel(QStringLiteral("Comp"));
    EXPECT_EQ(steps(), 1u) << "the current label makes no step";
    int relabelled = 0;
    graph->labelChangedSignal.connect([&relabelled] { ++relabelled; });
    graph->setLabel(QStringLiteral("Composite"));
    EXPECT_EQ(steps(), 2u);
    EXPECT_EQ(graph->label(), QLatin1String("Composite"));
    EXPECT_EQ(relabelled, 1);
    graph->setDescription(QStringLiteral("Edited"));
    EXPECT_EQ(graph->description(), QLatin1String("Edited"));
    EXPECT_EQ(steps(), 3u);

    EXPECT_EQ(graph->url(), PkgUrl::fromObject(comp.graph));
    EXPECT_FALSE(graph->url().isEmpty());
}

TEST_F(CompGraphSettingsTest, OutputComputationAndPrimaryInput)
{
    EXPECT_TRUE(graph->isOutputComputationEnabled());
    graph->setOutputComputationDisabled(true);
    EXPECT_TRUE(graph->isOutputComputationDisabled());
    EXPECT_EQ(comp.lastStepName(), QLatin1String("Change Disable Output Computation"));
    graph->setOutputComputationDisabled(false);
    EXPECT_TRUE(graph->isOutputComputationEnabled());
    // Each change of the flag is a step of its own. The undo that follows reverts only the second
    // one, so the graph is disabled again and one step is left.
    EXPECT_EQ(steps(), 2u);
    ASSERT_TRUE(comp.history->undo());
    EXPECT_TRUE(graph->isOutputComputationDisabled());

    // "mask" is primary by the fallback rule: choosing it again is no step.
    EntryInputController* mask = graph->primaryInputController();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->uid(), 601u);
    graph->setPrimaryInput(mask);
    EXPECT_EQ(steps(), 1u);

    CompInputNodeController* color = graph->addInputNode(QStringLiteral("color"), 1);
    ASSERT_TRUE(color);
    // The new input is read from index 2, the third place in the graph's list. Its uid is given
    // out at creation, so it is looked up here and not written as a constant.
    const unsigned int colorUid = comp.graph->paraminputs.elementAt(2)->uid.value();
    auto* entry = graph->inputsController()->findEntryByUid(colorUid);
    ASSERT_TRUE(entry);
    std::vector<unsigned int> announced;
    // A null input would be recorded as 0, so clearing the primary input could not pass for an
    // announcement of colorUid.
    graph->primaryInputChangedSignal.connect(
        [&announced](EntryInputController* input) { announced.push_back(input ? input->uid() : 0u); });
    graph->setPrimaryInput(entry);
    EXPECT_EQ(comp.lastStepName(), QLatin1String("Debug: Setting input entry as primary"));
    EXPECT_EQ(comp.graph->primaryInput.value(), colorUid);
    EXPECT_EQ(announced, std::vector<unsigned int>{colorUid});
    graph->setPrimaryInput(entry);
    // The total is the one step left after the undo, plus the added node, plus the first choice of
    // the entry. Choosing the same entry again adds none.
    EXPECT_EQ(steps(), 3u);
}

TEST_F(CompGraphSettingsTest, DefaultParentSizeReadsOnlyTwoDecimalNumbers)
{
    EXPECT_FALSE(graph->defaultParentSize().isValid());
    const struct {
        const char* text;
        QSize size;
    } cases[] = {
        {"256x128", QSize(256, 128)}, {"256x", QSize()}, {"256", QSize()},
        {"256x128x1", QSize()},       {"ax128", QSize()}, {"256X128", QSize()},
    };
    // The cases share one graph and each overwrites the option of the one before. "256X128" has to
    // stay last, because a check below expects to find that text still stored.
    for (const auto& c : cases) {
        // Storing succeeds even for malformed text. The form is judged only on reading, where
        // "256x" or a capital X as separator gives an invalid size.
        ASSERT_TRUE(graph->optionsController()->setOption(QStringLiteral("defaultParentSize"), QLatin1String(c.text)));
        EXPECT_EQ(graph->defaultParentSize(), c.size) << c.text;
    }
    const std::size_t before = steps();
    // QSize(0, 0) counts as valid in Qt while QSize() is -1 by -1, so the two calls cover
    // different cases. Both are refused without touching the stored text.
    graph->setDefaultParentSize(QSize(0, 0));
    graph->setDefaultParentSize(QSize());
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(option("defaultParentSize"), QLatin1String("256X128"));
    graph->setDefaultParentSize(QSize(512, 256));
    EXPECT_EQ(option("defaultParentSize"), QLatin1String("512x256"));
    graph->setDefaultParentSize(QSize(512, 256));
    EXPECT_EQ(steps(), before + 1) << "the same text makes no step";
}

TEST_F(CompGraphSettingsTest, UvTileIsStoredAsItsText)
{
    EXPECT_EQ(graph->uvTile(), Tev::Core::UVTile::noTile);
    graph->setUvTile(Tev::Core::UVTileCoordinate{2, 1});
    EXPECT_EQ(option("uvTile"), QLatin1String("2x1"));
    // The outer parentheses are needed: without them the preprocessor would split the macro's
    // argument at the comma inside the braces.
    EXPECT_EQ(graph->uvTile(), (Tev::Core::UVTileCoordinate{2, 1}));
    const std::size_t before = steps();
    graph->setUvTile(Tev::Core::UVTileCoordinate{2, 1});
    EXPECT_EQ(steps(), before);
    graph->setUvTile(Tev::Core::UVTile::allTiles);
    EXPECT_EQ(option("uvTile"), QLatin1String("all"));
    // The empty text of the none value takes the option away.
    graph->setUvTile(Tev::Core::UVTile::noTile);
    // Reading the raw option proves the removal. The getter alone would not, since it reports
    // noTile for an absent option as well.
    EXPECT_EQ(option("uvTile"), QLatin1String("<absent>"));
    EXPECT_EQ(graph->uvTile(), Tev::Core::UVTile::noTile);
}

TEST_F(CompGraphSettingsTest, DataContextsReachTheGraphTheyShow)
{
    using Tev::Core::UVTileCoordinate;
    namespace Content = Tev::VGRData::Content;
    // A map assigning (1,1) and (2,1); a damaged entry assigns nothing.
    Content::UVSetMaterialMap map;
    // The second entry lists two tiles separated by a space and repeats 1x1, so it also tests that
    // a tile assigned twice is reported once. The number in the third is too large for 32 bits.
    for (const char* tiles : {"1x1", "2x1 1x1", "99999999999x1"}) {
        auto entry = std::make_unique<Content::UVSetMaterialMapEntry>();
        Content::assignDetached<std::string>(entry->uvTiles, tiles);
        // The map is filled through a scratch history of its own, apart from comp.history, whose
        // steps are counted at the end of the test.
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        std::vector<std::unique_ptr<Tev::Data::BaseObject>> inserted;
        inserted.push_back(std::move(entry));
        // Inserting at the current count appends, which keeps the entries in the order of the
        // loop. The entry was moved into the vector and must not be used after that.
        map.entries.insert(context, map.entries.count(), inserted);
    }

    DataContext shown;
    // The context names content 20 and the package, not the graph itself. The static calls below
    // still have to find their way to the graph, as the change seen through its controller shows.
    shown.objects.push_back(DataContext::ObjectBox(comp.content(20)));
    shown.object = DataContext::ObjectBox(comp.package);
    shown.materialMap = &map;
    EXPECT_EQ(shown.assignedTiles(), (std::vector<UVTileCoordinate>{{1, 1}, {2, 1}}));
    // This tile is not in the map, so getting it back can only mean that the fallback was used.
    const UVTileCoordinate fallback{7, 7};

    EXPECT_EQ(CompGraphController::uvTileFor(shown, fallback), (UVTileCoordinate{1, 1})) << "no tile: the first";
    CompGraphController::setUvTileFor(shown, UVTileCoordinate{2, 1});
    EXPECT_EQ(graph->uvTile(), (UVTileCoordinate{2, 1}));
    EXPECT_EQ(CompGraphController::uvTileFor(shown, fallback), (UVTileCoordinate{2, 1}));
    // Set directly on the graph, past the map. The stored tile is then one that the map does not
    // assign, and reading through the context passes over it.
    graph->setUvTile(UVTileCoordinate{5, 5});
    EXPECT_EQ(CompGraphController::uvTileFor(shown, fallback), (UVTileCoordinate{1, 1})) << "not assigned: the first";

    CompGraphController::setDefaultParentSizeFor(shown, QSize(512, 256));
    EXPECT_EQ(option("defaultParentSize"), QLatin1String("512x256"));
    EXPECT_EQ(CompGraphController::defaultParentSizeFor(shown), QSize(512, 256));

    // Without assigned tiles, or shown outside any graph: the fallback, an
    // invalid size, and no step.
    DataContext unmapped = shown;
    // Only the map is dropped; the copy still shows the graph, which holds tile 5,5. Without
    // assigned tiles the stored one is not used either.
    unmapped.materialMap = nullptr;
    EXPECT_EQ(CompGraphController::uvTileFor(unmapped, fallback), fallback);
    // The objects list stays empty here. The package and the map alone do not lead to a graph, so
    // both setters must leave the history untouched.
    DataContext outside;
    outside.object = DataContext::ObjectBox(comp.package);
    outside.materialMap = &map;
    const std::size_t before = steps();
    EXPECT_EQ(CompGraphController::uvTileFor(outside, fallback), fallback);
    EXPECT_FALSE(CompGraphController::defaultParentSizeFor(outside).isValid());
    CompGraphController::setUvTileFor(outside, UVTileCoordinate{1, 1});
    CompGraphController::setDefaultParentSizeFor(outside, QSize(64, 64));
    EXPECT_EQ(steps(), before);
}

TEST_F(CompGraphSettingsTest, EditableAndLockedFlags)
{
    EXPECT_TRUE(graph->isEditable());
    EXPECT_FALSE(graph->isLocked());
    graph->setLocked(true);
    EXPECT_EQ(option("isLocked"), QLatin1String("true"));
    EXPECT_TRUE(graph->isLocked());
    graph->setEditable(false);
    EXPECT_EQ(option("isEditable"), QLatin1String("false"));
    EXPECT_FALSE(graph->isEditable());
    // "TRUE" is neither "true" nor "false". That it reads as not editable shows that only the
    // exact text "true" enables the flag once the option is present.
    ASSERT_TRUE(graph->optionsController()->setOption(QStringLiteral("isEditable"), QStringLiteral("TRUE")));
    EXPECT_FALSE(graph->isEditable()) << "the match is exact";
    graph->setEditable(true);
    EXPECT_TRUE(graph->isEditable());

    // A graph carrying a cooked assembly is not editable; an empty listener
    // changes nothing.
    EXPECT_EQ(graph->compiledGraphListener(), nullptr);
    // The controller's getter only looks the listener up and gives null until one exists. The call
    // to fromObject attaches it to the graph, and from then on both return the same object.
    CompiledGraphListener* listener = CompiledGraphListener::fromObject(*comp.graph);
    EXPECT_EQ(graph->compiledGraphListener(), listener);
    EXPECT_FALSE(graph->hasCompiledGraph());
    EXPECT_TRUE(graph->isEditable());
    // An empty record is enough, since the presence of an assembly decides. The option still says
    // "true" from the call above, so the assembly outweighs it.
    listener->setAssembly(std::make_shared<CookedAssemblyRecord>());
    EXPECT_TRUE(graph->hasCompiledGraph());
    EXPECT_FALSE(graph->isEditable());
}

TEST_F(CompGraphSettingsTest, ExposingAParameterMakesOrReusesAGraphInput)
{
    auto* blend = dynamic_cast<CompFilterNodeController*>(comp.node(20));
    ASSERT_TRUE(blend && blend->parametersController());
    ParameterController* opacity = blend->parametersController()->findByIdentifier("opacitymult");
    ASSERT_TRUE(opacity);
    // Set before exposing, so that the 0.25 found on the new input at the end must have come from
    // this parameter.
    ASSERT_TRUE(opacity->setValue(boost::any(Tev::Data::Vec<float, 1>{{0.25f}})));
    const int inputs = graph->inputsController()->inputCount();

    // With an empty name the input takes the parameter's own identifier, here "opacitymult".
    InputController* exposed = graph->exposeParameterAsInput(opacity, std::string(), true, 0);
    ASSERT_TRUE(exposed);
    EXPECT_EQ(graph->inputsController()->inputCount(), inputs + 1);
    EXPECT_EQ(exposed->identifier(), QLatin1String("opacitymult"));
    EXPECT_EQ(exposed->type(), 256u);
    EXPECT_EQ(exposed->label(), QLatin1String("Opacity"));
    Content::ParamInput* input = exposed->input();
    ASSERT_TRUE(input);
    EXPECT_EQ(input->defaultWidget.name.value(), "slider") << "a FLOAT1 input gets the slider";
    auto* tweak = dynamic_cast<TweakInputController*>(exposed);
    ASSERT_TRUE(tweak);
    using Float1 = Tev::Data::Vec<float, 1>;
    // The value is kept in a named variable because the pointer form of any_cast points into it.
    // That form gives null on a type mismatch, which the next assertion catches.
    const boost::any current = tweak->value();
    const auto* taken = boost::any_cast<Float1>(&current);
    ASSERT_TRUE(taken);
    EXPECT_FLOAT_EQ((*taken)[0], 0.25f);

    // The same identifier again, or an existing input's, adds nothing.
    EXPECT_EQ(graph->exposeParameterAsInput(opacity, std::string(), false, 0), exposed);
    // The given name decides, not the parameter: "amount" belongs to the input with uid 602, so
    // that input is returned although opacitymult already has one.
    InputController* amount = graph->exposeParameterAsInput(opacity, "amount", false, 0);
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->uid(), 602u);
    EXPECT_EQ(graph->inputsController()->inputCount(), inputs + 1);

    // A base parameter's name is not given to an input.
    ParameterController* outputSize = blend->parametersController()->findByIdentifier("outputsize");
    ASSERT_TRUE(outputSize);
    EXPECT_EQ(graph->exposeParameterAsInput(outputSize, std::string(), false, 0), nullptr);
    EXPECT_EQ(graph->exposeParameterAsInput(nullptr, "x", false, 0), nullptr);
}

} // namespace
