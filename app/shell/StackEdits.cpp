#include "shell/StackEdits.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/tree/Tree.h"
#include "metacompositing/tree/TreeNode.h"

#include "renderablebase/presets/RenderablePreset.h"

namespace Tev::CrucGUI {

using Tev::MetaCompositing::TreeAsset;
using Tev::MetaCompositing::TreeNode;

StackEdits::StackEdits(QObject* parent)
    : QObject(parent)
{
}

StackEdits::~StackEdits()
{
    disconnectAll(m_stageConnections);
    disconnectAll(m_stackConnections);
}

void StackEdits::disconnectAll(QVector<QMetaObject::Connection>& connections)
{
    for (const QMetaObject::Connection& connection : qAsConst(connections))
        QObject::disconnect(connection);
    connections.clear();
}

void StackEdits::follow(TreeAsset* stack)
{
    disconnectAll(m_stageConnections);
    disconnectAll(m_stackConnections);
    m_stack = stack;
    if (!stack)
        return;
    // A change of shape comes once the stack's structures follow it; the
    // stages it brings are followed before anyone hears of it.
    m_stackConnections << connect(stack, &TreeAsset::topologyChanged, this, [this] {
        followStages();
        emit edited();
    });
    followStages();
}

TreeAsset* StackEdits::stack() const
{
    return m_stack.data();
}

void StackEdits::followStages()
{
    disconnectAll(m_stageConnections);
    Tev::MetaCompositing::Tree* tree = m_stack ? m_stack->tree() : nullptr;
    if (!tree)
        return;
    // Stages come and go with the tree's own fields, a stage's presets with
    // its fields: both are followed again at each of their changes.
    m_stageConnections << connect(tree, &Tev::Data::SerializableData::changed, this, [this] {
        followStages();
        emit edited();
    });
    for (TreeNode* stage : tree->nodes) {
        if (!stage)
            continue;
        m_stageConnections << connect(stage, &Tev::Data::SerializableData::changed, this, [this] {
            followStages();
            emit edited();
        });
        for (Tev::RenderableBase::RenderablePreset* preset : stage->presets.values())
            if (preset)
                m_stageConnections << connect(preset, &Tev::Data::SerializableData::changed, this,
                                              &StackEdits::edited);
    }
}

} // namespace Tev::CrucGUI
