// The order in which one stage's graph nodes are rendered (every graph node
// after the graph nodes it consumes) and, for each, whether it is rendered
// again or reuses its cached results: again when its preset key is dirty or
// a graph node feeding it is rendered again; an empty dirty set renders all.
#pragma once

#include "metacompositing/tree/TreeNodeStructure.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tev::RenderableBase {
class UserWorkflow;
}

namespace Tev::MetaCompositing {

struct EvaluationStep {
    QString graphNodeId;
    // 1: the cached results are reused; 0: the graph node is rendered again.
    int32_t upToDate = 1;
};

struct EvaluationPlan {
    std::vector<EvaluationStep> steps;
    // Set by the node renderer when it starts the plan.
    uint32_t currentStep = 0;
    uint32_t resolution = 0;
    std::shared_ptr<Tev::RenderableBase::UserWorkflow> userWorkflow;
};

// Consumer id to the producers of its inputs, one entry per connection.
using ProducerTable = QHash<QString, std::vector<QString>>;

EvaluationPlan buildEvaluationPlan(const EvaluationGraph& graph, const QSet<QString>& dirtyPresetKeys);
void appendPostOrder(const ProducerTable& producers, const QString& graphNodeId, EvaluationPlan& plan,
                     QSet<QString>& visited);
void markDirtySteps(const EvaluationGraph& graph, const ProducerTable& producers,
                    const QSet<QString>& dirtyPresetKeys, EvaluationPlan& plan);

} // namespace Tev::MetaCompositing
