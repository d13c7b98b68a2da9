// Gives a graph of a package its controller: a listener attached to the
// graph that makes the controller of the graph's kind on first demand, owns
// it and dies with the graph, so a graph has at most one controller. The
// controller of each kind comes from a maker registered for that kind; a
// kind without a maker gets no controller. Main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdatacontrol/utilities/GraphProfilingData.h"

#include <QObject>

#include <functional>
#include <memory>

namespace Tev::VGRDataControl {

class GraphController;

class GraphControllerListener : public Tev::Data::ListenerSimple<7, 4> {
public:
    using GraphBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;
    enum class GraphKind { Compositing, FxMap, Function };
    using Maker = std::function<std::unique_ptr<GraphController>(const GraphBox& graph)>;

    // Makes the controller of the object's kind; does not attach itself.
    explicit GraphControllerListener(Tev::Data::BaseObject& graph);
    ~GraphControllerListener() override;
    GraphControllerListener(const GraphControllerListener&) = delete;
    GraphControllerListener& operator=(const GraphControllerListener&) = delete;

    bool ownedByObject() const override { return true; }
    // Detaching alone ends nothing; a graph kept by the undo history loses its
    // listeners there, and a new controller is made when it is asked for again.
    void handle(const Tev::Data::DataMessage&) override {}

    GraphController* controller() const { return m_controller.get(); }
    GraphProfilingData* profilingData() const { return m_profilingData.get(); }
    const GraphBox& graph() const { return m_graph; }

    // The object's listener of this class, or null.
    static GraphControllerListener* find(Tev::Data::BaseObject& object);
    // The listener of an attached graph, made and attached on first demand;
    // null for a missing or detached graph.
    static GraphControllerListener* getOrCreate(const GraphBox& graph);
    // The same without the attachment test, for the controllers' own
    // lookups of their graph's controller.
    static GraphControllerListener* findOrCreate(Tev::Data::BaseObject& graph);

    // Replaces the maker of a kind; an empty maker removes it.
    static void setMaker(GraphKind kind, Maker maker);

private:
    struct Deferred {};
    // Makes no controller yet: findOrCreate attaches the listener first, so
    // that a controller that asks for its own graph's controller while it
    // is being built (a function that instances itself through others)
    // finds this listener instead of building a second one.
    GraphControllerListener(Tev::Data::BaseObject& graph, Deferred);
    void makeController();

    GraphBox m_graph;
    std::unique_ptr<GraphController> m_controller;
    std::unique_ptr<GraphProfilingData> m_profilingData;
};

} // namespace Tev::VGRDataControl
