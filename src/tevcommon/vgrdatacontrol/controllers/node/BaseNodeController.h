// The common part of every concrete node controller: the layout edits of a
// node as undoable steps, the type an input adopts when a connection arrives,
// families of indexed inputs that grow as they get connected, and the
// invalidation of a node and of everything downstream of it. Main thread
// only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/GUILayout.h"
#include "vgrdatacontrol/utilities/EditionContext.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace Tev::VGRDataControl {

// An invalidation carries the serial and origin of the edition context that
// caused it; both share one serial counter.
using InvalidationContext = EditionContext;

class BaseNodeController : public NodeController {
public:
    using NodeBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;
    using LayoutBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::GUILayout>;

    enum PropagationMode { Stamp = 1, Invalidate = 2 };

    BaseNodeController(GraphController* graphController, const NodeBox& node, const LayoutBox& layout);
    // Invalidates what the node fed, unless the whole graph goes with it.
    ~BaseNodeController() override;

    QPointF position() const override;
    void setPosition(const QPointF& position) override;
    float depth() const override;
    void setDepth(float depth) override;
    bool isDocked() const override;
    QPointF dockDistance() const override;
    void setDocked(bool docked, const QPointF& distance) override;
    void onInputConnectionAdded(Tev::Data::ModificationContext* context, ConnectionController* connection) override;
    void onInputConnectionRemoved(Tev::Data::ModificationContext* context, ConnectionController* connection) override;
    Tev::Data::SecuredPtr<ConnectionList> connectionsContainer() const override { return connectionList(); }

    virtual void invalidate(const InvalidationContext& context);
    virtual Tev::Data::SecuredPtr<ConnectionList> connectionList() const = 0;
    // `input` got connected to an output of that current type.
    virtual void onInputConnected(const ConnectorType& sourceType, InputConnectorController* input,
                                  Tev::Data::ModificationContext* context);
    virtual void markForRefresh();
    virtual void refresh(const Tev::Data::DataMessage& message);
    // Makes the type the node's variant type inside the context.
    virtual void setCurrentVariantType(const ConnectorType& type, Tev::Data::ModificationContext* context);
    // Hands the node's output type to the variable inputs it feeds.
    virtual void propagateOutputType(Tev::Data::ModificationContext* context);

    void addIndexedInput(InputConnectorController* base);
    void updateIndexedInputs(ConnectionController* removed);
    void invalidateWithDownstream();
    // Tells the node's render and inherited-parameter caches, without the
    // invalidated signal.
    void invalidateGraphCaches(const InvalidationContext& context);
    void recordInvalidation(const InvalidationContext& context);
    bool hasSeen(const InvalidationContext& context) const;
    bool isSerialCurrent(const InvalidationContext& context) const;
    void setSerial(const InvalidationContext& context) { m_lastSerial = context.serial; }
    qint64 lastSerial() const { return m_lastSerial; }
    // Walks downstream of `start` once per node; `mode` is a set of
    // PropagationMode bits.
    static void propagateInvalidation(BaseNodeController* start, const InvalidationContext& context, int mode);

    // Called by the graph controller that deletes all its nodes at once: the
    // nodes downstream may be gone already.
    void skipDownstreamOnDestruction() { m_walkOnDestruction = false; }

    const std::map<std::string, int>& indexedInputs() const { return m_indexedInputs; }

    boost::signals2::signal<void(const InvalidationContext&)> invalidated;

protected:
    Tev::Data::BaseObject* contentNode() const { return m_node.get(); }
    Tev::VGRData::Content::GUILayout* guiLayout() const { return m_guiLayout.get(); }
    bool nodeIsLive() const;

    bool m_refreshPending = false;
    Tev::Data::ListenerBridge<3, 7> m_changeBridge;
    Tev::Data::ListenerBridge<2, 157> m_listBridge;
    Tev::Data::ListenerBridge<8, 157> m_lateListBridge;

private:
    static void pushDownstream(const BaseNodeController* node, std::vector<BaseNodeController*>& stack);

    LayoutBox m_guiLayout;
    std::map<std::string, int> m_indexedInputs;
    qint64 m_lastSerial;
    std::unordered_map<const void*, qint64> m_seenSerials;
    NodeBox m_node;
    Tev::Data::ListenerBridge<8, 1> m_layoutBridge;
    bool m_walkOnDestruction = true;
};

} // namespace Tev::VGRDataControl
