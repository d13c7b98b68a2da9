// Preset summaries of a real graph: texts, engine types and value texts of
// the inputs, the find and replace operations and the type map back.
#include "PackagesHarness.h"

#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/catalogue/PresetSummary.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::VGRDataControl;
namespace Content = Tev::VGRData::Content;

// Loads a package whose graph stores two presets and checks the summaries made from it, the find
// and replace helpers and the mapping between engine types and value types. SetUp goes from file
// to package to graph to controller, and a fatal failure on that way keeps the test body from
// running. The graph and controller pointers are borrowed, not owned by the fixture. The replace
// helpers change a list or summary in place, so the second test asks the controller for fresh
// summaries before it edits inputs.
class PresetSummaries : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = packages.copyFixture(QStringLiteral("preset_graph.vgr"));
        // Exactly one loaded package is expected, so the fixture file must not bring in
        // dependencies.
        ASSERT_EQ(packages.loadWithDependencies(path).size(), 1);
        Content::Package* package = packages.manager->packageByFilePath(path).get();
        ASSERT_TRUE(package);
        graph = dynamic_cast<Content::Graph*>(package->content.at(0));
        ASSERT_TRUE(graph);
        controller = CompGraphController::fromGraph(*graph);
        ASSERT_TRUE(controller);
    }

    Tev::Test::PackagesHarness packages{false};
    Content::Graph* graph = nullptr;
    CompGraphController* controller = nullptr;
};

TEST_F(PresetSummaries, AGraphsPresetsGiveTheirTextsAndInputsInOrder)
{
    const QList<PresetSummarySPtr> list = presetSummaries(*controller);
    ASSERT_EQ(list.size(), 2);
    const PresetSummary& warm = *list.at(0);
    // The URL is that of the graph, not of the preset. Both presets share it, and only the label
    // tells them apart.
    EXPECT_EQ(warm.url, PkgUrl::fromObject(graph));
    EXPECT_TRUE(warm.url.startsWith(QStringLiteral("pkg:///looks"))) << warm.url.toStdString();
    EXPECT_EQ(warm.label, QStringLiteral("Warm"));
    EXPECT_EQ(warm.userTags, QStringLiteral("cosy"));
    struct Expected {
        const char* identifier;
        unsigned int uid;
        int type;
        const char* value;
    };
    // The number of components shows in the value text: tint has three, offset two. The paint
    // input has a readable value but type -1, the same answer engineTypeOfValueType gives below
    // for value type 2.
    const Expected expected[] = {
        {"tint", 701, 2, "1,0.5,0.25"}, {"offset", 702, 8, "3,-4"},      {"flag", 703, 4, "1"},
        {"caption", 704, 6, "hello"},   {"paint", 705, -1, "1,0,0,1"},
    };
    ASSERT_EQ(warm.inputs.size(), 5);
    for (int index = 0; index < 5; ++index) {
        const PresetInputSummary& input = *warm.inputs.at(index);
        EXPECT_EQ(input.identifier, QLatin1String(expected[index].identifier));
        EXPECT_EQ(input.uid, expected[index].uid);
        EXPECT_EQ(input.type, expected[index].type) << expected[index].identifier;
        EXPECT_EQ(input.value, QLatin1String(expected[index].value)) << expected[index].identifier;
    }
    EXPECT_EQ(list.at(1)->label, QStringLiteral("Empty"));
    EXPECT_TRUE(list.at(1)->inputs.isEmpty());
}

TEST_F(PresetSummaries, FindAndReplaceWorkOnUrlLabelAndIdentifier)
{
    QList<PresetSummarySPtr> list = presetSummaries(*controller);
    const QString url = PkgUrl::fromObject(graph);
    EXPECT_FALSE(findPresetSummary(list, url, QStringLiteral("Cold")));
    // Both summaries match this URL, and the first in the list is returned.
    EXPECT_EQ(findPresetSummaryByUrl(list, url), list.at(0));
    EXPECT_EQ(findPresetSummary(list, url, QStringLiteral("Empty")), list.at(1));

    // Replacing the first moves it to the end.
    const auto replacement = PresetSummarySPtr::create(url, QStringLiteral("Warm"), QString());
    replacePresetSummary(list, replacement);
    // The old Warm entry is removed and the new one appended, which leaves Empty at 0 and the
    // replacement at 1.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(1), replacement);
    // No entry has this label, so nothing is removed and the list grows from two to three.
    replacePresetSummary(list, PresetSummarySPtr::create(url, QStringLiteral("New"), QString()));
    EXPECT_EQ(list.size(), 3);

    const QList<PresetSummarySPtr> fresh = presetSummaries(*controller);
    PresetSummary& warm = *fresh.at(0);
    const PresetInputSummarySPtr tint = warm.findInput(QStringLiteral("tint"));
    ASSERT_TRUE(tint);
    // Identifiers are compared with regard to case.
    EXPECT_FALSE(warm.findInput(QStringLiteral("TINT")));
    warm.inputs.append(tint); // the same record twice
    // Both tint records go and one is appended: 5 + 1 - 2 + 1 = 5. That makes offset the first
    // input and the new tint the last.
    warm.replaceInput(PresetInputSummarySPtr::create(QStringLiteral("tint"), 0, QStringLiteral("0"), 701u));
    ASSERT_EQ(warm.inputs.size(), 5);
    EXPECT_EQ(warm.inputs.last()->value, QStringLiteral("0"));
    EXPECT_EQ(warm.inputs.first()->identifier, QStringLiteral("offset"));
    warm.replaceInput(PresetInputSummarySPtr::create(QStringLiteral("extra"), 6, QStringLiteral("x"), 9u));
    EXPECT_EQ(warm.inputs.size(), 6);

    QList<PresetSummarySPtr> empty;
    EXPECT_FALSE(findPresetSummaryByUrl(empty, url));
}

TEST(PresetSummaryTypes, EngineTypesMapBackToValueTypes)
{
    // Value types are single bits, and 0 means that the engine type has no value type. The last
    // case is -1, the mark for no engine type, after conversion to unsigned.
    const std::pair<unsigned int, int> cases[] = {{0, 256}, {1, 512},   {2, 1024}, {3, 2048}, {4, 16},  {5, 0},
                                                  {6, 0x4000}, {7, 0}, {8, 32},   {9, 64},   {10, 128}, {11, 0},
                                                  {unsigned(-1), 0}};
    for (const auto& [engine, value] : cases)
        EXPECT_EQ(valueTypeOfEngineType(engine), value) << engine;
    // The two functions are not inverses: value type 4 gives engine type 4, but engine type 4 maps
    // back to value type 16.
    EXPECT_EQ(engineTypeOfValueType(4), 4);
    EXPECT_EQ(engineTypeOfValueType(2), -1);
}

} // namespace
