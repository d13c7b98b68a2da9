// Moving input and output nodes between graphs: a node becomes an input or
// output node of another graph bound to a copy of the interface entry that
// its source bridge names, and lists of node URLs are ordered with the
// input and output nodes last, in interface order. Main thread only.
#pragma once

#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"

#include <QList>
#include <QUrl>

namespace Tev::VGRDataControl {

// Inside a modification: copies the graph input that the bridge names into
// the target graph under a fresh uid and a unique identifier, and gives the
// implementation a copy of the bridge bound to it. False, changing nothing,
// when the bridge's graph has no such input.
bool copyInputEntry(Tev::VGRData::Content::Graph& target, const Tev::VGRData::Content::CompInputBridge& source,
                    Tev::VGRData::Content::CompImplementation& implementation, Tev::Data::ModificationContext& context);
// The same for the graph output with its root output; a source output
// without a root output gets a fresh one unless the target's root is
// disabled.
bool copyOutputEntry(Tev::VGRData::Content::Graph& target, const Tev::VGRData::Content::CompOutputBridge& source,
                     Tev::VGRData::Content::CompImplementation& implementation,
                     Tev::Data::ModificationContext& context);

// Other URLs first in their order, then the input nodes in input order,
// then the output nodes in output order.
QList<QUrl> orderNodeUrls(const QList<QUrl>& urls);

} // namespace Tev::VGRDataControl
