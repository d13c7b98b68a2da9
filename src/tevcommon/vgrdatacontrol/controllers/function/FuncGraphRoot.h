// The node whose value a function graph gives.
#pragma once

#include "vgrdata/content/FuncGraph.h"

namespace Tev::VGRDataControl {

// Null when the graph's root uid names none of its nodes.
inline Tev::VGRData::Content::FuncNode* rootNodeOf(const Tev::VGRData::Content::FuncGraph& graph)
{
    const unsigned int root = graph.rootnode.value();
    for (std::size_t index = 0; index < graph.paramNodes.count(); ++index) {
        Tev::VGRData::Content::FuncNode* node = graph.paramNodes.elementAt(index);
        if (node->uid.value() == root)
            return node;
    }
    return nullptr;
}

} // namespace Tev::VGRDataControl
