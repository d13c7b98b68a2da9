/*
 * Collects the changes made while a context is open and settles them when it is destroyed. A
 * change posts a message to an object and its ancestors, and objects with something pending are
 * listed in m_touched. The destructor either drains that list into the listeners and then commits
 * the scratch, or skips delivery and rolls back. During delivery a thread-local pointer names the
 * context, so code reacting to a message can find it and record into it. Delivery has to come
 * before the commit, since those reactions belong to the same step.
 */
#include "data/modifications/ModificationContext.h"

#include "data/tree/BaseObject.h"
#include "data/DataLogger.h"
#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationDelivery.h"

#include <exception>

namespace Tev::Data {

namespace {

thread_local ModificationContext* t_delivering = nullptr;

// Marks a context as the one delivering for the length of its delivery; the
// outer one comes back when a nested delivery ends.
class DeliveringScope {
public:
    // If a handler of context A closes a context B, the pointer goes from A to B and back to A.
    // Setting it to null at the end instead would hide A from its remaining handlers.
    explicit DeliveringScope(ModificationContext* context) : m_outer(t_delivering) { t_delivering = context; }
    ~DeliveringScope() { t_delivering = m_outer; }
    DeliveringScope(const DeliveringScope&) = delete;
    DeliveringScope& operator=(const DeliveringScope&) = delete;

private:
    ModificationContext* m_outer;
};

} // namespace

ModificationContext* deliveringContext()
{
    return t_delivering;
}

// A null scratch is replaced by a fresh one, so scratch() can dereference m_scratch for as long as
// the context lives.
ModificationContext::ModificationContext(std::shared_ptr<HistoryScratch> scratch)
    : m_scratch(scratch ? std::move(scratch) : std::make_shared<HistoryScratch>())
{
}

ModificationContext::~ModificationContext()
{
    // The flag is read once, before delivery, so setRolledBack() has to be called before
    // destruction starts for the rollback branch to run. Both branches pass *this on, so they must
    // come before the members are released.
    if (m_rolledBack) {
        m_scratch->rollback(*this);
    } else {
        deliverMessages();
        m_scratch->commit(*this);
    }
    // After a rollback the touched list is still full, as nothing was delivered. Its pending
    // messages are dropped here so that they do not leak into a later context.
    resetTouched();
    m_scratch.reset();
    m_changes.reset();
}

ChangeRecord* ModificationContext::addChangeRecord(BaseObject* target, int kind, BaseObject* object,
                                                   quint64 from, quint64 to)
{
    // The returned pointer ends up in messages, so the block must not move its elements when it
    // grows.
    m_changes->push_back(ChangeRecord{target, kind, object, from, to});
    return &m_changes->back();
}

void ModificationContext::touch(BaseObject* object)
{
    // Duplicates are kept, so touchedCount() counts calls rather than distinct objects.
    m_touched.emplace_back(object);
}

void ModificationContext::notifyContainerChange(BaseObject* object, ModificationContext* context, quint32 kinds,
                                                std::vector<ChangeRecord*> changes, const ChangeSet* changeSet)
{
    if (!object || !context)
        return;
    DataMessage message;
    message.context = context;
    message.kinds = kinds;
    if (changeSet)
        message.changeSet = *changeSet;
    message.changes = std::move(changes);
    // The message carries the block that its record pointers lead into.
    if (!message.changes.empty())
        message.recordBlocks.push_back(context->m_changes);
    // The same message is reused on the way up. For a change to C, the third child of P, C
    // receives the original kinds and change set; P then receives ChildChanged with position 2,
    // and P's parent receives ChildChanged with P's own position. Kinds outside ownKinds travel up
    // unchanged.
    for (BaseObject* level = object; level; level = level->parent()) {
        message.object = level;
        level->accumulateMessage(*context, message);
        if (message.kinds & DataMessage::ownKinds)
            message.kinds = (message.kinds & ~DataMessage::ownKinds) | DataMessage::ChildChanged;
        message.changeSet.clear();
        BaseObject* parent = level->parent();
        if (parent && (message.kinds & DataMessage::ChildChanged)) {
            int position = 0;
            parent->forEachChild([&position, level](BaseObject* child) {
                if (child == level)
                    return true;
                // Counts the siblings before this level; returning true on a match ends the
                // search, which leaves the zero-based index.
                ++position;
                return false;
            });
            message.changeSet.markChanged(position, 1);
        }
    }
}

void ModificationContext::notifyDetached(ModificationContext* context, BaseObject* object)
{
    if (!object || !context)
        return;
    DataMessage message;
    message.object = object;
    message.context = context;
    message.kinds = DataMessage::Detached;
    object->accumulateMessage(*context, message);
    // Returning false keeps the iteration going, so the whole subtree is visited, parents before
    // their children.
    object->forEachChild([context](BaseObject* child) {
        notifyDetached(context, child);
        return false;
    });
}

void ModificationContext::deliverMessages()
{
    const DeliveringScope scope(this);
    // Handlers may change data and touch objects again, so rounds repeat until one leaves the list
    // empty. Handlers that keep touching objects in reaction to each other would keep this loop
    // running.
    while (!m_touched.empty()) {
        DeliveryQueue queue;
        for (const SecuredPtr<BaseObject>& object : m_touched) {
            if (object && object->pendingMessage()) {
                object->collectPending(queue);
                object->resetPending();
            }
        }
        // Cleared before any handler runs: objects touched from now on belong to the next round,
        // and the list is not modified while it is being iterated.
        m_touched.clear();
        for (auto& [priority, listeners] : queue) {
            for (auto& [listener, message] : listeners) {
                if (!listener)
                    continue;
                // Delivery runs while the context closes: a throwing handler
                // must not take the program down or starve the others.
                try {
                    listener->receive(*message);
                } catch (const std::exception& error) {
                    dataLogger().error("ModificationContext")
                        << "Tev::Data::ModificationContext::deliverMessages(): listener of priority "
                        << priority << " failed: " << error.what();
                } catch (...) {
                    dataLogger().error("ModificationContext")
                        << "Tev::Data::ModificationContext::deliverMessages(): listener of priority "
                        << priority << " failed";
                }
            }
        }
    }
}

void ModificationContext::resetTouched()
{
    for (const SecuredPtr<BaseObject>& object : m_touched) {
        if (object)
            object->resetPending();
    }
    m_touched.clear();
}

} // namespace Tev::Data
