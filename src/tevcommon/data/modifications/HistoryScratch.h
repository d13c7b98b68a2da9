// The undo items recorded by one modification, oldest first; reverting them
// newest first restores the document. Always held by a shared pointer.
#pragma once

#include "data/tree/Attribute.h"

#include <QtGlobal>

#include <memory>
#include <vector>

namespace Tev::Data {

class ContainerListBase;
class ContainerUnionBase;
class ModificationContext;

class HistoryScratch {
public:
    class Item {
    public:
        virtual ~Item();
        virtual void revert(ModificationContext& context) = 0;
        // Called when the recording context ends without rollback.
        virtual void commit(ModificationContext& context);
        // True when this item already covers `newer`, which is then dropped;
        // may fold newer's effect into this item.
        virtual bool absorbs(const Item& newer);
    };

    HistoryScratch();
    ~HistoryScratch();
    HistoryScratch(const HistoryScratch&) = delete;
    HistoryScratch& operator=(const HistoryScratch&) = delete;

    void push(std::unique_ptr<Item> item);

    template <class T>
    void recordAttribute(Attribute<T>* attribute);
    void recordListInsert(ContainerListBase* list, quint64 index, quint64 count);
    void recordListErase(ContainerListBase* list, quint64 index, std::vector<std::unique_ptr<BaseObject>> objects);
    void recordListMove(ContainerListBase* list, quint64 index, int delta);
    void recordUnion(ContainerUnionBase* container, std::unique_ptr<BaseObject> previous);

    // Takes over newer's items; the first may be absorbed by this one's last.
    void append(HistoryScratch& newer);
    void revertAll(ModificationContext& context);
    void rollback(ModificationContext& context);
    void commit(ModificationContext& context);

    bool isEmpty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }

private:
    std::vector<std::unique_ptr<Item>> m_items;
};

} // namespace Tev::Data
