#include "renderablebase/CrucSurfaceService.h"

#include "renderablebase/CrucSurfaceServiceWorker.h"
#include "renderablebase/RenderableBaseLogger.h"

#include "oglbase/GLContextUtils.h"
#include "oglbase/ScopedSharedContext.h"

#include "core/Exception.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QThread>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

namespace Tev::RenderableBase {

namespace {

std::atomic<CrucSurfaceService*> s_instance{nullptr};

// Deletes the worker at once in its own thread, else through its event loop.
struct WorkerDeleter {
    void operator()(CrucSurfaceServiceWorker* worker) const
    {
        if (worker->thread() == QThread::currentThread())
            delete worker;
        else
            worker->deleteLater();
    }
};

template <typename T>
void appendAll(std::deque<T>& to, std::deque<T>& from)
{
    for (T& item : from)
        to.push_back(std::move(item));
    from.clear();
}

constexpr int kFlushRounds = 10;

} // namespace

struct CrucSurfaceService::Private {
    std::mutex mutex; // guards the five pending queues and the handler with its flag
    std::deque<GLuint> pendingTextureReleases;
    std::deque<CrucSurfaceSPtr> pendingDownloads;
    std::deque<CrucSurfaceSPtr> pendingUploads;
    std::deque<GLsync> pendingFenceReleases;
    std::deque<CrucSurfaceSPtr> pendingWrapJobs;
    std::unique_ptr<CrucSurfaceServiceWorker, WorkerDeleter> worker;
    std::function<void()> workQueued;
    // Set when the handler was told of queued work, cleared when the driver
    // takes the queues over: one call per batch of work.
    bool workAnnounced = false;
    // The driving thread's own.
    std::deque<GLuint> drainedTextureReleases;
    std::deque<GLuint> texturesToDelete;
    std::deque<GLsync> drainedFenceReleases;
    std::deque<CrucSurfaceSPtr> uploads;
    std::deque<CrucSurfaceSPtr> downloads;
    std::deque<CrucSurfaceSPtr> wrapJobs;
    // Held while a listener runs, so that one removed runs no more.
    std::mutex listenersMutex;
    std::map<int, std::function<void()>> texturesDeletedListeners;
    int nextListenerKey = 0;
};

CrucSurfaceService::CrucSurfaceService()
    : d(std::make_unique<Private>())
{
    CrucSurfaceService* none = nullptr;
    s_instance.compare_exchange_strong(none, this);
}

CrucSurfaceService::~CrucSurfaceService()
{
    d->worker.reset();
    // Jobs that will never run let their surfaces go first, so that the
    // textures those surfaces own are deleted by the flushes below.
    std::deque<CrucSurfaceSPtr> dropped[6];
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        dropped[0].swap(d->pendingDownloads);
        dropped[1].swap(d->pendingUploads);
        dropped[2].swap(d->pendingWrapJobs);
    }
    dropped[3].swap(d->downloads);
    dropped[4].swap(d->uploads);
    dropped[5].swap(d->wrapJobs);
    for (auto& queue : dropped)
        queue.clear();
    flushTextureReleases();
    flushFenceReleases();
    CrucSurfaceService* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

CrucSurfaceService* CrucSurfaceService::instance()
{
    return s_instance.load();
}

void CrucSurfaceService::setInstance(CrucSurfaceService* service)
{
    s_instance.store(service);
}

void CrucSurfaceService::requestDownloadToCPU(CrucSurfaceSPtr surface)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pendingDownloads.push_back(std::move(surface));
    }
    notifyWorkQueued();
}

void CrucSurfaceService::requestUploadToGPU(CrucSurfaceSPtr surface)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pendingUploads.push_back(std::move(surface));
    }
    notifyWorkQueued();
}

void CrucSurfaceService::requestRepeatWrap(CrucSurfaceSPtr surface)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pendingWrapJobs.push_back(std::move(surface));
    }
    notifyWorkQueued();
}

void CrucSurfaceService::releaseTexture(GLuint texture)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pendingTextureReleases.push_back(texture);
    }
    notifyWorkQueued();
}

void CrucSurfaceService::releaseFence(GLsync fence)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->pendingFenceReleases.push_back(fence);
    }
    notifyWorkQueued();
}

void CrucSurfaceService::setWorkQueuedHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->workQueued = std::move(handler);
    d->workAnnounced = false;
}

void CrucSurfaceService::notifyWorkQueued()
{
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->workQueued || d->workAnnounced)
            return;
        d->workAnnounced = true;
        handler = d->workQueued;
    }
    handler();
}

int CrucSurfaceService::addTexturesDeletedListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(d->listenersMutex);
    const int key = ++d->nextListenerKey;
    d->texturesDeletedListeners.emplace(key, std::move(listener));
    return key;
}

void CrucSurfaceService::removeTexturesDeletedListener(int key)
{
    std::lock_guard<std::mutex> lock(d->listenersMutex);
    d->texturesDeletedListeners.erase(key);
}

void CrucSurfaceService::notifyTexturesDeleted()
{
    std::lock_guard<std::mutex> lock(d->listenersMutex);
    for (const auto& listener : d->texturesDeletedListeners)
        listener.second();
}

void CrucSurfaceService::synchronize()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->workAnnounced = false;
    appendAll(d->drainedTextureReleases, d->pendingTextureReleases);
    appendAll(d->uploads, d->pendingUploads);
    appendAll(d->downloads, d->pendingDownloads);
    appendAll(d->drainedFenceReleases, d->pendingFenceReleases);
    appendAll(d->wrapJobs, d->pendingWrapJobs);
}

void CrucSurfaceService::render()
{
    QOpenGLFunctions_3_3_Core* gl = Tev::OGLBase::currentFunctions();
    if (!gl) {
        renderableBaseLogger().error("CrucSurfaceService") << "render(): No OpenGL 3.3 core context is current";
        return;
    }
    const bool deleting = !d->texturesToDelete.empty();
    while (!d->texturesToDelete.empty()) {
        const GLuint texture = d->texturesToDelete.front();
        gl->glDeleteTextures(1, &texture);
        d->texturesToDelete.pop_front();
    }
    if (deleting)
        notifyTexturesDeleted();
    d->texturesToDelete.swap(d->drainedTextureReleases);
    // Those go in the next cycle: a window that draws only when something
    // changes is asked for it, or they would wait for whatever changes next
    // (an export's at 4096, 64 to 256 MB a channel, while the program idles).
    if (!d->texturesToDelete.empty())
        notifyWorkQueued();
    while (!d->drainedFenceReleases.empty()) {
        gl->glDeleteSync(d->drainedFenceReleases.front());
        d->drainedFenceReleases.pop_front();
    }
    // A job whose surface lost the memory it transfers from is logged and
    // still signalled, so that whoever waits for it is not left waiting.
    while (!d->downloads.empty()) {
        CrucSurfaceSPtr surface = std::move(d->downloads.front());
        d->downloads.pop_front();
        try {
            surface->downloadToCPUNow();
        } catch (const std::exception& error) {
            renderableBaseLogger().error("CrucSurfaceService") << "render(): read-back failed: " << error.what();
        }
        emit surface->signal_downloadedToCPU(surface);
    }
    while (!d->uploads.empty()) {
        CrucSurfaceSPtr surface = std::move(d->uploads.front());
        d->uploads.pop_front();
        try {
            surface->uploadToGPUNow();
        } catch (const std::exception& error) {
            renderableBaseLogger().error("CrucSurfaceService") << "render(): upload failed: " << error.what();
        }
        emit surface->signal_uploadedToGPU(surface);
    }
    while (!d->wrapJobs.empty()) {
        CrucSurfaceSPtr surface = std::move(d->wrapJobs.front());
        d->wrapJobs.pop_front();
        if (!surface->isGPU())
            continue;
        gl->glBindTexture(GL_TEXTURE_2D, surface->getTextureId());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void CrucSurfaceService::setCallSynchronizeAndRenderFromOwnContext(bool ownContext)
{
    if (ownContext && !d->worker)
        d->worker.reset(new CrucSurfaceServiceWorker(this));
    else if (!ownContext)
        d->worker.reset();
}

bool CrucSurfaceService::callsSynchronizeAndRenderFromOwnContext() const
{
    return static_cast<bool>(d->worker);
}

void CrucSurfaceService::synchronizeAndRenderFromOwnContextNow()
{
    if (!d->worker)
        Tev::Exception::throwInternalException<1>(
            renderableBaseLogger(), "CrucSurfaceService",
            "synchronizeAndRenderFromOwnContextNow(): Cannot synchronize and render without context helper (please "
            "call setCallSynchronizeAndRenderFromOwnContext(true))");
    d->worker->slot_Render();
}

void CrucSurfaceService::flushTextureReleases()
{
    flush(true);
}

void CrucSurfaceService::flushFenceReleases()
{
    flush(false);
}

void CrucSurfaceService::flush(bool textures)
{
    // What the last cycles took waits for the next ones as much as what is
    // still queued: a service that ends keeps none of them.
    auto remaining = [&] {
        return textures ? !d->drainedTextureReleases.empty() || !d->texturesToDelete.empty()
                        : !d->drainedFenceReleases.empty();
    };
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        const bool pending = textures ? !d->pendingTextureReleases.empty() : !d->pendingFenceReleases.empty();
        if ((!pending && !remaining()) || !QCoreApplication::instance())
            return;
    }
    synchronize();
    for (int round = 0; round < kFlushRounds && remaining(); ++round) {
        // A thread that already has a context renders with it.
        if (QOpenGLContext::currentContext()) {
            const Tev::OGLBase::GLGateScope gate;
            render();
            continue;
        }
        Tev::OGLBase::ScopedSharedContext context;
        if (!context.functions())
            break;
        render();
    }
}

} // namespace Tev::RenderableBase
