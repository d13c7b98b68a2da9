// The one place where OpenGL work on surfaces happens. Any thread queues jobs
// (read a texture back, upload a buffer, set repeat wrapping, delete a
// texture or a fence); a thread with a context of the application's share
// group takes them over (`synchronize`) and runs them (`render`). In the
// program the Qt Quick window's render thread drives it; without a window the
// worker of the own-context mode does, every 16 ms. A window renders only when
// something in it changes, so the service tells its driver when work waits
// (`setWorkQueuedHandler`).
//
// A context of the share group that used a texture keeps the driver's views
// of it once another context deleted it, until it flushes again: llvmpipe
// frees the texture's memory only then. The owner of a context that works on
// a thread of its own, and may idle long after its last work, listens for the
// deletions (`addTexturesDeletedListener`) and flushes it.
//
// Threads: the queue operations hold the mutex for one append each;
// `synchronize` holds it while it moves the pending queues; `render` and the
// working queues belong to the driving thread alone.
#pragma once

#include "renderablebase/CrucSurface.h"

#include <qopengl.h>

#include <functional>
#include <memory>

namespace Tev::RenderableBase {

class CrucSurfaceServiceWorker;

class CrucSurfaceService {
public:
    // Becomes the process-wide service when there is none yet.
    CrucSurfaceService();
    // Drops the queued jobs, deletes the released textures and fences with a
    // borrowed context, then leaves the process without a service.
    ~CrucSurfaceService();
    CrucSurfaceService(const CrucSurfaceService&) = delete;
    CrucSurfaceService& operator=(const CrucSurfaceService&) = delete;

    // The process-wide service, null before start-up made it and after exit.
    static CrucSurfaceService* instance();
    // Installs a service made elsewhere (the plug-in takes the host's).
    static void setInstance(CrucSurfaceService* service);

    void requestDownloadToCPU(CrucSurfaceSPtr surface);
    void requestUploadToGPU(CrucSurfaceSPtr surface);
    void requestRepeatWrap(CrucSurfaceSPtr surface);
    void releaseTexture(GLuint texture);
    void releaseFence(GLsync fence);

    // On the driving thread, never at the same time.
    void synchronize();
    // Needs a current OpenGL 3.3 core context of the share group.
    void render();

    void setCallSynchronizeAndRenderFromOwnContext(bool ownContext);
    bool callsSynchronizeAndRenderFromOwnContext() const;
    // Throws an InternalException without a worker.
    void synchronizeAndRenderFromOwnContextNow();

    void flushTextureReleases();
    void flushFenceReleases();

    // Called on the queueing thread, outside the mutex, when a job or a
    // release is queued and none was waiting since the last `synchronize`:
    // the driver should run `synchronize` and `render` soon. Set it before
    // work is queued from other threads; an empty handler removes it.
    void setWorkQueuedHandler(std::function<void()> handler);

    // Called on the driving thread once `render` has deleted textures; the
    // listener must neither block nor add or remove listeners. Any thread
    // adds and removes; a listener removed is not running any more and is
    // called no more. Returns the key to remove it by.
    int addTexturesDeletedListener(std::function<void()> listener);
    void removeTexturesDeletedListener(int key);

private:
    void flush(bool textures);
    void notifyWorkQueued();
    void notifyTexturesDeleted();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Tev::RenderableBase
