// The handle on one function of a package: reads its identifier, texts,
// uid, type and the controller of its function graph, renames it as an
// undoable edit, and tells its subscribers with changedSignal whenever its
// value switches between a constant and a function graph or the graph it
// holds changes. Handed out, shared, by the function's listener; main
// thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Function.h"
#include "vgrdatacontrol/controllers/ListenerHeldController.h"

#include <QSharedPointer>
#include <QString>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

namespace Tev::VGRDataControl {

class GraphController;
class InputsController;

class FunctionController : public boost::signals2::trackable {
public:
    using FunctionBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Function>;

    explicit FunctionController(const FunctionBox& function);
    virtual ~FunctionController();
    FunctionController(const FunctionController&) = delete;
    FunctionController& operator=(const FunctionController&) = delete;

    // The function's shared controller; null for a gone function.
    static QSharedPointer<FunctionController> fromFunction(const FunctionBox& function);

    // Empty texts and 0 once the function is gone.
    QString identifier() const;
    QString label() const;
    QString description() const;
    unsigned int uid() const;
    unsigned int type() const;
    // The controller of the function graph the value holds; null for a
    // constant, an empty value or a graph kind without controller.
    GraphController* graphController() const;
    // Stores the name made unique in the package, not necessarily `wanted`.
    void setIdentifier(const QString& wanted);

    const FunctionBox& function() const { return m_function; }
    InputsController* inputsController() const { return m_inputs.data(); }
    // Changes of the texts and inputs reach their own listeners through
    // this bridge.
    Tev::Data::ListenerBridge<5, 159>& attributesBridge() { return m_attributesBridge; }

    boost::signals2::signal<void()> changedSignal;

private:
    void follow(GraphController* graph);
    void onValueChanged(const Tev::Data::DataMessage& message);
    void emitChanged() { changedSignal(); }

    FunctionBox m_function;
    Tev::Data::ListenerBridge<5, 159> m_attributesBridge;
    QSharedPointer<InputsController> m_inputs;
    // A switch between a constant and a graph replaces the value's content:
    // it arrives as removal and insertion, beside the attribute changes.
    Tev::Data::ListenerBridge<5, 26> m_valueBridge;
    GraphController* m_followed = nullptr;
    boost::signals2::connection m_followedConnection;
};

using FunctionListener = ListenerHeldController<Tev::VGRData::Content::Function, FunctionController>;

} // namespace Tev::VGRDataControl
