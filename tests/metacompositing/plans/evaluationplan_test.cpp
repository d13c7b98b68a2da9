// Evaluation plans: producers before consumers, one step per graph node, and
// the marking that carries a dirty preset downstream.
#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/plans/EvaluationPlan.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace Tev::MetaCompositing;

const char* const kNoDirty = "Impossible to find dirty nodes in graph, evaluation results will be wrong.";

// Graph nodes keyed by their own id, each with the preset key "<id>Key".
EvaluationGraph graphOf(const std::vector<const char*>& ids,
                        const std::vector<std::pair<const char*, const char*>>& edges)
{
    EvaluationGraph graph;
    for (const char* id : ids) {
        const QString name = QString::fromLatin1(id);
        graph.nodes.insert(name, GraphNode{name, nullptr, name + QStringLiteral("Key")});
        graph.connections.push_back({{QString(), 0}, {name, 0}});
    }
    uint32_t uid = 1;
    for (const auto& [from, to] : edges) {
        graph.connections.push_back({{QString::fromLatin1(from), uid}, {QString::fromLatin1(to), uid}});
        ++uid;
    }
    return graph;
}

std::map<QString, int> flags(const EvaluationPlan& plan)
{
    std::map<QString, int> result;
    for (const EvaluationStep& step : plan.steps)
        result[step.graphNodeId] = step.upToDate;
    return result;
}

std::size_t position(const EvaluationPlan& plan, const char* id)
{
    for (std::size_t i = 0; i < plan.steps.size(); ++i)
        if (plan.steps[i].graphNodeId == QLatin1String(id))
            return i;
    return plan.steps.size();
}

TEST(EvaluationPlan, DirtinessFlowsFromProducerToConsumer)
{
    // A feeds B; B and C feed the boundary.
    EvaluationGraph graph = graphOf({"A", "B", "C"}, {{"A", "B"}});
    graph.connections.push_back({{QStringLiteral("B"), 1000}, {QString(), 1000}});
    graph.connections.push_back({{QStringLiteral("C"), 1000}, {QString(), 1001}});

    struct Case {
        QSet<QString> dirty;
        std::map<QString, int> expected;
    };
    const Case cases[] = {
        {{QStringLiteral("AKey")}, {{"A", 0}, {"B", 0}, {"C", 1}}},
        {{QStringLiteral("CKey")}, {{"A", 1}, {"B", 1}, {"C", 0}}},
        {{QStringLiteral("BKey")}, {{"A", 1}, {"B", 0}, {"C", 1}}},
        {{}, {{"A", 0}, {"B", 0}, {"C", 0}}},
    };
    Tev::Test::LogCapture log(metaCompositingLogger());
    for (const Case& c : cases) {
        const EvaluationPlan plan = buildEvaluationPlan(graph, c.dirty);
        ASSERT_EQ(plan.steps.size(), 3u);
        EXPECT_LT(position(plan, "A"), position(plan, "B"));
        EXPECT_EQ(flags(plan), c.expected) << QStringList(c.dirty.values()).join(',').toStdString();
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(EvaluationPlan, ASharedProducerGetsOneStepBeforeItsConsumers)
{
    // P feeds Q twice and R once; Q feeds S.
    const EvaluationGraph graph = graphOf({"P", "Q", "R", "S"}, {{"P", "Q"}, {"P", "Q"}, {"P", "R"}, {"Q", "S"}});
    const EvaluationPlan plan = buildEvaluationPlan(graph, {QStringLiteral("PKey")});
    ASSERT_EQ(plan.steps.size(), 4u);
    EXPECT_LT(position(plan, "P"), position(plan, "Q"));
    EXPECT_LT(position(plan, "P"), position(plan, "R"));
    EXPECT_LT(position(plan, "Q"), position(plan, "S"));
    EXPECT_EQ(flags(plan), (std::map<QString, int>{{"P", 0}, {"Q", 0}, {"R", 0}, {"S", 0}})) << "through two levels";

    const EvaluationPlan qOnly = buildEvaluationPlan(graph, {QStringLiteral("QKey")});
    EXPECT_EQ(flags(qOnly), (std::map<QString, int>{{"P", 1}, {"Q", 0}, {"R", 1}, {"S", 0}}));
}

TEST(EvaluationPlan, SingleAndEmptyGraphs)
{
    Tev::Test::LogCapture log(metaCompositingLogger());
    // A hidden image layer's stage has no graph node: its changed presets
    // have nothing to mark, and nothing is wrong.
    EXPECT_TRUE(buildEvaluationPlan(EvaluationGraph(), {}).steps.empty());
    EXPECT_TRUE(buildEvaluationPlan(EvaluationGraph(), {QStringLiteral("x")}).steps.empty());

    const EvaluationGraph single = graphOf({"main"}, {});
    EXPECT_EQ(flags(buildEvaluationPlan(single, {QStringLiteral("mainKey")})), (std::map<QString, int>{{"main", 0}}));
    EXPECT_EQ(flags(buildEvaluationPlan(single, {})), (std::map<QString, int>{{"main", 0}}));
    EXPECT_TRUE(log.lines().empty());

    // A key no graph node uses: every step reuses its results, and it is said.
    EXPECT_EQ(flags(buildEvaluationPlan(single, {QStringLiteral("other")})), (std::map<QString, int>{{"main", 1}}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, 2);
    EXPECT_EQ(log.lines()[0].tag, "TreeNodeRenderer");
    EXPECT_EQ(log.lines()[0].message, kNoDirty);
}

TEST(EvaluationPlan, ACycleDoesNotLoop)
{
    // X and Y feed each other and Z; Z is the only sink.
    const EvaluationGraph graph = graphOf({"X", "Y", "Z"}, {{"X", "Y"}, {"Y", "X"}, {"Y", "Z"}});
    const EvaluationPlan plan = buildEvaluationPlan(graph, {});
    ASSERT_EQ(plan.steps.size(), 3u);
    EXPECT_EQ(plan.steps.back().graphNodeId, QStringLiteral("Z"));
}

} // namespace
