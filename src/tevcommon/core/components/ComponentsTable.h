// The registry through which the program's services (QObjects) find each
// other by class or interface; the table owns what is registered. The
// process-wide table is shared by every thread and guarded by the recursive
// mutex beside it, which callers hold around each call.
#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QWeakPointer>

#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace Tev::Core {

struct LockedComponentsTable;

class ComponentsTable {
public:
    // The registered objects, shared by the table and its typed views so a
    // view that outlives its table still reads valid data.
    struct ObjectList {
        QList<QSharedPointer<QObject>> objects;
        qint32 revision = 0;
    };
    using ObjectListSPtr = QSharedPointer<ObjectList>;

    // Typed view of the table: weak references to the objects that are a T,
    // rebuilt lazily when the table's revision changed.
    template <class T>
    class ComponentList {
    public:
        explicit ComponentList(ObjectListSPtr objects) : m_objects(std::move(objects)) {}

        QSharedPointer<T> first()
        {
            refreshIfChanged();
            const QList<QWeakPointer<T>> components = m_components;
            for (const QWeakPointer<T>& weak : components) {
                QSharedPointer<T> strong = weak.toStrongRef();
                if (strong)
                    return strong;
            }
            return {};
        }

        QList<QSharedPointer<T>> components()
        {
            refreshIfChanged();
            QList<QSharedPointer<T>> result;
            for (const QWeakPointer<T>& weak : m_components) {
                QSharedPointer<T> strong = weak.toStrongRef();
                if (strong)
                    result.append(strong);
            }
            return result;
        }

    private:
        void refreshIfChanged()
        {
            if (m_objects->revision == m_seenRevision)
                return;
            m_seenRevision = m_objects->revision;
            m_components.clear();
            const QList<QSharedPointer<QObject>> objects = m_objects->objects;
            for (const QSharedPointer<QObject>& object : objects) {
                if (!object)
                    continue;
                QSharedPointer<T> typed = object.template dynamicCast<T>();
                if (typed)
                    m_components.append(typed.toWeakRef());
            }
        }

        ObjectListSPtr m_objects;
        qint32 m_seenRevision = 0;
        QList<QWeakPointer<T>> m_components;
    };

    ComponentsTable();
    virtual ~ComponentsTable();
    ComponentsTable(const ComponentsTable&) = delete;
    ComponentsTable& operator=(const ComponentsTable&) = delete;

    static LockedComponentsTable* instance();

    // Takes ownership of a new object; the returned pointer shares it.
    template <class T>
    QSharedPointer<T> addObject(T* object)
    {
        QSharedPointer<T> shared;
        if (object)
            shared = QSharedPointer<T>(object, &deleteObject<T>);
        addObject(shared.template staticCast<QObject>());
        return shared;
    }
    void addObject(const QSharedPointer<QObject>& object);

    // Removes the first entry holding this object (pointer identity).
    void removeObject(const QSharedPointer<QObject>& object);

    // Empties the table newest first, locking `mutex` (may be null) per step
    // and dropping each component with the lock released.
    void clear(QMutex* mutex);

    template <class T>
    std::shared_ptr<ComponentList<T>> componentList()
    {
        std::weak_ptr<void>& slot = m_viewCache[std::type_index(typeid(T))];
        if (std::shared_ptr<void> view = slot.lock())
            return std::static_pointer_cast<ComponentList<T>>(view);
        auto view = std::make_shared<ComponentList<T>>(m_objects);
        m_views.append(view);
        slot = view;
        return view;
    }

private:
    template <class T>
    static void deleteObject(T* object)
    {
        delete object;
    }

    ObjectListSPtr m_objects;
    QList<std::shared_ptr<void>> m_views;
    // One cached view per type and table (a process-wide slot per type would
    // hand one table's view to another table); read and replaced only under
    // the caller's lock.
    std::unordered_map<std::type_index, std::weak_ptr<void>> m_viewCache;
};

struct LockedComponentsTable {
    QMutex mutex{QMutex::Recursive}; // guards table; held by callers around each call
    ComponentsTable table;
};

// The usual way to reach a service: the first registered object that is a T.
template <class T>
QSharedPointer<T> firstComponent()
{
    LockedComponentsTable* record = ComponentsTable::instance();
    QMutexLocker locker(&record->mutex);
    return record->table.componentList<T>()->first();
}

} // namespace Tev::Core
