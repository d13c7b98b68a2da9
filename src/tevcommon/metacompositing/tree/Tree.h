// The layer stack of one material: a flat, id-sorted list of nodes that name
// each other by id, with the id of the top stage. Beside its two stored fields
// the tree keeps derived data: the stack's workflow and IO description
// (gathered from the outputs of every preset's asset) and a cache of per-node
// evaluation structures.
#pragma once

#include "metacompositing/tree/TreeNode.h"
#include "metacompositing/tree/TreeNodeStructure.h"

#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "data/objects/Field.h"
#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

#include <unordered_map>

namespace Tev::MetaCompositing {

class Tree : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;
    using StructureCache = std::unordered_map<TreeNodeId, TreeNodeStructure>;

    explicit Tree(QObject* parent = nullptr);
    ~Tree() override;

    Tev::Data::SerializableData* clone(QObject* parent) const override;
    Tree* cloneTree(QObject* parent = nullptr) const;
    void onLoadedFromDisk() override;
    void onFieldChanged(const Tev::Data::FieldEvent& event) override;

    // Gathers the channels of every preset's asset outputs into the workflow
    // and rebuilds the IO description from it.
    void fillIODescFromWorkflowAndTweaks();
    // Derived first when it has no output.
    Tev::RenderableBase::RenderableIODesc& getIODesc();
    const Tev::RenderableBase::WorkflowData& workflow() const { return m_workflow; }

    // Replaces the cached structure of a node; the cache takes the structure's
    // IO description.
    void setNodeStructure(TreeNodeId nodeId, const TreeNodeStructure& structure);
    void clearStructures();
    const StructureCache& structures() const { return m_structures; }

    // An id without cache entry answers with a shared empty part.
    const Tev::RenderableBase::RenderableIODesc* nodeIODesc(TreeNodeId nodeId) const;
    const EvaluationGraph& nodeGraph(TreeNodeId nodeId) const;
    const QStringList& nodePresetKeys(TreeNodeId nodeId) const;

    Tev::Data::Field<int> rootNodeId;
    Tev::Data::Vector<TreeNode*> nodes;

private:
    Tev::RenderableBase::RenderableIODesc m_ioDesc;
    Tev::RenderableBase::WorkflowData m_workflow;
    StructureCache m_structures;
};

} // namespace Tev::MetaCompositing

Q_DECLARE_METATYPE(Tev::MetaCompositing::Tree*)
