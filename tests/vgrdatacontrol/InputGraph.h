// Test fixture: the graph of input_graph.vgr (value inputs, entries, two
// outputs with root outputs, options and a preset) read by the package
// reader and listed with a command manager and data modifier, an undo
// history that keeps command groups as one step, and the document as it
// saves.
#pragma once

#include "WiredGraph.h"

#include "vgrdata/content/PackageDocument.h"

namespace Tev::Test {

class InputGraph : public ListedPackage {
public:
    InputGraph() : ListedPackage(QStringLiteral("input_graph.vgr"))
    {
        graph = package ? dynamic_cast<Content::Graph*>(package->content.at(0)) : nullptr;
    }

    Content::Graph* graph = nullptr;
};

} // namespace Tev::Test
