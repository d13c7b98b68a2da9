// A deaf listener attached to a content object that hands out the object's
// one shared controller: every caller gets the same controller while anybody
// holds it; after the last holder let go the next request builds a fresh
// one. The listener dies with its object; a controller still held outlives
// it and watches the object through its own guarded pointer. The controller
// class is constructed from a guarded pointer to the object. Main thread.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"

#include <QSharedPointer>
#include <QWeakPointer>

namespace Tev::VGRDataControl {

template <class Object, class Controller>
class ListenerHeldController : public Tev::Data::ListenerDeaf {
public:
    explicit ListenerHeldController(Object* object) : m_object(object) {}
    ~ListenerHeldController() override
    {
        m_controller.clear();
        m_object.reset();
    }

    // The object's listener of this class, or null; never attaches one.
    static ListenerHeldController* find(const Tev::Data::BaseObject& object)
    {
        for (const Tev::Data::BaseObject::ListenerEntry& entry : object.listenerEntries()) {
            if (auto* existing = dynamic_cast<ListenerHeldController*>(entry.listener.get()))
                return existing;
        }
        return nullptr;
    }

    // The object's listener of this class, attached on first use.
    static ListenerHeldController* getOrCreate(Object& object)
    {
        if (ListenerHeldController* existing = find(object))
            return existing;
        auto* listener = new ListenerHeldController(&object); // owned by the object from here on
        object.addListener(listener);
        return listener;
    }

    QSharedPointer<Controller> controller()
    {
        if (QSharedPointer<Controller> alive = m_controller.toStrongRef())
            return alive;
        QSharedPointer<Controller> created(new Controller(m_object));
        m_controller = created;
        return created;
    }

private:
    Tev::Data::SecuredPtr<Object> m_object;
    QWeakPointer<Controller> m_controller;
};

} // namespace Tev::VGRDataControl
