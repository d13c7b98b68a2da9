// The structurers of the four stage types. A blend stage runs the graph of
// its blend mode, an image stage hands out one output per image, a filter
// stage runs the variant of its filter that fits its input (images or a
// material), a material stage runs its material. Hidden stages, and blends
// that lack a layer, get the pass-through asset of the empty workflow.
#pragma once

#include "metacompositing/structure/TreeNodeStructurer.h"

#include <QString>

#include <set>

namespace Tev::MetaCompositing {

class BlendNodeStructurer : public TreeNodeStructurer {
public:
    TreeNodeStructure createStructure(Tree& tree, TreeNodeId nodeId,
                                      const Tev::RenderableBase::WorkflowData& workflow) const override;
};

class ImageNodeStructurer : public TreeNodeStructurer {
public:
    TreeNodeStructure createStructure(Tree& tree, TreeNodeId nodeId,
                                      const Tev::RenderableBase::WorkflowData& workflow) const override;
};

// Writes the number of images below into the chosen preset's "input_count"
// parameter: the one change a structurer makes to the tree.
class FilterNodeStructurer : public TreeNodeStructurer {
public:
    TreeNodeStructure createStructure(Tree& tree, TreeNodeId nodeId,
                                      const Tev::RenderableBase::WorkflowData& workflow) const override;
};

class MaterialNodeStructurer : public TreeNodeStructurer {
public:
    TreeNodeStructure createStructure(Tree& tree, TreeNodeId nodeId,
                                      const Tev::RenderableBase::WorkflowData& workflow) const override;
};

// One graph node per image preset, keyed like the preset, with the one
// connection from the output carrying the image's usage to the boundary.
// Presets are taken in key order.
EvaluationGraph buildGraph(const TreeNode& imageNode);
// The variant of a filter stage that fits what reaches it from below:
// "filterImg" for photographs, "filterMat" for a material; imageCount, when
// given, receives the number of images a "filterImg" stage takes. A stage
// without that variant does nothing in its place and hands its input on.
QString wantedFilterVariant(const Tree& tree, const TreeNode& node, int* imageCount = nullptr);
// "filterImg" when every usage the image stage holds is a scan, else "filterMat".
QString filterPresetKeyForImageNode(const TreeNode& imageNode);

// The log hears once in a run of each filter that stands where it has no
// variant for what reaches it. While one of these lives, that record begins
// empty, and at its end the run's record is back as it was: a test hears the
// warnings a fresh run gives. The program never makes one.
class ScopedEmptyMisplacedFilterRecord {
public:
    ScopedEmptyMisplacedFilterRecord();
    ~ScopedEmptyMisplacedFilterRecord();

    ScopedEmptyMisplacedFilterRecord(const ScopedEmptyMisplacedFilterRecord&) = delete;
    ScopedEmptyMisplacedFilterRecord& operator=(const ScopedEmptyMisplacedFilterRecord&) = delete;

private:
    std::set<QString> saved_;
};

} // namespace Tev::MetaCompositing
