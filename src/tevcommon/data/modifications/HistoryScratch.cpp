/*
 * Records how to reverse each edit of a document and plays the records back newest first. The
 * record functions wrap an edit in an item and pass it to push, which may fold it into the last
 * item. An item skips its revert when its watched target is gone, and it owns erased or replaced
 * objects until a revert hands them back. Reverts use the ordinary editing calls with a context,
 * so they can be recorded in turn, which is how an undo yields its redo.
 */
#include "data/modifications/HistoryScratch.h"

#include "data/tree/Containers.h"
#include "data/modifications/ModificationContext.h"

namespace Tev::Data {

namespace {

// Erased objects wait in the history without listeners; touching them lets
// the context's final reset clean their entries.
void releaseListeners(ModificationContext& context, BaseObject* object)
{
    object->clearListeners();
    // An object that already has a pending message is not touched again, but its children are
    // still visited.
    if (!object->pendingMessage())
        context.touch(object);
    object->forEachChild([&context](BaseObject* child) {
        releaseListeners(context, child);
        return false;
    });
}

template <class T>
class ItemAttribute : public HistoryScratch::Item {
public:
    // Reads the value at construction, so the item must be made before the attribute changes.
    explicit ItemAttribute(Attribute<T>* attribute) : m_target(attribute), m_previous(attribute->value()) {}

    void revert(ModificationContext& context) override
    {
        if (m_target)
            m_target->setValue(context, m_previous);
    }

    bool absorbs(const Item& newer) override
    {
        // The older item wins: when a value goes from 1 to 2 to 3, the first item holds 1 and the
        // second, holding 2, is dropped, so one revert goes straight back to 1.
        auto* other = dynamic_cast<const ItemAttribute<T>*>(&newer);
        return other && other->m_target.get() == m_target.get();
    }

private:
    SecuredPtr<Attribute<T>> m_target;
    T m_previous;
};

// Needs only the range, not the objects: an insert of 3 at index 4 is reverted by erasing 3 from
// index 4. The range fits only if later edits of the list have been reverted first.
class ItemListInsert : public HistoryScratch::Item {
public:
    ItemListInsert(ContainerListBase* list, quint64 index, quint64 count) : m_target(list), m_index(index), m_count(count) {}

    void revert(ModificationContext& context) override
    {
        if (m_target)
            m_target->erase(context, m_index, m_count);
    }

private:
    SecuredPtr<ContainerListBase> m_target;
    quint64 m_index;
    quint64 m_count;
};

// Keeps the erased objects themselves, not copies, so that a revert can put them back at m_index.
class ItemListErase : public HistoryScratch::Item {
public:
    ItemListErase(ContainerListBase* list, quint64 index, std::vector<std::unique_ptr<BaseObject>> objects)
        : m_target(list), m_index(index), m_objects(std::move(objects))
    {
    }

    void revert(ModificationContext& context) override
    {
        if (m_target)
            m_target->insert(context, m_index, m_objects);
    }

    void commit(ModificationContext& context) override
    {
        for (const std::unique_ptr<BaseObject>& object : m_objects)
            releaseListeners(context, object.get());
    }

private:
    SecuredPtr<ContainerListBase> m_target;
    quint64 m_index;
    std::vector<std::unique_ptr<BaseObject>> m_objects;
};

class ItemListMove : public HistoryScratch::Item {
public:
    ItemListMove(ContainerListBase* list, quint64 index, int delta) : m_target(list), m_index(index), m_delta(delta) {}

    void revert(ModificationContext& context) override
    {
        // A move from 2 by 3 ended at 5, so its revert moves 5 by -3. The sum is signed because
        // m_delta may be negative.
        if (m_target)
            m_target->move(context, quint64(qint64(m_index) + m_delta), -m_delta);
    }

    bool absorbs(const Item& newer) override
    {
        auto* other = dynamic_cast<const ItemListMove*>(&newer);
        // Folds only a move that starts where this one ended: after 2 by 3, a move from 5 by -1
        // leaves 2 by 2, which is reverted as 4 by -2.
        if (!other || other->m_target.get() != m_target.get() ||
            qint64(other->m_index) != qint64(m_index) + m_delta)
            return false;
        m_delta += other->m_delta;
        return true;
    }

private:
    SecuredPtr<ContainerListBase> m_target;
    quint64 m_index;
    int m_delta;
};

class ItemUnion : public HistoryScratch::Item {
public:
    ItemUnion(ContainerUnionBase* container, std::unique_ptr<BaseObject> previous)
        : m_target(container), m_previous(std::move(previous))
    {
    }

    void revert(ModificationContext& context) override
    {
        // Gives the object away, so m_previous is null afterwards and the item can restore it only
        // once.
        if (m_target)
            m_target->setAlternative(context, std::move(m_previous));
    }

    void commit(ModificationContext& context) override
    {
        if (m_previous)
            releaseListeners(context, m_previous.get());
    }

private:
    SecuredPtr<ContainerUnionBase> m_target;
    std::unique_ptr<BaseObject> m_previous;
};

} // namespace

HistoryScratch::Item::~Item() = default;

void HistoryScratch::Item::commit(ModificationContext&)
{
}

bool HistoryScratch::Item::absorbs(const Item&)
{
    return false;
}

HistoryScratch::HistoryScratch() = default;

HistoryScratch::~HistoryScratch()
{
    // Newest first, mirroring the order in which the items were recorded.
    while (!m_items.empty())
        m_items.pop_back();
}

void HistoryScratch::push(std::unique_ptr<Item> item)
{
    if (!item)
        return;
    // Only the last item is asked. An older item for the same target may have other edits after
    // it, and those must be reverted in between.
    if (!m_items.empty() && m_items.back()->absorbs(*item))
        return;
    m_items.push_back(std::move(item));
}

template <class T>
void HistoryScratch::recordAttribute(Attribute<T>* attribute)
{
    push(std::make_unique<ItemAttribute<T>>(attribute));
}

// The template body is in this source file, so a value type used elsewhere needs its own
// instantiation here, or linking fails.
template void HistoryScratch::recordAttribute(Attribute<unsigned int>*);
template void HistoryScratch::recordAttribute(Attribute<float>*);
template void HistoryScratch::recordAttribute(Attribute<Vec<int, 1>>*);
template void HistoryScratch::recordAttribute(Attribute<Vec<int, 2>>*);
template void HistoryScratch::recordAttribute(Attribute<Vec<int, 3>>*);
template void HistoryScratch::recordAttribute(Attribute<Vec<int, 4>>*);
template void HistoryScratch::recordAttribute(Attribute<Vec<float, 1>>*);
template void HistoryScratch::recordAttribute(Attribute<Vec<float, 2>>*);
template void HistoryScratch::recordAttribute(Attribute<Vec<float, 3>>*);
template void HistoryScratch::recordAttribute(Attribute<Vec<float, 4>>*);
template void HistoryScratch::recordAttribute(Attribute<bool>*);
template void HistoryScratch::recordAttribute(Attribute<std::string>*);

void HistoryScratch::recordListInsert(ContainerListBase* list, quint64 index, quint64 count)
{
    push(std::make_unique<ItemListInsert>(list, index, count));
}

void HistoryScratch::recordListErase(ContainerListBase* list, quint64 index,
                                     std::vector<std::unique_ptr<BaseObject>> objects)
{
    push(std::make_unique<ItemListErase>(list, index, std::move(objects)));
}

void HistoryScratch::recordListMove(ContainerListBase* list, quint64 index, int delta)
{
    push(std::make_unique<ItemListMove>(list, index, delta));
}

void HistoryScratch::recordUnion(ContainerUnionBase* container, std::unique_ptr<BaseObject> previous)
{
    push(std::make_unique<ItemUnion>(container, std::move(previous)));
}

void HistoryScratch::append(HistoryScratch& newer)
{
    bool appended = false;
    for (std::unique_ptr<Item>& item : newer.m_items) {
        // Leading items of `newer` are offered to the last item here until one is kept; from then
        // on all are taken over. If the last item holds A=1 and `newer` holds A=2 and B=5, A=2 is
        // dropped and B=5 is added.
        if (!appended && !m_items.empty() && m_items.back()->absorbs(*item))
            continue;
        m_items.push_back(std::move(item));
        appended = true;
    }
    // Destroys the absorbed items and removes the null pointers left by the moves.
    newer.m_items.clear();
}

// Leaves the items in the list. The caller has to drop them, since a union item has given its
// object away and cannot be reverted again.
void HistoryScratch::revertAll(ModificationContext& context)
{
    // Indices, not iterators: a revert may push onto this same scratch.
    for (std::size_t i = m_items.size(); i-- > 0;)
        m_items[i]->revert(context);
}

void HistoryScratch::rollback(ModificationContext& context)
{
    if (m_items.empty())
        return;
    // Separates the original items from those that the reverts push behind them: with 3 recorded
    // and 2 pushed, the first 3 are removed and the 2 stay.
    const std::size_t recorded = m_items.size();
    revertAll(context);
    std::vector<std::unique_ptr<Item>> reverted(std::make_move_iterator(m_items.begin()),
                                                std::make_move_iterator(m_items.begin() + std::ptrdiff_t(recorded)));
    m_items.erase(m_items.begin(), m_items.begin() + std::ptrdiff_t(recorded));
    reverted.clear();
    // What remains was pushed by the reverts and may own objects they took out of the document;
    // these lose their listeners just as after an ordinary edit.
    commit(context);
}

void HistoryScratch::commit(ModificationContext& context)
{
    for (const std::unique_ptr<Item>& item : m_items)
        item->commit(context);
}

} // namespace Tev::Data
