/*
 * Keeps two tables: handlers by key, and weak references to scenes by key and load flags. A
 * request goes from key to handler to id, returns the scene if somebody still holds it, and
 * otherwise runs the handler's load and files the result through setScene. An entry can therefore
 * be known without being alive. When a handler announces a new version, the variants filed under
 * its key are emptied but stay known, and a later request loads afresh.
 */
#include "sceneload/manager/SceneManager.h"

#include "scenegraph/Scene.h"
#include "sceneload/manager/SceneHandler.h"

#include <QDebug>
#include <QList>
#include <QMutexLocker>
#include <QThread>

namespace Tev::SceneLoad {

// Must agree with operator==, since m_scenes finds its entries by this order: one key filed with
// flags 1 and with flags 2 makes two entries.
bool SceneManager::Id::operator<(const Id& other) const
{
    const int order = qstrcmp(key, other.key);
    if (order != 0)
        return order < 0;
    return options.flags < other.options.flags;
}

bool SceneManager::Id::operator==(const Id& other) const
{
    return key == other.key && options.flags == other.options.flags;
}

// Marks the calling thread as loading for the extent of a handler's load, so
// a handler that asks for a scene on the same thread gets null instead of
// recursing; the mark is cleared also when the load throws.
class SceneManager::LoadingMark {
public:
    explicit LoadingMark(SceneManager& manager) : m_manager(manager), m_thread(QThread::currentThread())
    {
        // Written without locking: scene() makes the mark while it still holds the mutex.
        m_manager.m_loadingThreads[m_thread] = true;
    }
    ~LoadingMark()
    {
        // By now scene() has released the mutex, so the destructor takes it itself.
        QMutexLocker locker(&m_manager.m_mutex);
        m_manager.m_loadingThreads[m_thread] = false;
    }
    LoadingMark(const LoadingMark&) = delete;
    LoadingMark& operator=(const LoadingMark&) = delete;

private:
    SceneManager& m_manager;
    QThread* m_thread;
};

SceneManager::SceneManager() = default;

SceneManager::~SceneManager() = default;

void SceneManager::registerScene(const QByteArray& key, const HandlerSPtr& handler, const SceneSPtr& scene)
{
    // Made under the lock but used after it, so that setScene emits its signal with this lock
    // released. Without a scene the id is filed with an empty reference: it is known but not
    // alive, and the first request loads it.
    Id id;
    {
        QMutexLocker locker(&m_mutex);
        if (key.isEmpty()) {
            qDebug() << "Can't register a scene with an id null or empty !";
            return;
        }
        m_handlers[key] = handler;
        id = makeId(key);
    }
    setScene(id, scene);
}

void SceneManager::unregisterScene(const QByteArray& key)
{
    QMutexLocker locker(&m_mutex);
    auto found = m_handlers.find(key);
    if (found != m_handlers.end()) {
        // The erase below may drop the last reference to the handler, so the disconnect comes
        // first.
        if (found->second)
            disconnect(found->second.data(), &SceneHandler::newVersionAvailable, this,
                       &SceneManager::onNewSceneVersionAvailable);
        m_handlers.erase(found);
    }
    unload(key);
}

bool SceneManager::hasHandler(const QByteArray& key) const
{
    QMutexLocker locker(&m_mutex);
    return m_handlers.count(key) != 0;
}

SceneManager::HandlerSPtr SceneManager::handler(const QByteArray& key) const
{
    QMutexLocker locker(&m_mutex);
    auto found = m_handlers.find(key);
    return found != m_handlers.end() ? found->second : HandlerSPtr();
}

SceneManager::Id SceneManager::makeId(const QByteArray& key) const
{
    // Also called with the mutex already held, which a recursive mutex allows. The id carries the
    // default options of this moment: once setDefaultOptions has set other flags, the same key
    // names another variant.
    QMutexLocker locker(&m_mutex);
    return Id{key, m_defaultOptions};
}

SceneManager::SceneSPtr SceneManager::scene(const QByteArray& key, Tev::Core::AbstractProgressManager* progress)
{
    QMutexLocker locker(&m_mutex);
    auto found = m_handlers.find(key);
    if (found == m_handlers.end() || !found->second)
        return {};
    // A strong copy keeps the handler alive through the unlocked load, even when another thread
    // unregisters the key meanwhile.
    const HandlerSPtr handler = found->second;
    const Id id = makeId(key);
    auto entry = m_scenes.find(id);
    if (entry != m_scenes.end()) {
        // Taking a strong reference is the test itself, so the scene cannot vanish between the
        // check and the return.
        if (SceneSPtr alive = entry->second.toStrongRef())
            return alive;
    }
    // Checked after the lookup: a handler that loads a and asks for b on the same thread still
    // gets b when somebody holds it, and null only when b would need a load.
    if (m_loadingThreads.value(QThread::currentThread(), false))
        return {};

    LoadingMark mark(*this);
    locker.unlock();
    // The shared pointer takes ownership and the table gets a weak reference, so the scene lives
    // only as long as the caller or another holder keeps it. After a failed load the entry is
    // empty and the next request tries again.
    const SceneSPtr result(handler->load(id.options, progress));
    // The thread stays marked while the signal of the new entry runs: a slot
    // that asks for a scene there must not start a load of its own.
    setScene(id, result);
    return result;
}

SceneManager::SceneSPtr SceneManager::loadedScene(const QByteArray& key) const
{
    QMutexLocker locker(&m_mutex);
    auto entry = m_scenes.find(makeId(key));
    return entry != m_scenes.end() ? entry->second.toStrongRef() : SceneSPtr();
}

void SceneManager::setScene(const Id& id, const SceneSPtr& scene)
{
    {
        QMutexLocker locker(&m_mutex);
        auto entry = m_scenes.find(id);
        if (entry == m_scenes.end()) {
            auto found = m_handlers.find(id.key);
            // Unique: a handler whose key gains a second variant, or comes
            // back after an unload, must still announce a new version once.
            if (found != m_handlers.end() && found->second)
                connect(found->second.data(), &SceneHandler::newVersionAvailable, this,
                        &SceneManager::onNewSceneVersionAvailable, Qt::UniqueConnection);
            m_scenes.emplace(id, scene.toWeakRef());
        } else {
            entry->second = scene.toWeakRef();
        }
    }
    emit sceneIsLoadedChanged(id, true);
}

bool SceneManager::isKnown(const Id& id) const
{
    QMutexLocker locker(&m_mutex);
    return m_scenes.count(id) != 0;
}

bool SceneManager::isKnown(const QByteArray& key) const
{
    return isKnown(makeId(key));
}

bool SceneManager::isAlive(const QByteArray& key) const
{
    QMutexLocker locker(&m_mutex);
    return isAliveLocked(makeId(key));
}

// The caller must hold the mutex. An entry whose scene has died stays in the table and counts as
// not alive.
bool SceneManager::isAliveLocked(const Id& id) const
{
    auto entry = m_scenes.find(id);
    return entry != m_scenes.end() && !entry->second.isNull();
}

void SceneManager::invalidate(const Id& id)
{
    {
        QMutexLocker locker(&m_mutex);
        // Test and update share one lock, since setScene would add an entry for an unknown id. The
        // signal below goes out for such an id as well.
        if (m_scenes.count(id) != 0)
            setScene(id, {});
    }
    emit sceneInvalidated(id);
}

void SceneManager::invalidate(const QByteArray& key)
{
    invalidate(makeId(key));
}

bool SceneManager::unload(const Id& id)
{
    QMutexLocker locker(&m_mutex);
    auto entry = m_scenes.find(id);
    if (entry == m_scenes.end())
        return false;
    // Erased before the signal, so a slot already finds the id unknown. Holders keep their scene,
    // because the table had only a weak reference to it.
    m_scenes.erase(entry);
    emit sceneIsLoadedChanged(id, false);
    return true;
}

bool SceneManager::unload(const QByteArray& key)
{
    return unload(makeId(key));
}

quint32 SceneManager::checksum(const QByteArray& key) const
{
    QMutexLocker locker(&m_mutex);
    auto found = m_handlers.find(key);
    if (found == m_handlers.end() || !found->second)
        return 0;
    // The handler works out its checksum with the mutex held.
    return found->second->checksum();
}

LoadOptions SceneManager::defaultOptions() const
{
    QMutexLocker locker(&m_mutex);
    return m_defaultOptions;
}

void SceneManager::setDefaultOptions(const LoadOptions& options)
{
    QMutexLocker locker(&m_mutex);
    m_defaultOptions = options;
}

void SceneManager::onNewSceneVersionAvailable()
{
    auto* source = qobject_cast<SceneHandler*>(sender());
    if (!source)
        return;
    // The ids are copied first because slots run by setScene's signal may change m_scenes, which
    // would upset an iteration over it.
    QList<Id> variants;
    {
        QMutexLocker locker(&m_mutex);
        auto owner = m_handlers.cbegin();
        while (owner != m_handlers.cend() && owner->second.data() != source)
            ++owner;
        if (owner == m_handlers.cend())
            return;
        for (const auto& entry : m_scenes) {
            if (entry.first.key == owner->first)
                variants.append(entry.first);
        }
    }
    for (const Id& id : qAsConst(variants)) {
        {
            QMutexLocker locker(&m_mutex);
            // A slot or another thread may have unloaded this variant since the copy; it must not
            // come back as a new entry, though sceneInvalidated is still sent for it.
            if (m_scenes.count(id) != 0)
                setScene(id, {});
        }
        emit sceneInvalidated(id);
    }
}

} // namespace Tev::SceneLoad
