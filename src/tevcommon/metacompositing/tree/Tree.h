// The layer stack of one material: a flat, id-sorted list of nodes that name
// each other by id, with the id of the top stage. Beside its two stored fields
// the tree keeps derived data: the stack's workflow and IO description
// (gathered from the outputs of every preset's asset) and the evaluation
// structure of each node.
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

    // Rebuilds the structure of every node through the structurer registered
    // under its type; an unregistered type throws the registry's error.
    void updateStructures();
    void setNodeStructure(TreeNodeId nodeId, TreeNodeStructure structure);
    void clearStructures();
    const StructureCache& structures() const { return m_structures; }

    // An id without structure answers with a shared empty part.
    const EvaluationGraph& nodeStructureGraph(TreeNodeId nodeId) const;
    const Tev::RenderableBase::RenderableIODesc& nodeStructureIODesc(TreeNodeId nodeId) const;
    const std::vector<QString>& nodeStructurePresetKeys(TreeNodeId nodeId) const;

    Tev::Data::Field<int> rootNodeId;
    Tev::Data::Vector<TreeNode*> nodes;

private:
    Tev::RenderableBase::RenderableIODesc m_ioDesc;
    Tev::RenderableBase::WorkflowData m_workflow;
    StructureCache m_structures;
};

} // namespace Tev::MetaCompositing

Q_DECLARE_METATYPE(Tev::MetaCompositing::Tree*)
