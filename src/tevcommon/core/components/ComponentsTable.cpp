#include "core/components/ComponentsTable.h"

#include <utility>

namespace Tev::Core {

ComponentsTable::ComponentsTable() : m_objects(QSharedPointer<ObjectList>::create()) {}

ComponentsTable::~ComponentsTable()
{
    // Objects still registered at process end go newest first while the
    // table is whole: their destructors may look up older services.
    clear(nullptr);
    m_views.clear();
    m_objects.reset();
}

LockedComponentsTable* ComponentsTable::instance()
{
    static LockedComponentsTable record;
    return &record;
}

void ComponentsTable::addObject(const QSharedPointer<QObject>& object)
{
    m_objects->objects.append(object);
    ++m_objects->revision;
}

void ComponentsTable::removeObject(const QSharedPointer<QObject>& object)
{
    QList<QSharedPointer<QObject>>& objects = m_objects->objects;
    for (int i = 0; i < objects.size(); ++i) {
        if (objects.at(i).data() == object.data()) {
            objects.removeAt(i);
            break;
        }
    }
    ++m_objects->revision;
}

void ComponentsTable::clear(QMutex* mutex)
{
    for (;;) {
        QSharedPointer<QObject> last;
        {
            if (mutex)
                mutex->lock();
            QList<QSharedPointer<QObject>>& objects = m_objects->objects;
            const bool empty = objects.isEmpty();
            if (!empty) {
                last = std::move(objects.last());
                objects.removeLast();
                ++m_objects->revision;
            }
            if (mutex)
                mutex->unlock();
            if (empty)
                break;
        }
        // The component is destroyed here, with the lock free, so its
        // destructor may look up the components registered before it.
        last.reset();
    }
    QList<std::shared_ptr<void>> views;
    if (mutex)
        mutex->lock();
    views.swap(m_views);
    if (mutex)
        mutex->unlock();
    views.clear();
}

} // namespace Tev::Core
