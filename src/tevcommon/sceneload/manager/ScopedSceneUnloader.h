// Drops, at the end of a scope, the manager's entries of the scenes loaded in
// it that nobody holds any more. Lives on the thread that loads: it follows
// the manager's signal through a direct connection.
#pragma once

#include "sceneload/manager/SceneManager.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>

namespace Tev::SceneLoad {

class ScopedSceneUnloader : public QObject {
    Q_OBJECT
public:
    // Tracks every key that becomes loaded while the scope lasts.
    explicit ScopedSceneUnloader(const QSharedPointer<SceneManager>& manager);
    // Tracks this one key only.
    ScopedSceneUnloader(const QSharedPointer<SceneManager>& manager, const QByteArray& key);
    ~ScopedSceneUnloader() override;

    const QList<QByteArray>& trackedKeys() const { return m_keys; }

private slots:
    void onSceneIsLoadedChanged(const Tev::SceneLoad::SceneManager::Id& sceneId, bool isLoaded);

private:
    QSharedPointer<SceneManager> m_manager;
    QList<QByteArray> m_keys;
};

} // namespace Tev::SceneLoad
