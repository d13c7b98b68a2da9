// Makes the behaviours follow the content tree: reports every object that is
// reachable from the root to the registered functors, once for the whole
// tree when the root is set and again for every subtree inserted later, with
// the modification that inserted it. It hears insertions through one
// listener that it keeps on every list and union container of the tree.
// A QObject only so that the components table can hold it. Main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"

#include <QObject>

#include <memory>
#include <vector>

namespace Tev::VGRDataControl {

class DataNotifier : public QObject {
public:
    // Called once for each object that becomes reachable; the context is the
    // modification that made it reachable, null during the walk of setRoot.
    class Functor {
    public:
        virtual ~Functor();
        virtual void operator()(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
    };

    using ContainerListener = Tev::Data::ListenerBridge<3, 24>;

    DataNotifier();
    // The container listener goes first, so that no message arrives while
    // the functors are deleted in registration order.
    ~DataNotifier() override;
    DataNotifier(const DataNotifier&) = delete;
    DataNotifier& operator=(const DataNotifier&) = delete;

    // Called in registration order.
    void addFunctor(std::unique_ptr<Functor> functor);
    // Replaces the container listener and walks the tree from the root; every
    // object is reported again, also when it was reported before.
    void setRoot(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& root);
    // Insertions are no longer reported; the behaviours made so far stay.
    void releaseRoot();
    // Reports the object, then its subtree depth first.
    void visit(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);

    const ContainerListener* containerListener() const { return m_containerListener.get(); }
    std::size_t functorCount() const { return m_functors.size(); }
    const Functor* functorAt(std::size_t index) const
    {
        return index < m_functors.size() ? m_functors[index].get() : nullptr;
    }

private:
    void onContainerChanged(const Tev::Data::DataMessage& message);

    std::unique_ptr<ContainerListener> m_containerListener;
    std::vector<std::unique_ptr<Functor>> m_functors;
};

} // namespace Tev::VGRDataControl
