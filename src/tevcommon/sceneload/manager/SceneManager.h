// The process-wide registry of scene sources: handlers under byte-string
// keys, the scenes they built while anybody holds them, and the signals that
// tell observers when a scene is loaded, dropped or must be read again. Any
// thread may call it; one recursive mutex guards all its tables, and handlers
// load without it held.
#pragma once

#include "sceneload/LoadOptions.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QWeakPointer>

#include <map>

class QThread;

namespace Tev::Core {
class AbstractProgressManager;
}

namespace Tev::SceneGraph {
class Scene;
}

namespace Tev::SceneLoad {

class SceneHandler;

class SceneManager : public QObject {
    Q_OBJECT
public:
    // A scene variant: its key and the options it was loaded with. The
    // provider takes no part in the order: only the key and the flags do.
    struct Id {
        QByteArray key;
        LoadOptions options;

        bool operator<(const Id& other) const;
        bool operator==(const Id& other) const;
        bool operator!=(const Id& other) const { return !(*this == other); }
    };

    using SceneSPtr = QSharedPointer<Tev::SceneGraph::Scene>;
    using HandlerSPtr = QSharedPointer<SceneHandler>;

    SceneManager();
    ~SceneManager() override;

    void registerScene(const QByteArray& key, const HandlerSPtr& handler, const SceneSPtr& scene = {});
    void unregisterScene(const QByteArray& key);
    bool hasHandler(const QByteArray& key) const;
    HandlerSPtr handler(const QByteArray& key) const;

    Id makeId(const QByteArray& key) const;

    // The scene still held by somebody, else a freshly loaded one; null when
    // the key has no handler or this thread is already inside a load.
    SceneSPtr scene(const QByteArray& key, Tev::Core::AbstractProgressManager* progress = nullptr);
    SceneSPtr loadedScene(const QByteArray& key) const;
    void setScene(const Id& id, const SceneSPtr& scene);

    bool isKnown(const Id& id) const;
    bool isKnown(const QByteArray& key) const;
    bool isAlive(const QByteArray& key) const;

    void invalidate(const Id& id);
    void invalidate(const QByteArray& key);
    bool unload(const Id& id);
    bool unload(const QByteArray& key);

    quint32 checksum(const QByteArray& key) const;

    LoadOptions defaultOptions() const;
    void setDefaultOptions(const LoadOptions& options);

signals:
    void sceneInvalidated(const Tev::SceneLoad::SceneManager::Id& id);
    void sceneIsLoadedChanged(const Tev::SceneLoad::SceneManager::Id& sceneId, bool isLoaded);

private slots:
    void onNewSceneVersionAvailable();

private:
    class LoadingMark;

    bool isAliveLocked(const Id& id) const;

    mutable QMutex m_mutex{QMutex::Recursive}; // guards the four members below
    std::map<QByteArray, HandlerSPtr> m_handlers;
    std::map<Id, QWeakPointer<Tev::SceneGraph::Scene>> m_scenes;
    LoadOptions m_defaultOptions;
    QHash<QThread*, bool> m_loadingThreads;
};

} // namespace Tev::SceneLoad
