// The state of QQThumbnailGenerator: the request queue, the asset being
// rendered and the capture awaited. Main thread; the queue lock guards the
// queue and the current reference.
#pragma once

#include "assets/materialutils/MonitoringRenderer.h"
#include "assets/projects/Document.h"
#include "data/qml/QObjectListModel.h"
#include "renderablebase/RenderParameters.h"
#include "renderablebase/cache/RenderableCacheController.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <mutex>

namespace Qt3DRender {
class QRenderCaptureReply;
}

namespace Tev::CrucGUI {

class QQSorbexViewportQt3D;
class QQThumbnailGenerator;

class QQThumbnailGeneratorPrivate : public QObject {
    Q_OBJECT
public:
    explicit QQThumbnailGeneratorPrivate(QQThumbnailGenerator* generator);
    ~QQThumbnailGeneratorPrivate() override;

    struct Request {
        QPointer<Tev::Assets::AssetReference> reference;
        // Entries are matched by id: two references of one asset share one.
        QByteArray id;
        uint8_t count = 0;
    };

    // Under the queue lock: the entry of the reference's id, appended with
    // count 0 when there is none.
    Request& entryFor(const Tev::Assets::AssetReference& reference);
    void setMonitoringWorkflow(const Tev::RenderableBase::UserWorkflowSPtr& workflow);
    // Ends the current request: its pending requests are dropped, the
    // document closes and the next request may start.
    void finishCurrent();
    void clearViewportOutputs();
    // The queue step from the event loop. The viewport announces that it is
    // ready, and a capture completes, from inside Qt 3D's processing of a
    // frame; a render started there may wait for its asset's load (a saved
    // stack's description is read from its file) by turning the event loop,
    // whose next 3D frame then waits for the frame it runs inside, for ever.
    void parseQueueLater();

    QQThumbnailGenerator* generator;
    QTimer queryTimer;
    QPointer<QQSorbexViewportQt3D> viewport;
    QMetaObject::Connection readinessConnection;
    Tev::MaterialUtils::MonitoringRenderer monitoringRenderer;
    Tev::RenderableBase::RenderParameters monitoringParameters;
    Tev::CrucProject::Document document;
    QPointer<Tev::Assets::AssetReference> currentReference;
    std::deque<Request> requestQueue;
    std::mutex queueLock;
    // A child until completion; a raw pointer, for its destroyed signal comes
    // after guarded pointers are cleared.
    Qt3DRender::QRenderCaptureReply* captureReply = nullptr;
    Tev::RenderableBase::RenderParameters renderParameters;
    // The rendered channels as the viewport takes them: surface views.
    Tev::QtUtils::QObjectListModel outputs;
    QObject outputViews;
    bool renderStarted = false;

public slots:
    void slot_parseQueue();
    void slot_computationFinished(const Tev::RenderableBase::CrucSurfaceList& results);
    void onCaptureReplyCompleted();
    void onCaptureReplyDestroyed();
};

} // namespace Tev::CrucGUI
