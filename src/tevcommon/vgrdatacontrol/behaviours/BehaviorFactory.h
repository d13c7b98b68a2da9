// The behaviour factories handed to the data notifier: they decide which
// content objects get which behaviour, create the behaviours when the objects
// become reachable and delete them when the objects are detached.
//
// A behaviour class B used by a dynamic factory offers
//   static bool accepts(const Tev::Data::BaseObject* object);
//   B();   // default constructor
//   void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
// and is deleted as B (a class deleted through a base needs a virtual
// destructor there). A behaviour class used by a static factory offers
//   static bool accepts(const Tev::Data::BaseObject* object);
//   static B& instance();   // the one process-wide instance
//   static void attachTo(B& instance, Tev::Data::BaseObject* object);
// Main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/listeners/DataMessage.h"
#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdatacontrol/behaviours/DataNotifier.h"

#include <algorithm>
#include <functional>
#include <list>
#include <memory>

namespace Tev::VGRDataControl {

// One behaviour per accepted object, owned here and deleted when that object
// is detached (after the lower-level listeners, the behaviour's own among
// them, have seen the detachment) or with the factory.
template <class B>
class DataDynamicFactory : public DataNotifier::Functor {
public:
    using CreationHook = std::function<void(B*)>;

    struct Entry {
        Tev::Data::SecuredPtr<Tev::Data::BaseObject> object;
        std::unique_ptr<B> behavior;
    };

    explicit DataDynamicFactory(CreationHook hook = {}) : m_hook(std::move(hook))
    {
        m_detachListener.signal.connect([this](const Tev::Data::DataMessage& message) { onDetached(message); });
    }

    ~DataDynamicFactory() override
    {
        for (Entry& entry : m_entries) {
            Tev::Data::BaseObject* object = entry.object.get();
            if (object && object->isAttachedToRoot())
                object->removeListener(&m_detachListener);
            entry.behavior.reset();
        }
        m_hook = nullptr;
        m_entries.clear();
        // The detach listener dies last; registrations it leaves on detached
        // objects become dead entries that those objects drop.
    }

    DataDynamicFactory(const DataDynamicFactory&) = delete;
    DataDynamicFactory& operator=(const DataDynamicFactory&) = delete;

    void operator()(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context) override
    {
        if (!object || !B::accepts(object))
            return;
        auto behavior = std::make_unique<B>();
        if (m_hook)
            m_hook(behavior.get());
        behavior->attach(object, context);
        // A subtree brought back by undo gets the listener a second time; the
        // second delivery then finds no record.
        object->addListener(&m_detachListener);
        m_entries.push_back(Entry{Tev::Data::SecuredPtr<Tev::Data::BaseObject>(object), std::move(behavior)});
    }

    // Removes at most one record: the first one of the message's object.
    void onDetached(const Tev::Data::DataMessage& message)
    {
        Tev::Data::BaseObject* object = message.object.get();
        if (!object)
            return;
        const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                        [object](const Entry& entry) { return entry.object.get() == object; });
        if (found == m_entries.end())
            return;
        found->behavior.reset();
        m_entries.erase(found);
    }

    const std::list<Entry>& entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }
    // The behaviour of the first record of that object, or null.
    B* behaviorFor(const Tev::Data::BaseObject* object) const
    {
        for (const Entry& entry : m_entries) {
            if (object && entry.object.get() == object)
                return entry.behavior.get();
        }
        return nullptr;
    }
    const Tev::Data::ListenerBase* detachListener() const { return &m_detachListener; }

private:
    Tev::Data::ListenerBridge<3, 4> m_detachListener;
    std::list<Entry> m_entries;
    CreationHook m_hook;
};

// Attaches B's one process-wide instance to every accepted object; nothing is
// recorded and nothing is undone.
template <class B>
class DataStaticFactory : public DataNotifier::Functor {
public:
    DataStaticFactory() = default;
    ~DataStaticFactory() override = default;

    void operator()(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*) override
    {
        if (!object || !B::accepts(object))
            return;
        B::attachTo(B::instance(), object);
    }
};

} // namespace Tev::VGRDataControl
