/*
 * Makes asset thumbnails one at a time by rendering an asset, showing the result in a viewport and
 * saving a frame of it. queueRendering counts requests per asset; slot_parseQueue takes the next
 * one and starts the renderer; slot_computationFinished hands the surfaces to the viewport;
 * onFrameRendered takes the image, has it written on a worker thread and returns to the queue.
 * While currentReference is set no other request starts. Image assets bypass the queue and are
 * scaled directly from their files.
 */
#include "thumbnails/QQThumbnailGenerator.h"
#include "thumbnails/QQThumbnailGeneratorPrivate.h"

#include "update/CrucGuiLogger.h"
#include "viewport/QQOffscreenSceneHost.h"
#include "viewport/QQSorbexViewportQt3D.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/projects/DocumentControl.h"
#include "core/Exception.h"
#include "core/files/FileUtils.h"
#include "core/files/SafeSaveFile.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/core/SurfaceQImage.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QMetaProperty>
#include <QQmlListProperty>
#include <QtConcurrent>
#include <QtQml>

#include <algorithm>
#include <exception>
#include <memory>

// The wrapper component with its viewport lives in this library's resources.
static void initThumbnailResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside.
    Q_INIT_RESOURCE(thumbnails);
}

namespace Tev::CrucGUI {

using Tev::RenderableBase::UserWorkflow;
using Tev::RenderableBase::UserWorkflowSPtr;

namespace {

const char* const kTag = "QQThumbnailGenerator";

// The session's workflow without the user's per-usage overrides; the
// built-in MetallicRoughness one without a workflow.
UserWorkflowSPtr thumbnailWorkflow(const UserWorkflowSPtr& workflow)
{
    // A workflow object without data is treated like no workflow at all.
    const Tev::RenderableBase::WorkflowData& data = workflow && workflow->data()
        ? *workflow->data()
        : Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow();
    return std::make_shared<UserWorkflow>(data, UserWorkflow::Policies());
}

Tev::Assets::Asset* assetOf(const Tev::Assets::AssetReference* reference)
{
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    // Null stands for no reference, no service and no such asset alike, so callers need a single
    // check.
    return reference && service ? service->getAsset(reference) : nullptr;
}

const QString kImageAssetType = QStringLiteral("Tev::SimpleAssets::ImageAsset");
// A material's captured frame is this wide and high: an image's preview is
// no larger.
constexpr int kPreviewSide = 512;
// Frames the view draws with the first render's forms.
constexpr int kWarmUpFrames = 8;

// Writes the picture of the file at `source`, made small, as the PNG file
// `target`; why not, when it cannot.
QString writeImagePreview(const QString& source, const QString& target)
{
    // This runs on a worker thread and therefore works on paths and pixels alone, never on the
    // asset object. An empty result means success.
    QString reason;
    const Tev::Surfaces::SurfaceSPtr pixels = Tev::Image::Codec::SurfaceCodecManager::instance().load(source, &reason);
    if (!pixels || !pixels->hasPixels())
        return reason.isEmpty() ? QStringLiteral("the file holds no pixels") : reason;
    QImage image = Tev::Surfaces::surfaceToQImage(*pixels);
    if (image.isNull())
        return QStringLiteral("its pixels cannot be shown");
    // The picture is only ever made smaller and keeps its proportions: 4000x3000 becomes 512x384,
    // while 300x200 stays as it is.
    if (image.width() > kPreviewSide || image.height() > kPreviewSide)
        image = image.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!Tev::CrucBase::FileUtils::ensureDirExists(Tev::CrucBase::FileUtils::parentDirectoryPath(target)))
        return QStringLiteral("the thumbnail cache's folder cannot be made");
    // Never written through a link planted in the cache's folder.
    Tev::CrucBase::SafeSaveFile file(target);
    file.setReplaceSymbolicLink(true);
    // The steps stop at the first failure, so a picture that could not be encoded is never
    // committed.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return file.errorString().isEmpty() ? QStringLiteral("the file cannot be written") : file.errorString();
    return QString();
}

// Writes a captured frame as the thumbnail file `target`, in the format its
// suffix names (PNG without one).
ThumbnailWrite writeThumbnail(const QImage& image, const QString& target)
{
    if (!Tev::CrucBase::FileUtils::ensureDirExists(Tev::CrucBase::FileUtils::parentDirectoryPath(target)))
        return {false, QString()};
    // Never written through a link planted in the cache's folder.
    Tev::CrucBase::SafeSaveFile file(target);
    file.setReplaceSymbolicLink(true);
    // The byte array must outlive the save call, which receives a bare pointer into it.
    const QByteArray format = QFileInfo(target).suffix().toLatin1();
    if (file.open(QIODevice::WriteOnly) && image.save(&file, format.isEmpty() ? "PNG" : format.constData())
        && file.commit())
        return {true, QString()};
    return {true, file.errorString().isEmpty() ? QStringLiteral("the file cannot be written") : file.errorString()};
}

} // namespace

QQThumbnailGeneratorPrivate::QQThumbnailGeneratorPrivate(QQThumbnailGenerator* generator)
    : generator(generator)
{
    monitoringParameters.log2Res = 8;
    monitoringParameters.priority = -1;
    monitoringParameters.engineType = Tev::RenderableBase::ENGINE_GPU;
    // The finished signal is queued, so slot_computationFinished cannot run inside
    // requestEvaluation, before slot_parseQueue has marked the asset as computing. The started
    // signal below has no such delay when emitted on this thread, and slot_parseQueue relies on
    // that to read renderStarted right after its request.
    connect(&monitoringRenderer, &Tev::MaterialUtils::MonitoringRenderer::renderFinished, this,
            &QQThumbnailGeneratorPrivate::slot_computationFinished, Qt::QueuedConnection);
    connect(&monitoringRenderer, &Tev::MaterialUtils::MonitoringRenderer::renderStarted, this,
            [this] { renderStarted = true; });
    // This hands the whole parameter set to the renderer, so it has to follow the assignments
    // above.
    setMonitoringWorkflow(thumbnailWorkflow(nullptr));
    // One file at a time, in the order the frames came.
    thumbnailWriters.setMaxThreadCount(1);
}

QQThumbnailGeneratorPrivate::~QQThumbnailGeneratorPrivate()
{
    // The members are destroyed before QObject's own destructor would cut these connections.
    // Without the explicit cut, a frame signal arriving in between would reach a half-destroyed
    // object.
    disconnect(frameBeginsConnection);
    disconnect(frameRenderedConnection);
}

void QQThumbnailGeneratorPrivate::setMonitoringWorkflow(const UserWorkflowSPtr& workflow)
{
    monitoringParameters.userWorkflow = workflow;
    monitoringRenderer.setRenderParameters(monitoringParameters);
}

QQThumbnailGeneratorPrivate::Request& QQThumbnailGeneratorPrivate::entryFor(const Tev::Assets::AssetReference& reference)
{
    // There is one entry per asset id, and repeated requests raise its count. Callers hold
    // queueLock, and the returned reference is to be used only while they do. An unknown asset
    // gets a new entry with count 0, which slot_parseQueue discards if nobody raises it.
    for (Request& request : requestQueue)
        if (request.id == reference.id())
            return request;
    requestQueue.push_back({const_cast<Tev::Assets::AssetReference*>(&reference), reference.id(), 0});
    return requestQueue.back();
}

void QQThumbnailGeneratorPrivate::clearViewportOutputs()
{
    // The renderer and the viewport let go of their inputs before the outputs list is emptied, so
    // neither is left pointing at something being taken away.
    monitoringRenderer.setAssetRef(nullptr);
    if (viewport) {
        viewport->setOutputs(QVariant());
        emit viewport->outputsChanged();
    }
    outputs.setObjects({});
    qDeleteAll(outputViews.children());
}

void QQThumbnailGeneratorPrivate::finishCurrent()
{
    // The mutex is not recursive: this must not be called with queueLock held, and slot_parseQueue
    // may only be called after it has returned.
    std::lock_guard<std::mutex> lock(queueLock);
    awaitingFrame = false;
    awaitedFrameBegan = false;
    queryTimer.stop();
    document.clear();
    if (currentReference)
        entryFor(*currentReference).count = 0;
    currentReference = nullptr;
}

void QQThumbnailGeneratorPrivate::slot_parseQueue()
{
    for (;;) {
        // Until the display is ready the requests simply stay queued; setViewport arranges for
        // another call when readiness changes. A call made while an asset is in progress returns
        // here too, since the end of that asset leads back to the queue.
        if (currentReference || !viewport || !viewport->property("isDisplayReady").toBool())
            return;
        {
            std::lock_guard<std::mutex> lock(queueLock);
            while (!requestQueue.empty()) {
                Request& front = requestQueue.front();
                if (front.count == 0) {
                    requestQueue.pop_front();
                    continue;
                }
                --front.count;
                // A reference deleted while queued is dropped below.
                currentReference = front.reference;
                const bool deleted = !currentReference;
                // An entry with requests left stays at the front, where finishCurrent finds it and
                // clears its count. The entry of a deleted reference goes at once, whatever its
                // count.
                if (front.count == 0 || deleted)
                    requestQueue.pop_front();
                if (!deleted)
                    break;
            }
            if (!currentReference)
                return;
        }
        Tev::Assets::Asset* asset = assetOf(currentReference);
        if (!asset) {
            // finishCurrent is not needed, as no document was opened. An entry still holding
            // requests is met again and loses one each time, so the loop comes to an end.
            currentReference = nullptr;
            continue;
        }
        try {
            // The document is held in a member because it has to stay open while the renderer
            // works; finishCurrent releases it.
            Tev::CrucProject::DocumentControl::open(document, currentReference, nullptr);
        } catch (const std::exception& error) {
            crucGuiLogger().warning(kTag) << "Tev::CrucGUI::QQThumbnailGeneratorPrivate::slot_parseQueue(): "
                                          << asset->debugString() << " is not rendered: " << error.what();
            // Clearing the count here keeps a failing asset from being tried again for each of its
            // requests, and the loop moves on to the next one.
            finishCurrent();
            continue;
        }
        monitoringRenderer.setAssetRef(currentReference);
        // Reset before the request, because the signal that sets it can arrive during the call.
        renderStarted = false;
        monitoringRenderer.requestEvaluation(Tev::MaterialUtils::EvaluationEnums::FinishRunningComputation,
                                             Tev::MaterialUtils::DiskCacheStrategyEnums::DoNotLoadCache,
                                             Tev::MaterialUtils::DiskCacheStrategyEnums::DoNotSaveCache);
        // An asset the renderer can't render never finishes: its request ends here.
        if (!renderStarted) {
            monitoringRenderer.setAssetRef(nullptr);
            finishCurrent();
            continue;
        }
        // Set only once rendering has really begun, so that an asset skipped above is never left
        // marked as computing. The function then returns with currentReference set, and
        // slot_computationFinished carries on.
        asset->thumbnailIsComputing = true;
        return;
    }
}

void QQThumbnailGeneratorPrivate::slot_computationFinished(const Tev::RenderableBase::CrucSurfaceList& results)
{
    // A result that comes without a running request, or while a frame of the current one is
    // already awaited, is ignored.
    if (!currentReference || awaitingFrame)
        return;
    // Nothing rendered, or no view whose frames could show it: no file for
    // this asset.
    if (results.isEmpty() || !viewport || !sceneHost) {
        if (Tev::Assets::Asset* asset = assetOf(currentReference))
            asset->thumbnailIsComputing = false;
        clearViewportOutputs();
        finishCurrent();
        slot_parseQueue();
        return;
    }
    // Kept so that the check after outputsChanged can tell whether this request is still the
    // running one. As a QPointer it also turns null if the reference is deleted meanwhile.
    const QPointer<Tev::Assets::AssetReference> rendered = currentReference;
    qDeleteAll(outputViews.children());
    QVector<QObject*> views;
    for (const Tev::RenderableBase::CrucSurfaceSPtr& surface : results)
        views.append(new Tev::RenderableBase::CrucSurfaceView(surface, &outputViews));
    outputs.setObjects(views);
    // The outputs object itself stays the same between assets, so the change has to be announced
    // explicitly.
    viewport->setOutputs(QVariant::fromValue(static_cast<QObject*>(&outputs)));
    emit viewport->outputsChanged();
    // A receiver of the change may have ended the request already.
    if (!viewport || currentReference != rendered || !rendered)
        return;
    // The outputs reached the scene's materials at once; the frames begun
    // from now on show them, the one still rendering does not.
    awaitingFrame = true;
    awaitedFrameBegan = false;
    // The view renders on demand: the thumbnail asks for its frames.
    QMetaObject::invokeMethod(viewport, "requestFrames");
    viewport->update();
    // The timer runs only while a frame is awaited; onFrameRendered and finishCurrent stop it.
    queryTimer.start();
}

void QQThumbnailGeneratorPrivate::followSceneHost()
{
    // The old connections go first. Otherwise setting the same viewport twice would deliver each
    // frame twice, and a former viewport's frames would still be taken for the current asset's.
    disconnect(frameBeginsConnection);
    disconnect(frameRenderedConnection);
    frameBeginsConnection = {};
    frameRenderedConnection = {};
    if (!viewport)
        return;
    sceneHost = viewport->findChild<QQOffscreenSceneHost*>();
    if (!sceneHost) {
        crucGuiLogger().error(kTag) << "Tev::CrucGUI::QQThumbnailGeneratorPrivate::followSceneHost(): the viewport "
                                       "has no scene host: no thumbnail can be taken from it";
        return;
    }
    frameBeginsConnection =
        connect(sceneHost, &QQOffscreenSceneHost::aboutToRender, this, &QQThumbnailGeneratorPrivate::onFrameBegins);
    frameRenderedConnection = connect(sceneHost, &QQOffscreenSceneHost::frameRendered, this,
                                      &QQThumbnailGeneratorPrivate::onFrameRendered);
}

void QQThumbnailGeneratorPrivate::onFrameBegins()
{
    // Together the two flags tell the frames apart. If a frame is in progress when the outputs are
    // set, its end finds awaitedFrameBegan false and is ignored; the next begin sets the flag, and
    // the end of that frame is used.
    if (awaitingFrame)
        awaitedFrameBegan = true;
}

void QQThumbnailGeneratorPrivate::onFrameRendered()
{
    // The image of a frame begun before the outputs were set shows the last
    // asset's, or none.
    if (!awaitingFrame || !awaitedFrameBegan || !sceneHost)
        return;
    // The order matters: the image is taken before the outputs are cleared, and the flags are
    // reset before the clearing can set off further signals. saveThumbnail needs currentReference,
    // which finishCurrent then drops.
    const QImage image = sceneHost->lastImage();
    awaitingFrame = false;
    awaitedFrameBegan = false;
    queryTimer.stop();
    clearViewportOutputs();
    saveThumbnail(image);
    finishCurrent();
    // The next asset starts from the event loop, not from inside the scene host's signal.
    parseQueueLater();
}

void QQThumbnailGeneratorPrivate::saveThumbnail(const QImage& image)
{
    Tev::Assets::Asset* asset = assetOf(currentReference);
    if (!asset)
        return;
    const QString path = asset->thumbnailFilePath();
    // The asset may be deleted while its file is being written, so the callback holds it weakly
    // and looks again before touching it.
    const QPointer<Tev::Assets::Asset> guarded(asset);
    // Encoding the frame and waiting for the disk held the window for tenths
    // of a second on a busy machine; the asset goes on computing until the
    // file is there.
    auto* watcher = new QFutureWatcher<ThumbnailWrite>(this);
    // With this object as context the callback runs on its thread, where the asset may be changed,
    // and no longer runs once the object is gone. Only the writing itself happens on the worker.
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, guarded, path] {
        watcher->deleteLater();
        const ThumbnailWrite written = watcher->future().result();
        if (!written.folderMade) {
            crucGuiLogger().error(kTag) << "Tev::CrucGUI::QQThumbnailGeneratorPrivate::saveThumbnail(): Failed to "
                                           "create folder for thumbnail "
                                        << path << " for asset "
                                        << (guarded ? guarded->debugString() : QStringLiteral("(deleted)"));
        } else if (!written.failure.isEmpty()) {
            crucGuiLogger().warning(kTag) << "Tev::CrucGUI::QQThumbnailGeneratorPrivate::saveThumbnail(): the "
                                             "thumbnail "
                                          << path << " is not saved: " << written.failure;
        }
        if (!guarded)
            return;
        // The computing mark is removed after a failure as well, but hasThumbnail is set only when
        // the file was written.
        if (written.folderMade && written.failure.isEmpty())
            guarded->hasThumbnail = true;
        guarded->thumbnailIsComputing = false;
    });
    // The future is set after connecting, so that a very quick write cannot finish unnoticed. The
    // image and the path are captured by value, because the worker outlives this function.
    watcher->setFuture(QtConcurrent::run(&thumbnailWriters, [image, path] { return writeThumbnail(image, path); }));
}

bool QQThumbnailGeneratorPrivate::previewImageAsset(Tev::Assets::Asset* asset)
{
    // The result tells whether the request has been dealt with here. False sends the caller on to
    // the render queue, which is also the way for a null asset.
    if (!asset || asset->assetTypeName() != kImageAssetType || !asset->ownReference())
        return false;
    const QByteArray id = asset->ownReference()->id();
    // A preview already being made answers this request as well, so two workers never write the
    // same target for one asset.
    if (imagePreviews.contains(id))
        return true;
    const QString source = asset->externalFileUrl().toLocalFile();
    const QString target = asset->thumbnailFilePath();
    // Without a local source file or a target no preview can be made. The request still counts as
    // handled, since an image asset is not meant for the material renderer.
    if (source.isEmpty() || target.isEmpty())
        return true;
    imagePreviews.insert(id);
    asset->thumbnailIsComputing = true;
    const QPointer<Tev::Assets::Asset> guarded(asset);
    // A photograph of many million pixels takes a while to read: the window
    // goes on meanwhile.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, guarded, id, source, target] {
        watcher->deleteLater();
        // The id is held only while the work runs, so a later request makes the preview anew.
        imagePreviews.remove(id);
        const QString failure = watcher->future().result();
        if (!failure.isEmpty())
            crucGuiLogger().warning(kTag) << "Tev::CrucGUI::QQThumbnailGeneratorPrivate::previewImageAsset(): the "
                                             "preview of "
                                          << source << " is not written to " << target << ": " << failure;
        if (!guarded)
            return;
        guarded->thumbnailIsComputing = false;
        if (failure.isEmpty())
            guarded->hasThumbnail = true;
    });
    // Previews run on the global thread pool, so several can be made at once, unlike the captured
    // frames, which are written one by one.
    watcher->setFuture(QtConcurrent::run([source, target] { return writeImagePreview(source, target); }));
    return true;
}

void QQThumbnailGeneratorPrivate::parseQueueLater()
{
    QMetaObject::invokeMethod(this, &QQThumbnailGeneratorPrivate::slot_parseQueue, Qt::QueuedConnection);
}

QQThumbnailGenerator::QQThumbnailGenerator(QQuickItem* parent)
    : QQuickItem(parent)
    , d(new QQThumbnailGeneratorPrivate(this))
{
    // A child, so that the capture awaited is found among the generator's.
    d->setParent(this);
    // Sets only the period. The timer is started by slot_computationFinished, once there is a
    // frame to wait for.
    d->queryTimer.setInterval(50);
    connect(&d->queryTimer, &QTimer::timeout, this, &QQThumbnailGenerator::queryThumbnailRendering);
}

QQThumbnailGenerator::~QQThumbnailGenerator()
{
    // The private object is also a child, but is deleted here while the generator is still whole;
    // its deletion takes it off the child list, so it is not deleted a second time.
    delete d;
}

void QQThumbnailGenerator::registerQmlType()
{
    initThumbnailResources();
    Tev::RenderableBase::registerRenderParametersMetaType();
    qRegisterMetaType<QQThumbnailGenerator*>("Tev::CrucGUI::QQThumbnailGenerator*");
    qRegisterMetaType<QQSorbexViewportQt3D*>("Tev::CrucGUI::QQSorbexViewportQt3D*");
    qRegisterMetaType<QQmlListProperty<QQThumbnailGenerator>>("QQmlListProperty<Tev::CrucGUI::QQThumbnailGenerator>");
    qmlRegisterType<QQThumbnailGenerator>("QQCrucivel", 1, 0, "QQThumbnailGenerator");
}

QVariant QQThumbnailGenerator::viewport() const
{
    return QVariant::fromValue(static_cast<QObject*>(d->viewport.data()));
}

void QQThumbnailGenerator::setViewport(const QVariant& viewport)
{
    // A former viewport's readiness must no longer start the queue.
    disconnect(d->readinessConnection);
    d->readinessConnection = {};
    auto* item = qobject_cast<QQSorbexViewportQt3D*>(viewport.value<QObject*>());
    if (!item) {
        // With the viewport cleared first, followSceneHost only drops the old frame connections,
        // and slot_parseQueue leaves the queue waiting until a valid viewport is set.
        d->viewport = nullptr;
        d->followSceneHost();
        crucGuiLogger().error(kTag) << "Tev::CrucGUI::QQThumbnailGenerator::setViewport(): Viewport class is not "
                                       "valid!!!";
        return;
    }
    d->viewport = item;
    d->followSceneHost();
    const QMetaObject* meta = item->metaObject();
    const int index = meta->indexOfProperty("isDisplayReady");
    if (index < 0) {
        d->slot_parseQueue();
    } else {
        const QMetaProperty ready = meta->property(index);
        const QVariant value = ready.read(item);
        if (value.userType() == QMetaType::Bool && value.toBool()) {
            d->slot_parseQueue();
        } else if (ready.hasNotifySignal()) {
            // The notify signal is known only at run time, through the property, so the connection
            // is made between two meta methods, and the slot is looked up by its normalized
            // signature. Renaming slot_parseQueue must therefore change this text too, which the
            // compiler does not check. A signal that announces "not ready" does no harm, as the
            // slot reads the property itself.
            const QMetaMethod slot =
                d->metaObject()->method(d->metaObject()->indexOfSlot(QMetaObject::normalizedSignature("slot_parseQueue()")));
            d->readinessConnection = connect(item, ready.notifySignal(), d, slot, Qt::QueuedConnection);
        } else {
            d->slot_parseQueue();
        }
    }
    emit viewportChanged();
}

QVariant QQThumbnailGenerator::renderParams() const
{
    return QVariant::fromValue(d->renderParameters);
}

void QQThumbnailGenerator::setRenderParams(const QVariant& parameters)
{
    d->renderParameters = Tev::RenderableBase::RenderParameters::fromVariant(parameters);
    emit renderParamsChanged();
    // The workflow is part of the parameters, so its readers are told as well.
    emit userWorkflowChanged();
}

UserWorkflowSPtr QQThumbnailGenerator::userWorkflow() const
{
    return d->renderParameters.userWorkflow;
}

void QQThumbnailGenerator::setUserWorkflow(const UserWorkflowSPtr& workflow)
{
    // The same reduced copy goes to the parameters QML reads and to the renderer, so
    // userWorkflow() returns this copy and not the object passed in.
    const UserWorkflowSPtr thumbnail = thumbnailWorkflow(workflow);
    d->renderParameters.userWorkflow = thumbnail;
    d->setMonitoringWorkflow(thumbnail);
    emit userWorkflowChanged();
}

void QQThumbnailGenerator::queueRendering(Tev::Assets::AssetReference* assetReference)
{
    // An image asset is finished with here; only other assets reach the queue.
    if (!assetReference || d->previewImageAsset(assetOf(assetReference)))
        return;
    {
        // The inner block releases the mutex before slot_parseQueue, which locks it again; holding
        // it across that call would deadlock.
        std::lock_guard<std::mutex> lock(d->queueLock);
        QQThumbnailGeneratorPrivate::Request& entry = d->entryFor(*assetReference);
        // The count stops at 255. Further requests lose nothing, because one render answers them
        // all.
        if (entry.count < 255)
            ++entry.count;
    }
    d->slot_parseQueue();
}

void QQThumbnailGenerator::warmUp(const QVariantList& surfaces)
{
    if (!d->viewport || !d->sceneHost || surfaces.isEmpty())
        return;
    d->viewport->takeStandInForms(surfaces);
    // The first frames of a material build its variants pass by pass (the
    // shadow maps' batches, the shading): five or six at the view's
    // settings.
    d->sceneHost->requestFrames(kWarmUpFrames);
    // A material with an opacity channel is drawn through the transparent
    // passes until the view has checked its opacity: the first thumbnail of
    // a start built those passes' variants while the window waited behind
    // it. They are built first, then the opaque ones.
    const bool opacity = std::any_of(surfaces.begin(), surfaces.end(), [](const QVariant& value) {
        const Tev::RenderableBase::CrucSurfaceSPtr surface = value.value<Tev::RenderableBase::CrucSurfaceSPtr>();
        return surface && surface->getUsage().resolvedName().compare(QLatin1String("opacity"), Qt::CaseInsensitive) == 0;
    });
    if (!opacity)
        return;
    d->viewport->setStandInTransparency(true);
    // The callback may run after the viewport was replaced or deleted, so both objects are held
    // weakly and checked again there.
    const QPointer<QQOffscreenSceneHost> host = d->sceneHost;
    const QPointer<QQSorbexViewportQt3D> view = d->viewport;
    // With 3 frames drawn so far, the switch back to opaque comes at the first signal that finds
    // the count at 11 or more; the opaque passes then get 8 frames of their own.
    const int end = host->renderedFrames() + kWarmUpFrames;
    // The callback has to cut its own connection, which is known only once connect() has returned.
    // The shared holder is filled then and read when the callback runs.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(host, &QQOffscreenSceneHost::frameRendered, this, [host, view, end, connection] {
        if (!host || host->renderedFrames() < end)
            return;
        QObject::disconnect(*connection);
        if (view)
            view->setStandInTransparency(false);
        host->requestFrames(kWarmUpFrames);
    });
}

void QQThumbnailGenerator::forgetIAskedAnything(Tev::Assets::AssetReference* assetReference)
{
    // An image's preview is not queued: it is made once asked.
    if (!assetReference || d->imagePreviews.contains(assetReference->id()))
        return;
    // This only takes back a waiting request. An asset already being rendered is carried through
    // to its thumbnail.
    std::lock_guard<std::mutex> lock(d->queueLock);
    QQThumbnailGeneratorPrivate::Request& entry = d->entryFor(*assetReference);
    // The check keeps the count from falling below 0 when more requests are taken back than were
    // made. An entry left at 0 is removed by the next pass over the queue.
    if (entry.count > 0)
        --entry.count;
}

} // namespace Tev::CrucGUI
