// The image that travels between renders: a CPU pixel buffer, an OpenGL
// texture of the application's share group, or both, with the channel usage,
// colour space, grey flag, size and format it was made with. Moving it
// between the two memories is a job of the surface service; the surface never
// calls GL on its caller's thread and never deletes its own texture.
//
// Threads: made, read and destroyed on any thread; the storage changes only
// on the service's GL thread while a job holds the surface. The byte totals
// are atomic.
#pragma once

#include "renderablebase/Usage.h"

#include "image/core/Surface.h"

#include <QMetaType>
#include <QObject>
#include <qopengl.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Tev::RenderableBase {

class CrucSurface;
using CrucSurfaceSPtr = std::shared_ptr<CrucSurface>;
// Output uid to surface: the value of every render future.
using Results = std::unordered_map<uint32_t, CrucSurfaceSPtr>;

// The fence of one GPU render, shared by every surface that render produced:
// it goes to the service's fence release once, when its last holder lets go.
class SharedFence {
public:
    explicit SharedFence(GLsync fence);
    ~SharedFence();
    SharedFence(const SharedFence&) = delete;
    SharedFence& operator=(const SharedFence&) = delete;

    GLsync get() const { return m_fence; }

private:
    GLsync m_fence;
};
using SharedFenceSPtr = std::shared_ptr<SharedFence>;

class CrucSurface : public QObject {
    Q_OBJECT
public:
    // A CPU surface; bottom-up rows are copied into a top-down buffer.
    CrucSurface(Tev::Surfaces::Surface&& surface, const Usage& usage, int colorSpace, bool isGrayScale);
    // A GPU surface over an existing 2D texture. A texture it owns, and with
    // it the fence, go to the surface service when the surface lets go.
    CrucSurface(GLuint texture, int width, int height, const Usage& usage, int format, int colorSpace,
                bool isGrayScale, GLsync fence, bool ownsTexture);
    // The same with a fence shared by the outputs of one render.
    CrucSurface(GLuint texture, int width, int height, const Usage& usage, int format, int colorSpace,
                bool isGrayScale, SharedFenceSPtr fence, bool ownsTexture);
    ~CrucSurface() override;

    const Usage& getUsage() const;
    int getColorSpace() const;
    bool isGrayScale() const;
    int getWidth() const;
    int getHeight() const;
    int getFormat() const;
    bool isCPU() const;
    bool isGPU() const;
    bool ownsTexture() const;
    GLsync getFence() const;
    // Throw "Source is not of GPU type" / "Source is not of CPU type".
    GLuint getTextureId() const;
    const Tev::Surfaces::Surface& getCPUSurface() const;
    Tev::Surfaces::Surface& getCPUSurface();
    Tev::Surfaces::SurfaceDescription getDescription() const;
    // Engine type 0 reads CPU buffers, 1 and 2 textures; others nothing.
    bool isUsableBy(int engineType) const;
    int64_t getCPUMemorySize() const;
    int64_t getGPUMemorySize() const;

    static int64_t totalCPUMemory();
    static int64_t totalGPUMemory();

    // Queue a job with the surface service; the job keeps the surface alive
    // and the matching signal follows from the service's GL thread. A surface
    // without the memory to transfer from, or no service, throws and queues
    // nothing.
    static void requestDownloadToCPU(const CrucSurfaceSPtr& surface);
    static void requestUploadToGPU(const CrucSurfaceSPtr& surface);
    static void requestRepeatWrap(const CrucSurfaceSPtr& surface);

    // The transfer steps, on the GL thread with a 3.3 core context current.
    // An upload leaves the surface with a fence of its own, for the contexts
    // that sample the texture to wait on.
    void downloadToCPUNow();
    void uploadToGPUNow();

    void releaseCPU();
    void releaseGPU();

signals:
    void signal_uploadedToGPU(Tev::RenderableBase::CrucSurfaceSPtr result);
    void signal_downloadedToCPU(Tev::RenderableBase::CrucSurfaceSPtr result);

private:
    void checkIsCPU() const;
    void checkIsGPU() const;

    struct Private;
    std::unique_ptr<Private> d;
};

// The meta types of surfaces and results, under their names (and the short
// "RenderableBase::Results"). Runs once.
void registerSurfaceMetaTypes();

} // namespace Tev::RenderableBase

Q_DECLARE_METATYPE(Tev::RenderableBase::CrucSurfaceSPtr)
Q_DECLARE_METATYPE(Tev::RenderableBase::Results)
