// The source of one scene registered with the scene manager: it builds the
// scene on request and announces when its source changed.
#pragma once

#include "sceneload/LoadOptions.h"

#include <QObject>

namespace Tev::Core {
class AbstractProgressManager;
}

namespace Tev::SceneGraph {
class Scene;
}

namespace Tev::SceneLoad {

class SceneHandler : public QObject {
    Q_OBJECT
public:
    explicit SceneHandler(QObject* parent = nullptr);
    ~SceneHandler() override;

    // A new scene the caller owns, or null when the source cannot be read.
    // Runs on the thread that asks the manager; progress is passed on as is.
    virtual Tev::SceneGraph::Scene* load(const LoadOptions& options, Tev::Core::AbstractProgressManager* progress) = 0;
    virtual quint32 checksum() = 0;

signals:
    void newVersionAvailable();
};

} // namespace Tev::SceneLoad
