// The controller of the FX-map graph of an FX-map filter node: one node
// controller per step and one data controller per data record, kept in step
// with the graph's two lists (through undo and redo too); removing steps and
// choosing the root step are undoable. Created and owned by the graph's
// GraphControllerListener; main thread.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdatacontrol/controllers/graph/GraphController.h"
#include "vgrdatacontrol/controllers/graph/GraphControllerListener.h"

#include <QList>

#include <boost/signals2/signal.hpp>

#include <list>
#include <memory>

namespace Tev::VGRDataControl {

class FxMapDataController;
class FxMapNodeController;

class FxMapGraphController : public GraphController {
public:
    using FxMapGraphBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::FxMapGraph>;

    static GraphControllerListener::Maker maker();
    // The graph's controller, made on first demand.
    static FxMapGraphController* fromGraph(Tev::VGRData::Content::FxMapGraph& graph);
    // Installs the lookup of FX-map data parameter lists.
    static void registerParameterOwnerLookup();

    explicit FxMapGraphController(const FxMapGraphBox& graph);
    ~FxMapGraphController() override;

    void removeNode(NodeController* node, bool reconnect) override;

    const QList<FxMapDataController*>& dataControllers() const { return m_dataControllers; }
    FxMapDataController* dataController(unsigned int uid) const;
    FxMapDataController* dataControllerOf(FxMapNodeController* node) const;
    FxMapNodeController* rootNodeController() const;
    // Null clears the root; the current root again does nothing.
    void setRootNode(FxMapNodeController* node);

    boost::signals2::signal<void(int)> dataInserted;
    // -1 when the controller was not listed.
    boost::signals2::signal<void(int)> dataRemoved;

private:
    void onNodesMessage(const std::vector<Tev::Data::ChangeSet::Run>& changes, Tev::Data::ModificationContext* context);
    void onDatasMessage(const std::vector<Tev::Data::ChangeSet::Run>& changes);
    void disposeNodeController(NodeController* controller);

    Tev::Data::ListenerBridge<3, 24> m_nodesBridge;
    Tev::Data::ListenerBridge<3, 24> m_datasBridge;
    Tev::Data::ListenerBridge<3, 2> m_rootBridge;
    FxMapGraphBox m_graph;
    std::list<NodeController*> m_nodeMirror;
    std::list<FxMapDataController*> m_dataMirror;
    QList<FxMapDataController*> m_dataControllers;
};

} // namespace Tev::VGRDataControl
