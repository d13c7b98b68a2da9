// Searches and text replacements over real packages: text in string
// attributes, objects by element name under a filter, a two-pair
// replacement in one undo step, dependency URLs, the effective primary
// input and the default values of graph inputs.
#include "InputGraph.h"

#include "vgrdatacontrol/utilities/ContentQueries.h"
#include "vgrdatacontrol/packages/PackageListener.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;
using Tev::Data::Vec;

class ContentQueriesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can dereference the
    // graph without checking it again.
    void SetUp() override { ASSERT_TRUE(graph.graph); }

    // The index is the position in the list of inputs, not a uid. The tests rely on the order in
    // which the shared graph declares them.
    Content::ParamInput* input(std::size_t index) const { return graph.graph->paraminputs.elementAt(index); }

    InputGraph graph;
};

TEST_F(ContentQueriesTest, TextIsFoundWholeOrContainedButNeverInEmptyValues)
{
    Content::Graph& g = *graph.graph;
    EXPECT_TRUE(containsText(QStringLiteral("caption"), g, false));
    // With the last argument false the whole value must match, so a part of caption is not enough;
    // the next check finds the same part in contains mode.
    EXPECT_FALSE(containsText(QStringLiteral("aption"), g, false));
    EXPECT_TRUE(containsText(QStringLiteral("aption"), g, true));
    // In contains mode the empty text is found in this graph, whereas the whole-value search for
    // it in a single input below finds nothing.
    EXPECT_TRUE(containsText(QString(), g, true));
    // Only the empty default widget names hold the empty text.
    EXPECT_FALSE(containsText(QString(), *input(2), false));
    EXPECT_FALSE(containsText(QStringLiteral("Soft"), *input(0), false));
}

TEST_F(ContentQueriesTest, ObjectsAreFoundByElementNameInsideTheFilter)
{
    Content::Graph& g = *graph.graph;
    std::vector<std::string> visited;
    // Logs the element name of each object it is offered and accepts the preset input whose uid is
    // 505. The cast gives null for other classes, so the predicate can be called with any object.
    const ObjectPredicate uid502 = [&visited](Tev::Data::BaseObject& object) {
        visited.push_back(object.meta().name.toStdString());
        auto* presetInput = dynamic_cast<Content::PresetInput*>(&object);
        return presetInput && presetInput->uid.value() == 505;
    };
    EXPECT_TRUE(findObject(uid502, {QStringLiteral("presetinput")}, g, ElementNameFilter{}));
    // The log holds nothing but the requested element name, so objects of other kinds are passed
    // over before the predicate is asked. Three calls were needed to reach the match.
    EXPECT_EQ(visited, (std::vector<std::string>{"presetinput", "presetinput", "presetinput"}));

    // Excluding the presets hides them with everything below.
    visited.clear();
    ElementNameFilter noPresets;
    // The excluded name is that of the list around the presets, not of the preset inputs, so the
    // search has to prune whole branches to keep the log empty.
    noPresets.excluded = QStringList{QStringLiteral("vgrpresets")};
    EXPECT_FALSE(findObject(uid502, {QStringLiteral("presetinput")}, g, noPresets));
    EXPECT_TRUE(visited.empty());

    // An included list that does not name the root visits nothing.
    ElementNameFilter onlyInputs;
    // The search starts at the graph element, which is missing from this list. It therefore ends
    // at once, even though the names below it are listed.
    onlyInputs.included = QStringList{QStringLiteral("paraminputs"), QStringLiteral("paraminput")};
    EXPECT_FALSE(findObject(uid502, {QStringLiteral("presetinput")}, g, onlyInputs));
    EXPECT_TRUE(visited.empty());

    // A package that is not searchable is left out when packages count.
    ElementNameFilter packages;
    packages.honourPackages = true;
    const QStringList graphs{QStringLiteral("graph")};
    const ObjectPredicate any = [](Tev::Data::BaseObject&) { return true; };
    EXPECT_TRUE(findObject(any, graphs, *graph.package, packages));
    // State 0 makes the package unsearchable. It matters just for a filter with honourPackages
    // set: the same search with a default filter still succeeds.
    PackageListener::getOrCreate(*graph.package)->setState(0);
    EXPECT_FALSE(findObject(any, graphs, *graph.package, packages));
    EXPECT_TRUE(findObject(any, graphs, *graph.package, ElementNameFilter{}));
}

TEST_F(ContentQueriesTest, ReplacementsRunInOrderInsideOneStep)
{
    const std::string before = graph.written();
    // The pairs form a chain on purpose. Applied one after the other they turn a into b and then
    // into c; applied side by side they would stop at b.
    const TextReplacements replacements{{QStringLiteral("a"), QStringLiteral("b")},
                                        {QStringLiteral("b"), QStringLiteral("c")}};
    Content::Graph* target = graph.graph;
    const auto command = graph.packages.modifier->executeDataModification(
        [&](Tev::Data::ModificationContext& context) {
            replaceTexts(context, replacements, *target, false);
            return true;
        },
        QStringLiteral("Replace"), QString());
    ASSERT_TRUE(commandSucceeded(command));
    // Only the graph label held exactly "a"; the second pair saw the first
    // pair's result.
    EXPECT_EQ(target->attributes.label.value(), "c");
    // Both pairs together leave one step, so a single undo is enough to restore the earlier text.
    EXPECT_EQ(graph.history->steps.size(), 1u);
    std::string expected = before;
    // 14 is the length of the label element being replaced. Comparing whole documents then proves
    // that texts which merely contain an a or b were left alone.
    expected.replace(expected.find("<label v=\"a\"/>"), 14, "<label v=\"c\"/>");
    EXPECT_EQ(graph.written(), expected);
    ASSERT_TRUE(graph.history->undo());
    EXPECT_EQ(graph.written(), before);

    // Contains mode rewrites every occurrence inside longer texts.
    graph.packages.modifier->executeDataModification(
        [&](Tev::Data::ModificationContext& context) {
            replaceTexts(context, {{QStringLiteral("Medium"), QStringLiteral("Mid")}}, *target, true);
            return true;
        },
        QStringLiteral("Replace"), QString());
    // Medium is one part of a longer semicolon-separated text. The parts around it must survive
    // the replacement.
    EXPECT_NE(graph.written().find("3;0;Low;1;Mid;2;High"), std::string::npos);

    // An empty find text changes nothing, in either mode.
    const std::string unchanged = graph.written();
    // Both modes need the check: an empty text equals each empty value in whole mode, and would
    // match at each position of a text in contains mode.
    for (bool containsMode : {false, true}) {
        graph.packages.modifier->executeDataModification(
            [&](Tev::Data::ModificationContext& context) {
                replaceTexts(context, {{QString(), QStringLiteral("x")}}, *target, containsMode);
                return true;
            },
            QStringLiteral("Replace"), QString());
        EXPECT_EQ(graph.written(), unchanged) << containsMode;
    }
}

TEST_F(ContentQueriesTest, PrimaryInputSkipsADeclaredValueInput)
{
    // The declared primary input 502 is a FLOAT1 input.
    EXPECT_EQ(graph.graph->primaryInput.value(), 502u);
    // The declared uid is not taken as it stands: 502 is passed over because of its type and 501
    // is returned. A graph without inputs gives 0.
    EXPECT_EQ(primaryInputUid(*graph.graph), 501u);
    auto detached = Content::Graph::create(QStringLiteral("g"), QString());
    EXPECT_EQ(primaryInputUid(*detached), 0u);
}

TEST_F(ContentQueriesTest, DefaultValuesFollowTheTypeBitsWithNeutralValuesForMissingConstants)
{
    // any_cast throws when the stored type differs, so these lines check the type of each default
    // as well as its value.
    EXPECT_TRUE((boost::any_cast<Vec<float, 1>>(inputDefaultValue(*input(1))) == Vec<float, 1>{{0.5f}}));
    EXPECT_EQ(boost::any_cast<std::string>(inputDefaultValue(*input(3))), "hello");
    EXPECT_EQ((boost::any_cast<Vec<int, 1>>(inputDefaultValue(*input(4)))[0]), 1);
    // Input 0 has no text to offer, and the result is an empty string rather than an empty any.
    EXPECT_EQ(boost::any_cast<std::string>(inputDefaultValue(*input(0))), "");

    // Pairs a type with a check that casts to the exact type expected for it, so a right value in
    // a wrong type fails too.
    struct Case {
        unsigned int type;
        std::function<bool(const boost::any&)> check;
    };
    // Numeric types fall back to 1 in each component, not to 0; booleans give false and text gives
    // an empty string. The last type matches none of these and yields an empty any, which is why
    // its check does not cast.
    const std::vector<Case> cases{
        {ValueType::Float3, [](const boost::any& v) { return boost::any_cast<Vec<float, 3>>(v) == Vec<float, 3>{{1, 1, 1}}; }},
        {ValueType::Integer2, [](const boost::any& v) { return boost::any_cast<Vec<int, 2>>(v) == Vec<int, 2>{{1, 1}}; }},
        {ValueType::Boolean, [](const boost::any& v) { return !boost::any_cast<bool>(v); }},
        {ValueType::Text, [](const boost::any& v) { return boost::any_cast<std::string>(v).empty(); }},
        {0x10000, [](const boost::any& v) { return v.empty(); }},
    };
    for (const Case& item : cases) {
        // The input is created on its own and given no constant, so the fallback for the type has
        // to supply the value.
        auto bare = Content::ParamInput::create(QStringLiteral("x"), item.type, false, 1);
        EXPECT_TRUE(item.check(inputDefaultValue(*bare))) << item.type;
    }
}

TEST(ContentQueriesDependencies, UrlsIntoDependenciesAreCollectedDescendantsFirst)
{
    ListedBricksPackage bricks(false);
    ASSERT_TRUE(bricks.graph);
    QList<StringAttributeBox> urls;
    // The list receives boxes around the attributes instead of plain strings, so the URL is read
    // through the box while the package is still alive.
    EXPECT_TRUE(collectDependencyUrls(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(bricks.bricks), urls));
    ASSERT_EQ(urls.size(), 1);
    // The one URL collected carries the uid of its dependency, 500, in the query part.
    EXPECT_EQ(urls.front()->value(), "pkg:///mortar?dependency=500");
}

} // namespace
