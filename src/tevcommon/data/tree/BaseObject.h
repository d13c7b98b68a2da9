// A node of a graph document tree: it knows its parent, its XML element
// description and its listeners, and collects the change message of the
// running modification. A tree is used by one thread at a time.
#pragma once

#include "data/listeners/DataMessage.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace Tev::Data {

class ModificationContext;

// The XML element name of a member and how its value is written.
struct MemberMeta {
    enum ValueFlag { FilePathValue = 1, UrlValue = 2 };

    MemberMeta(const QString& name, bool optional = false);

    QString name;
    bool optional = false;
    // Derived from the name: "filename" and "filepath" hold file paths,
    // "url" a URL.
    int valueFlags = 0;
};

class BaseObject : public SecuredObject {
public:
    struct ListenerEntry {
        int priority = 0;
        SecuredPtr<ListenerBase> listener;
        bool interested = false;
        bool late = false;
        std::weak_ptr<DataMessage> lastQueued;
        std::shared_ptr<DataMessage> ownMessage;
    };

    BaseObject();
    ~BaseObject() override;
    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;

    virtual bool isRoot() const;
    // Calls visit with each direct child in order until one call returns true.
    virtual void forEachChild(const std::function<bool(BaseObject*)>& visit);
    virtual const MemberMeta& meta() const = 0;
    virtual bool hasContent() const = 0;

    BaseObject* parent() const { return m_parent; }
    bool isAttachedToRoot() const;

    void addListener(ListenerBase* listener);
    bool removeListener(ListenerBase* listener);
    bool hasListener(const void* listener) const;
    void clearListeners();
    const std::vector<ListenerEntry>& listenerEntries() const { return m_listeners; }

    // Message collection and delivery, driven by the modification context.
    bool markInterested(const DataMessage& message);
    void accumulateMessage(ModificationContext& context, const DataMessage& message);
    void collectPending(DeliveryQueue& queue);
    void resetPending();
    const DataMessage* pendingMessage() const { return m_pending.get(); }

protected:
    void bindChild(BaseObject& child) { child.m_parent = this; }
    static void unbind(BaseObject& child) { child.m_parent = nullptr; }

private:
    BaseObject* m_parent = nullptr;
    std::vector<ListenerEntry> m_listeners;
    std::unique_ptr<DataMessage> m_pending;
};

// A document object without children.
class Leaf : public BaseObject {
};

template <class T>
T* findAncestor(BaseObject* object)
{
    for (BaseObject* level = object; level; level = level->parent()) {
        if (T* typed = dynamic_cast<T*>(level))
            return typed;
    }
    return nullptr;
}

} // namespace Tev::Data
