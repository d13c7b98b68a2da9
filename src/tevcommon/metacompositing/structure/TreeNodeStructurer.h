// Turns one node of a layer tree into its evaluation structure. One stateless
// structurer per node type lives in a process-wide registry, filled once at
// start-up before any other thread reads it and only read afterwards (hence
// no lock).
#pragma once

#include "metacompositing/tree/TreeNode.h"
#include "metacompositing/tree/TreeNodeStructure.h"

#include <QString>

#include <memory>

namespace Tev::RenderableBase {
class WorkflowData;
}

namespace Tev::MetaCompositing {

class Tree;

class TreeNodeStructurer {
public:
    virtual ~TreeNodeStructurer();
    // An empty structure when the node cannot be described; never throws
    // for bad data.
    virtual TreeNodeStructure createStructure(Tree& tree, TreeNodeId nodeId,
                                              const Tev::RenderableBase::WorkflowData& workflow) const = 0;
};

// Takes the structurer; a name already registered throws code 0 and destroys
// the structurer passed in.
void registrerStructurer(const QString& name, std::unique_ptr<TreeNodeStructurer> structurer);
// Valid for the life of the process; an unknown (case-sensitive) name throws
// code 1.
const TreeNodeStructurer& getStructurer(const QString& name);
// "blend", "image", "filter" and "material", once per process.
void registerNodeStructurers();

} // namespace Tev::MetaCompositing
