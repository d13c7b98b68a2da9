// The state of QQThumbnailGenerator: the request queue, the asset being
// rendered and the frame of the view awaited. Main thread; the queue lock
// guards the queue and the current reference.
#pragma once

#include "assets/materialutils/MonitoringRenderer.h"
#include "assets/projects/Document.h"
#include "data/qml/QObjectListModel.h"
#include "renderablebase/RenderParameters.h"
#include "renderablebase/cache/RenderableCacheController.h"

#include <QByteArray>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <mutex>

namespace Tev::Assets {
class Asset;
}

namespace Tev::CrucGUI {

class QQOffscreenSceneHost;
class QQSorbexViewportQt3D;
class QQThumbnailGenerator;

// What became of a thumbnail's file: whether its folder could be made, and
// why it was not written (empty once it is).
struct ThumbnailWrite {
    bool folderMade = false;
    QString failure;
};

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
    // ready from inside Qt 3D's processing of a frame; a render started there
    // may wait for its asset's load (a saved stack's description is read from
    // its file) by turning the event loop, whose next 3D frame then waits for
    // the frame it runs inside, for ever.
    void parseQueueLater();
    // The view's frames (and their images) as its scene host makes them.
    void followSceneHost();
    // A frame of the view began; it shows the outputs when they were set
    // before it.
    void onFrameBegins();
    // A frame of the view ended, its image in the host.
    void onFrameRendered();
    // Writes the image as the current asset's thumbnail off the main
    // thread; the asset has it once the file is written.
    void saveThumbnail(const QImage& image);
    // An image asset's preview is its own picture made small: read, scaled
    // and written off the main thread, with no render. False for any other
    // asset.
    bool previewImageAsset(Tev::Assets::Asset* asset);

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
    // The viewport's scene host: its frames render on a thread of its own,
    // and this takes the finished image of a frame on the main thread.
    QPointer<QQOffscreenSceneHost> sceneHost;
    QMetaObject::Connection frameBeginsConnection;
    QMetaObject::Connection frameRenderedConnection;
    // The current asset's outputs are on the view: the image of the first
    // frame begun since then is its thumbnail.
    bool awaitingFrame = false;
    bool awaitedFrameBegan = false;
    Tev::RenderableBase::RenderParameters renderParameters;
    // The rendered channels as the viewport takes them: surface views.
    Tev::QtUtils::QObjectListModel outputs;
    QObject outputViews;
    bool renderStarted = false;
    // The ids of the image assets whose preview is being made.
    QSet<QByteArray> imagePreviews;
    // Writes the captured frames' files. Its writes hold nothing of the
    // generator's; it goes first and waits for the files still being written.
    QThreadPool thumbnailWriters;

public slots:
    void slot_parseQueue();
    void slot_computationFinished(const Tev::RenderableBase::CrucSurfaceList& results);
};

} // namespace Tev::CrucGUI
