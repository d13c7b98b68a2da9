#include "data/tree/BaseObject.h"

#include "data/modifications/ModificationContext.h"

#include <algorithm>

namespace Tev::Data {

namespace {

int valueFlagsOf(const QString& name)
{
    if (name == QLatin1String("filename") || name == QLatin1String("filepath"))
        return MemberMeta::FilePathValue;
    if (name == QLatin1String("url"))
        return MemberMeta::UrlValue;
    return 0;
}

} // namespace

MemberMeta::MemberMeta(const QString& name, bool optional)
    : name(name), optional(optional), valueFlags(valueFlagsOf(name))
{
}

void DataMessage::merge(const DataMessage& later)
{
    kinds |= later.kinds;
    if (kinds & Detached)
        kinds = Detached;
    changeSet.merge(later.changeSet);
    changes.insert(changes.end(), later.changes.begin(), later.changes.end());
    for (const std::shared_ptr<const ChangeRecordBlock>& block : later.recordBlocks) {
        if (std::find(recordBlocks.begin(), recordBlocks.end(), block) == recordBlocks.end())
            recordBlocks.push_back(block);
    }
}

BaseObject::BaseObject() = default;

BaseObject::~BaseObject()
{
    clearListeners();
    m_pending.reset();
}

bool BaseObject::isRoot() const
{
    return false;
}

void BaseObject::forEachChild(const std::function<bool(BaseObject*)>&)
{
}

bool BaseObject::isAttachedToRoot() const
{
    const BaseObject* top = this;
    while (top->m_parent)
        top = top->m_parent;
    return top->isRoot();
}

void BaseObject::addListener(ListenerBase* listener)
{
    if (!listener)
        return;
    const int priority = listener->priority();
    // Dead entries go on the way, so the insertion point is an index.
    std::size_t insertAt = 0;
    while (insertAt < m_listeners.size()) {
        ListenerBase* existing = m_listeners[insertAt].listener.get();
        if (!existing) {
            m_listeners.erase(m_listeners.begin() + std::ptrdiff_t(insertAt));
            continue;
        }
        if (existing->priority() > priority)
            break;
        ++insertAt;
    }
    ListenerEntry entry;
    entry.priority = priority;
    entry.listener = listener;
    entry.late = m_pending != nullptr;
    m_listeners.insert(m_listeners.begin() + std::ptrdiff_t(insertAt), std::move(entry));
}

bool BaseObject::removeListener(ListenerBase* listener)
{
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                           [listener](const ListenerEntry& entry) { return entry.listener.get() == listener; });
    if (it == m_listeners.end())
        return false;
    m_listeners.erase(it);
    return true;
}

bool BaseObject::hasListener(const void* listener) const
{
    return std::any_of(m_listeners.begin(), m_listeners.end(), [listener](const ListenerEntry& entry) {
        return entry.listener && static_cast<const void*>(entry.listener.get()) == listener;
    });
}

void BaseObject::clearListeners()
{
    // Take the entries first: a deleted listener may not reach back into them.
    std::vector<ListenerEntry> entries;
    entries.swap(m_listeners);
    for (ListenerEntry& entry : entries) {
        ListenerBase* listener = entry.listener.get();
        if (listener && listener->ownedByObject())
            delete listener;
    }
}

bool BaseObject::markInterested(const DataMessage& message)
{
    bool collect = false;
    for (ListenerEntry& entry : m_listeners) {
        ListenerBase* listener = entry.listener.get();
        if (message.kinds == DataMessage::Detached) {
            entry.interested = listener && (listener->mask() & DataMessage::Detached) != 0;
            collect = true;
        } else if (!entry.interested && listener) {
            entry.interested = (listener->mask() & message.kinds) != 0;
        }
        collect = collect || entry.interested;
    }
    return collect;
}

void BaseObject::accumulateMessage(ModificationContext& context, const DataMessage& message)
{
    if (m_listeners.empty() || !markInterested(message))
        return;
    auto start = [this, &context](std::unique_ptr<DataMessage>& slot) {
        slot = std::make_unique<DataMessage>();
        slot->object = this;
        slot->context = &context;
    };
    if (m_pending) {
        m_pending->context = &context;
    } else {
        context.touch(this);
        start(m_pending);
    }
    m_pending->merge(message);
    for (ListenerEntry& entry : m_listeners) {
        if (!entry.late)
            continue;
        if (entry.ownMessage) {
            entry.ownMessage->context = &context;
        } else {
            std::unique_ptr<DataMessage> own;
            start(own);
            entry.ownMessage = std::move(own);
        }
        entry.ownMessage->merge(message);
    }
}

void BaseObject::collectPending(DeliveryQueue& queue)
{
    if (!m_pending)
        return;
    for (ListenerEntry& entry : m_listeners) {
        ListenerBase* listener = entry.listener.get();
        if (!listener)
            continue;
        const DataMessage& source = entry.late && entry.ownMessage ? *entry.ownMessage : *m_pending;
        std::shared_ptr<DataMessage> queued = entry.lastQueued.lock();
        if (!queued) {
            if (entry.interested) {
                auto copy = std::make_shared<DataMessage>(source);
                queue[listener->priority()].emplace_back(SecuredPtr<ListenerBase>(listener), copy);
                entry.lastQueued = copy;
            }
        } else if (entry.interested) {
            // Still waiting in an outer pass: extend that message instead of
            // calling the listener twice.
            entry.interested = false;
            queued->merge(source);
        } else if (source.kinds == DataMessage::Detached) {
            queued->kinds = 0;
        }
    }
}

void BaseObject::resetPending()
{
    m_pending.reset();
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [](const ListenerEntry& entry) { return !entry.listener; }),
                      m_listeners.end());
    for (ListenerEntry& entry : m_listeners) {
        entry.interested = false;
        entry.late = false;
        entry.ownMessage.reset();
    }
}

} // namespace Tev::Data
