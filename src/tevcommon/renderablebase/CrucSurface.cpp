/*
 * Holds one image as a CPU surface, an OpenGL texture or both, and keeps program-wide totals of
 * the bytes in each. The request functions queue a transfer with CrucSurfaceService, while the Now
 * functions carry it out at once in the OpenGL context current on the calling thread. A transfer
 * adds the other copy and leaves its source in place until releaseCPU or releaseGPU drops it.
 * Owned textures and shared fences are not deleted here but handed to the service.
 */
#include "renderablebase/CrucSurface.h"

#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/RenderableBaseLogger.h"

#include "oglbase/GLContextUtils.h"
#include "oglbase/TextureUtils.h"

#include "core/Exception.h"

#include <QOpenGLFunctions_3_3_Core>

#include <atomic>
#include <mutex>

namespace Tev::RenderableBase {

using namespace Tev::Surfaces;

namespace {

// Every gain in the totals is later taken back by recomputing the same product, so a surface's
// size and format must not change while it is counted.
std::atomic<int64_t> s_totalCPU{0};
std::atomic<int64_t> s_totalGPU{0};

int64_t cpuBytesOf(const Surface& buffer)
{
    return int64_t(buffer.height()) * int64_t(buffer.rowBytes());
}

// A format outside 1 to PF_RGBA32F counts as 0 bytes. A 1920 by 1080 texture of 4 bytes a pixel
// counts 8294400; the factors are widened first, so large textures do not overflow int.
int64_t gpuBytesOf(int width, int height, int format)
{
    if (format <= 0 || format > int(PF_RGBA32F))
        return 0;
    return int64_t(width) * int64_t(height) * int64_t(bytesPerPixel(uint32_t(format)));
}

[[noreturn]] void throwSurfaceError(const std::string& message)
{
    Tev::Exception::throwInternalException<0>(renderableBaseLogger(), "CrucSurface", message);
}

// Throws where the release paths merely log: a queued job without a service would be lost, whereas
// a release at shutdown has nothing left to do.
CrucSurfaceService& requireService(const char* operation)
{
    CrucSurfaceService* service = CrucSurfaceService::instance();
    if (!service)
        Tev::Exception::throwInternalException<1>(renderableBaseLogger(), "CrucSurface",
                                                  std::string(operation) + "(): No surface service to queue the job");
    return *service;
}

} // namespace

SharedFence::SharedFence(GLsync fence)
    : m_fence(fence)
{
}

SharedFence::~SharedFence()
{
    if (!m_fence)
        return;
    // The service lives as long as the program's run: without it the
    // program is ending, and the fence went with its context.
    if (CrucSurfaceService* service = CrucSurfaceService::instance())
        service->releaseFence(m_fence);
    else
        renderableBaseLogger().info("CrucSurface") << "Trying to release GPU surface when Surface Service was shut down";
}

struct CrucSurface::Private {
    CrucSurface* owner = nullptr;
    Usage usage;
    int colorSpace = 0;
    bool isGrayScale = false;
    int width = 0;
    int height = 0;
    int format = 0;
    bool isGPU = false;
    // When false, releaseGPU forgets the texture without handing it to the service; its bytes are
    // counted in the total all the same.
    bool ownsTexture = true;
    SharedFenceSPtr fence;
    GLsync rawFence = nullptr; // a fence the surface does not hand back
    GLuint texture = 0;
    bool isCPU = false;
    Surface cpu;

    // The shared fence takes precedence; the result is null when there is nothing to wait for.
    GLsync fenceHandle() const { return fence ? fence->get() : rawFence; }

    void setCPU(Surface&& buffer)
    {
        // The old surface's bytes must leave the total before the move overwrites the size they
        // are computed from.
        if (isCPU)
            s_totalCPU -= cpuBytesOf(cpu);
        cpu = std::move(buffer);
        isCPU = true;
        s_totalCPU += cpuBytesOf(cpu);
    }
};

CrucSurface::CrucSurface(Surface&& surface, const Usage& usage, int colorSpace, bool isGrayScale)
    : d(std::make_unique<Private>())
{
    d->owner = this;
    d->usage = usage;
    d->colorSpace = colorSpace;
    d->isGrayScale = isGrayScale;
    // Size and format are taken before the surface is moved from below.
    d->width = int(surface.width());
    d->height = int(surface.height());
    d->format = int(surface.pixelFormat());
    // A negative pitch means rows stored bottom-up. Such a surface is copied into a newly
    // allocated one; others are moved without copying pixels.
    if (surface.pitch() < 0) {
        Surface topDown;
        topDown.allocate(SurfaceDescription(surface.width(), surface.height(), surface.pixelFormat()),
                         SurfaceAlignment);
        surface.copyPixelsTo(topDown);
        d->setCPU(std::move(topDown));
    } else {
        d->setCPU(std::move(surface));
    }
}

// Decides who disposes of the fence: with an owned texture it goes into a SharedFence, which hands
// it to the service at the end; with a borrowed texture it stays a raw handle that is never
// released here.
CrucSurface::CrucSurface(GLuint texture, int width, int height, const Usage& usage, int format, int colorSpace,
                         bool isGrayScale, GLsync fence, bool ownsTexture)
    : CrucSurface(texture, width, height, usage, format, colorSpace, isGrayScale,
                  fence && ownsTexture ? std::make_shared<SharedFence>(fence) : SharedFenceSPtr(), ownsTexture)
{
    if (!ownsTexture)
        d->rawFence = fence;
}

// Makes no OpenGL call, so no context need be current; size and format are taken on the caller's
// word.
CrucSurface::CrucSurface(GLuint texture, int width, int height, const Usage& usage, int format, int colorSpace,
                         bool isGrayScale, SharedFenceSPtr fence, bool ownsTexture)
    : d(std::make_unique<Private>())
{
    d->owner = this;
    d->usage = usage;
    d->colorSpace = colorSpace;
    d->isGrayScale = isGrayScale;
    d->width = width;
    d->height = height;
    d->format = format;
    d->texture = texture;
    d->fence = std::move(fence);
    d->ownsTexture = ownsTexture;
    d->isGPU = true;
    s_totalGPU += gpuBytesOf(width, height, format);
}

CrucSurface::~CrucSurface()
{
    releaseCPU();
    if (!d->isGPU)
        return;
    releaseGPU();
    // Without a service the texture cannot be handed back; the bytes of a
    // surface that no longer exists leave the total all the same.
    if (d->isGPU)
        s_totalGPU -= gpuBytesOf(d->width, d->height, d->format);
}

const Usage& CrucSurface::getUsage() const { return d->usage; }
int CrucSurface::getColorSpace() const { return d->colorSpace; }
bool CrucSurface::isGrayScale() const { return d->isGrayScale; }
int CrucSurface::getWidth() const { return d->width; }
int CrucSurface::getHeight() const { return d->height; }
int CrucSurface::getFormat() const { return d->format; }
bool CrucSurface::isCPU() const { return d->isCPU; }
bool CrucSurface::isGPU() const { return d->isGPU; }
bool CrucSurface::ownsTexture() const { return d->ownsTexture; }
GLsync CrucSurface::getFence() const { return d->fenceHandle(); }

GLuint CrucSurface::getTextureId() const
{
    checkIsGPU();
    return d->texture;
}

const Surface& CrucSurface::getCPUSurface() const
{
    checkIsCPU();
    return d->cpu;
}

Surface& CrucSurface::getCPUSurface()
{
    checkIsCPU();
    return d->cpu;
}

// The CPU copy's own description wins when both copies exist; the stored size and format serve a
// surface that is only a texture.
SurfaceDescription CrucSurface::getDescription() const
{
    if (d->isCPU)
        return d->cpu.description();
    return SurfaceDescription(uint32_t(d->width), uint32_t(d->height), uint32_t(d->format));
}

// Type 0 needs the CPU copy, 1 and 2 need the texture, and any other type can use neither.
bool CrucSurface::isUsableBy(int engineType) const
{
    switch (engineType) {
    case 0: return d->isCPU;
    case 1:
    case 2: return d->isGPU;
    default: return false;
    }
}

int64_t CrucSurface::getCPUMemorySize() const
{
    return d->isCPU ? cpuBytesOf(d->cpu) : 0;
}

int64_t CrucSurface::getGPUMemorySize() const
{
    return d->isGPU ? gpuBytesOf(d->width, d->height, d->format) : 0;
}

int64_t CrucSurface::totalCPUMemory() { return s_totalCPU.load(); }
int64_t CrucSurface::totalGPUMemory() { return s_totalGPU.load(); }

void CrucSurface::requestDownloadToCPU(const CrucSurfaceSPtr& surface)
{
    // Checked before queueing, so a surface of the wrong kind throws at the caller and not later
    // in the job.
    surface->checkIsGPU();
    requireService("requestDownloadToCPU").requestDownloadToCPU(surface);
}

void CrucSurface::requestUploadToGPU(const CrucSurfaceSPtr& surface)
{
    surface->checkIsCPU();
    requireService("requestUploadToGPU").requestUploadToGPU(surface);
}

void CrucSurface::requestRepeatWrap(const CrucSurfaceSPtr& surface)
{
    requireService("requestRepeatWrap").requestRepeatWrap(surface);
}

void CrucSurface::downloadToCPUNow()
{
    checkIsGPU();
    QOpenGLFunctions_3_3_Core* gl = Tev::OGLBase::currentFunctions();
    if (!gl)
        throwSurfaceError("downloadToCPUNow(): No OpenGL 3.3 core context is current");
    // Replaces any CPU copy already held, with setCPU keeping the total right. The texture stays,
    // so the surface is then of both kinds.
    d->setCPU(Tev::OGLBase::readTextureIntoSurface(d->texture, gl));
}

void CrucSurface::uploadToGPUNow()
{
    checkIsCPU();
    QOpenGLFunctions_3_3_Core* gl = Tev::OGLBase::currentFunctions();
    if (!gl)
        throwSurfaceError("uploadToGPUNow(): No OpenGL 3.3 core context is current");
    // Made before the old texture is released, so an exception here leaves the surface as it was.
    const GLuint texture = Tev::OGLBase::createTextureFromSurface(d->cpu, gl);
    // A texture made over one already held hands the old one back first.
    if (d->isGPU)
        releaseGPU();
    d->texture = texture;
    d->isGPU = true;
    // The contexts that sample the texture (the 3D view's, the 2D view's)
    // wait for this fence as for a render's: a driver may still hold the
    // texels in this context's queue. Flushed, so that their wait can end.
    if (const GLsync fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) {
        d->fence = std::make_shared<SharedFence>(fence);
        gl->glFlush();
    }
    // Added after releaseGPU has subtracted the replaced texture, so a repeated upload counts
    // once.
    s_totalGPU += gpuBytesOf(d->width, d->height, d->format);
}

// Does nothing without a CPU copy, so it may be called repeatedly. The bytes are subtracted before
// the reset clears the size.
void CrucSurface::releaseCPU()
{
    if (!d->isCPU)
        return;
    s_totalCPU -= cpuBytesOf(d->cpu);
    d->cpu.reset();
    d->isCPU = false;
}

void CrucSurface::releaseGPU()
{
    CrucSurfaceService* service = CrucSurfaceService::instance();
    if (!service) {
        // Only at the program's end, after the service and the context that
        // held the texture are gone: nothing is left to hand back.
        if (d->isGPU)
            renderableBaseLogger().info("CrucSurface")
                << "Trying to release GPU surface when Surface Service was shut down";
        // isGPU deliberately stays set: the destructor reads it to take the bytes out of the total
        // itself.
        return;
    }
    if (d->isGPU) {
        s_totalGPU -= gpuBytesOf(d->width, d->height, d->format);
        // Texture 0 is OpenGL's name for no texture, so there is nothing to hand back.
        if (d->ownsTexture && d->texture != 0)
            service->releaseTexture(d->texture);
    }
    d->isGPU = false;
    d->texture = 0;
    // The last holder of a shared fence hands it to the service.
    d->fence.reset();
    d->rawFence = nullptr;
}

void CrucSurface::checkIsCPU() const
{
    if (!d->isCPU)
        throwSurfaceError("Source is not of CPU type");
}

void CrucSurface::checkIsGPU() const
{
    if (!d->isGPU)
        throwSurfaceError("Source is not of GPU type");
}

// May be called from several places and threads; the registration runs once. Qt needs it to carry
// these types through queued signals, and Results is registered under two spellings because Qt
// looks such types up by the name as written.
void registerSurfaceMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<CrucSurfaceSPtr>("Tev::RenderableBase::CrucSurfaceSPtr");
        qRegisterMetaType<Results>("Tev::RenderableBase::Results");
        qRegisterMetaType<Results>("RenderableBase::Results");
    });
}

} // namespace Tev::RenderableBase
