// Removing content from a graph inside one modification so that the graph
// stays consistent: no connection names a removed node, the comment attached
// to a node goes with it, the interface entry of an input or output node
// goes with the node, a root node or primary input that goes is reset; and,
// when asked for, the outside inputs fed through the removed nodes are first
// joined to the outside source upstream of them. Everything is recorded in
// the caller's modification. Main thread only.
#pragma once

#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Connection.h"
#include "vgrdata/content/GUIObject.h"

#include <QList>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tev::VGRDataControl {

class GraphController;
class NodeController;

using RemovedObjects = QList<Tev::Data::SecuredPtr<Tev::Data::BaseObject>>;

struct RemoveData {
    RemovedObjects objects;
    bool reconnect = false;
};

// Connections to make on one node: pair i feeds input identifier i.
struct ConnectionRequest {
    Tev::Data::SecuredPtr<Tev::VGRData::Content::ConnectionList> connections;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sources;
    std::vector<std::string> inputs;
};

// Nodes (with their cascade), connections and comments; objects already
// gone or detached are skipped. Always true.
bool removeContentObjects(const RemovedObjects& objects, Tev::Data::ModificationContext& context);
// The first comment of the list whose dependency ends in "?<uid>" for the
// one uid given; at most one goes.
void removeAttachedGuiObject(Tev::VGRData::Content::GUIObjectList& objects, const QList<std::uint32_t>& uids,
                             Tev::Data::ModificationContext& context);
// Makes the bypass connections of the listed nodes; removes nothing.
void bypassRemovedNodes(const RemovedObjects& objects, GraphController& graph, Tev::Data::ModificationContext& context);
// Appends the new connections and removes those they replace. Always true.
bool connectNodeInputs(const ConnectionRequest& request, Tev::Data::ModificationContext& context);
// The graph's node controllers of the live listed nodes, in list order.
void collectNodeControllers(const RemovedObjects& objects, const GraphController& graph,
                            QList<NodeController*>& controllers);

} // namespace Tev::VGRDataControl
