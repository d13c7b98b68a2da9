/*
 * Implements how inner tree nodes hold their children: structures point at members that live
 * elsewhere, while lists and unions own what they hold. Changes come in two forms. The plain ones
 * alter just the storage and the binding of a child to its parent; the ones taking a
 * ModificationContext also create change records, tell the scratch what happened, and end with one
 * container notification. Objects removed under a context are handed to the scratch instead of
 * being deleted.
 */
#include "data/tree/Containers.h"

#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"

#include <algorithm>

namespace Tev::Data {

// ---------------------------------------------------------------- structure

void ContainerStruct::bindMembers(std::initializer_list<BaseObject*> members)
{
    for (BaseObject* member : members) {
        bindChild(*member);
        m_members.push_back(member);
    }
}

void ContainerStruct::forEachChild(const std::function<bool(BaseObject*)>& visit)
{
    for (BaseObject* member : m_members) {
        if (visit(member))
            return;
    }
}

bool ContainerStruct::hasContent() const
{
    return std::any_of(m_members.begin(), m_members.end(), [](const BaseObject* member) { return member->hasContent(); });
}

// --------------------------------------------------------------------- list

ContainerListBase::~ContainerListBase()
{
    // The list holds owning raw pointers, so a path that takes an element out must pass it to a
    // new owner or put it back.
    for (BaseObject* element : m_elements)
        delete element;
}

void ContainerListBase::forEachChild(const std::function<bool(BaseObject*)>& visit)
{
    for (BaseObject* element : m_elements) {
        if (visit(element))
            return;
    }
}

void ContainerListBase::appendWithoutHistory(ModificationContext*, std::unique_ptr<BaseObject> object)
{
    if (object)
        placeAt(m_elements.size(), std::move(object));
}

std::unique_ptr<BaseObject> ContainerListBase::takeWithoutHistory(std::size_t index)
{
    if (index >= m_elements.size())
        return nullptr;
    std::unique_ptr<BaseObject> object(m_elements[index]);
    m_elements.erase(m_elements.begin() + std::ptrdiff_t(index));
    unbind(*object);
    return object;
}

void ContainerListBase::placeAt(quint64 index, std::unique_ptr<BaseObject> object)
{
    // An index equal to the size appends. An object refused for its index is destroyed when the
    // parameter goes out of scope.
    if (!object || index > m_elements.size())
        return;
    bindChild(*object);
    m_elements.insert(m_elements.begin() + std::ptrdiff_t(index), object.release());
}

void ContainerListBase::erase(ModificationContext& context, quint64 index, quint64 count)
{
    // Comparing count with what is left after index avoids a sum that could wrap around. With 5
    // elements and index 3, a count of 2 passes and 3 is refused.
    if (count == 0 || index > m_elements.size() || count > m_elements.size() - index)
        return;
    const auto first = m_elements.begin() + std::ptrdiff_t(index);
    const auto last = first + std::ptrdiff_t(count);
    // Detaching is announced for the whole range first, while the elements are still bound and in
    // the list.
    for (auto it = first; it != last; ++it)
        ModificationContext::notifyDetached(&context, *it);
    std::vector<std::unique_ptr<BaseObject>> erased;
    erased.reserve(std::size_t(count));
    std::vector<ChangeRecord*> records;
    for (auto it = first; it != last; ++it) {
        unbind(**it);
        // The records share one index, because once an element is gone the next slides into its
        // place: erasing two at 3 gives 3 and 3.
        records.push_back(context.addChangeRecord(this, DataMessage::Removed, *it, index, 0));
        erased.emplace_back(*it);
    }
    m_elements.erase(first, last);
    context.scratch().recordListErase(this, index, std::move(erased));
    ChangeSet changeSet;
    changeSet.markRemoved(int(index), int(count));
    ModificationContext::notifyContainerChange(this, &context, DataMessage::Removed, std::move(records), &changeSet);
}

void ContainerListBase::insert(ModificationContext& context, quint64 index,
                               std::vector<std::unique_ptr<BaseObject>>& objects)
{
    if (index > m_elements.size())
        return;
    std::vector<ChangeRecord*> records;
    const quint64 inserted = objects.size();
    quint64 position = index;
    for (std::unique_ptr<BaseObject>& object : objects) {
        BaseObject* raw = object.get();
        // One check of index covers the loop, since the list grows by one with each object placed:
        // three objects at 2 get positions 2, 3 and 4.
        placeAt(position, std::move(object));
        records.push_back(context.addChangeRecord(this, DataMessage::Inserted, raw, 0, position));
        ++position;
    }
    objects.clear();
    context.scratch().recordListInsert(this, index, inserted);
    ChangeSet changeSet;
    changeSet.markInserted(int(index), int(inserted));
    ModificationContext::notifyContainerChange(this, &context, DataMessage::Inserted, std::move(records), &changeSet);
}

void ContainerListBase::insertItem(ModificationContext& context, quint64 index, BaseObject* object)
{
    std::vector<ChangeRecord*> records{context.addChangeRecord(this, DataMessage::Inserted, object, 0, index)};
    context.scratch().recordListInsert(this, index, 1);
    ChangeSet changeSet;
    changeSet.markInserted(int(index), 1);
    ModificationContext::notifyContainerChange(this, &context, DataMessage::Inserted, std::move(records), &changeSet);
}

void ContainerListBase::move(ModificationContext& context, quint64 index, int delta)
{
    const qint64 size = qint64(m_elements.size());
    // The destination is a position in the finished list. Moving index 1 by 2 in A B C D takes out
    // B, leaving A C D, and puts it back at 3: A C D B. Signed arithmetic lets a negative delta
    // run below zero, where the test catches it.
    const qint64 destination = qint64(index) + delta;
    if (delta == 0 || qint64(index) >= size || destination < 0 || destination >= size)
        return;
    BaseObject* element = m_elements[std::size_t(index)];
    m_elements.erase(m_elements.begin() + std::ptrdiff_t(index));
    unbind(*element);
    m_elements.insert(m_elements.begin() + std::ptrdiff_t(destination), element);
    bindChild(*element);
    std::vector<ChangeRecord*> records{
        context.addChangeRecord(this, DataMessage::Moved, element, index, quint64(destination))};
    context.scratch().recordListMove(this, index, delta);
    ChangeSet changeSet;
    changeSet.markMoved(int(index), delta);
    ModificationContext::notifyContainerChange(this, &context, DataMessage::Moved, std::move(records), &changeSet);
}

// -------------------------------------------------------------------- union

ContainerUnionBase::~ContainerUnionBase() = default;

void ContainerUnionBase::forEachChild(const std::function<bool(BaseObject*)>& visit)
{
    if (m_held)
        visit(m_held.get());
}

void ContainerUnionBase::assignAlternative(std::unique_ptr<BaseObject> object)
{
    if (object)
        bindChild(*object);
    m_held = std::move(object);
}

void ContainerUnionBase::setAlternative(ModificationContext& context, std::unique_ptr<BaseObject> object)
{
    if (!object && !m_held)
        return;
    // From here until a new object is stored, held() returns null, so code run by notifyDetached
    // finds the union empty.
    std::unique_ptr<BaseObject> previous = std::move(m_held);
    std::vector<ChangeRecord*> records{
        context.addChangeRecord(this, DataMessage::ValueChanged, previous.get(), 0, 0)};
    ChangeSet changeSet;
    quint32 kinds = 0;
    if (previous) {
        changeSet.markRemoved(0, 1);
        ModificationContext::notifyDetached(&context, previous.get());
        unbind(*previous);
        kinds |= DataMessage::Removed;
    }
    // Must come after the record, the detach notice and the unbinding, which use previous; the
    // scratch takes it over, as null when the union was empty.
    context.scratch().recordUnion(this, std::move(previous));
    if (object) {
        changeSet.markInserted(0, 1);
        bindChild(*object);
        m_held = std::move(object);
        kinds |= DataMessage::Inserted;
    }
    // Replacing sends Removed and Inserted together in one notification; filling or emptying sends
    // just one of them.
    ModificationContext::notifyContainerChange(this, &context, kinds, std::move(records), &changeSet);
}

} // namespace Tev::Data
