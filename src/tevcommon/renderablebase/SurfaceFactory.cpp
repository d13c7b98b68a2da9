#include "renderablebase/SurfaceFactory.h"

#include "renderablebase/RenderableBaseLogger.h"

#include "image/codecs/SurfacesIOService.h"
#include "image/core/SurfaceQImage.h"

#include "core/async/FutureChain.h"

#include "oglbase/GLGate.h"

#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/InputInstance.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace Tev::RenderableBase {

namespace {

enum class Direction { ToCPU, ToGPU };

QFuture<void> transfer(const std::vector<CrucSurfaceSPtr>& surfaces, Direction direction)
{
    auto controller = Tev::Async::createFutureController<void>(
        direction == Direction::ToCPU ? QStringLiteral("Tev::RenderableBase::SurfaceFactory::downloadSurfacesToCPU")
                                      : QStringLiteral("Tev::RenderableBase::SurfaceFactory::uploadSurfacesToGPU"));
    // One count more than requested, held until the whole list is queued, so
    // that an early completion cannot finish the future.
    auto pending = std::make_shared<std::atomic<int>>(1);
    auto finishOne = [controller, pending] {
        if (pending->fetch_sub(1) == 1 && !controller->isFinished())
            controller->reportFinished();
    };
    int requested = 0;
    auto releaseHold = [&] {
        finishOne();
    };
    // A surface listed twice gets two jobs, and every job's signal reaches
    // every connection on that surface: one connection per surface, counting
    // down the jobs it asked for, so that the first job cannot finish the
    // future while the second still replaces what the first delivered.
    std::unordered_map<CrucSurface*, std::shared_ptr<std::atomic<int>>> jobsBySurface;
    try {
        for (const CrucSurfaceSPtr& surface : surfaces) {
            if (direction == Direction::ToCPU ? surface->isCPU() : surface->isGPU())
                continue;
            if (requested == 0)
                controller->setProgressValue(0);
            ++requested;
            pending->fetch_add(1);
            controller->setProgressRange(0, requested);
            std::shared_ptr<std::atomic<int>>& jobs = jobsBySurface[surface.get()];
            std::shared_ptr<QMetaObject::Connection> connection;
            // A count already at 0 belongs to a connection its last job
            // (done on the GL thread meanwhile) has taken down.
            if (!jobs || jobs->fetch_add(1) == 0) {
                jobs = std::make_shared<std::atomic<int>>(1);
                connection = std::make_shared<QMetaObject::Connection>();
                auto onDone = [controller, finishOne, connection, jobs](const CrucSurfaceSPtr&) {
                    if (jobs->fetch_sub(1) == 1)
                        QObject::disconnect(*connection);
                    controller->setProgressValue(controller->progressValue() + 1);
                    finishOne();
                };
                if (direction == Direction::ToCPU)
                    *connection = QObject::connect(surface.get(), &CrucSurface::signal_downloadedToCPU,
                                                   surface.get(), onDone, Qt::DirectConnection);
                else
                    *connection = QObject::connect(surface.get(), &CrucSurface::signal_uploadedToGPU, surface.get(),
                                                   onDone, Qt::DirectConnection);
            }
            try {
                if (direction == Direction::ToCPU)
                    CrucSurface::requestDownloadToCPU(surface);
                else
                    CrucSurface::requestUploadToGPU(surface);
            } catch (...) {
                if (jobs->fetch_sub(1) == 1 && connection)
                    QObject::disconnect(*connection);
                pending->fetch_sub(1);
                throw;
            }
        }
    } catch (...) {
        releaseHold();
        throw;
    }
    QFuture<void> future = controller->future();
    releaseHold();
    return future;
}

Tev::SurfacesUtils::SurfacesIOService& ioService()
{
    static Tev::SurfacesUtils::SurfacesIOService service;
    return service;
}

// The factory's own context, made once on first use and kept until exit.
// Used from the main thread, where texture creation runs.
struct FactoryContext {
    FactoryContext()
    {
        context.setShareContext(QOpenGLContext::globalShareContext());
        valid = context.create();
        surface.setFormat(context.format());
        surface.create();
        valid = valid && surface.isValid();
    }
    QOpenGLContext context;
    QOffscreenSurface surface;
    bool valid = false;
};

FactoryContext& factoryContext()
{
    // Kept for the life of the process: a context must not outlive the
    // platform integration, which goes before static objects are destroyed.
    static FactoryContext* context = new FactoryContext();
    return *context;
}

std::mutex& factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

QFuture<void> SurfaceFactory::downloadSurfacesToCPU(const std::vector<CrucSurfaceSPtr>& surfaces)
{
    return transfer(surfaces, Direction::ToCPU);
}

QFuture<void> SurfaceFactory::uploadSurfacesToGPU(const std::vector<CrucSurfaceSPtr>& surfaces)
{
    return transfer(surfaces, Direction::ToGPU);
}

CrucSurfaceSPtr SurfaceFactory::loadFromFile(const QString& path, const Usage& usage, int colorSpace)
{
    const Tev::Surfaces::SurfaceSPtr loaded = ioService().loadSurface(path);
    if (!loaded || !loaded->hasPixels())
        return nullptr;
    const bool grey = Tev::Surfaces::isGrayscaleFormat(loaded->pixelFormat());
    return std::make_shared<CrucSurface>(std::move(*loaded), usage, colorSpace, grey);
}

void SurfaceFactory::setImageInput(const CrucSurfaceSPtr& surface, Nimbra::InputInstanceImage& input)
{
    const GLuint texture = surface->getTextureId();
    const Nimbra::InputImageSPtr& current = input.getImage();
    // The same texture is the same image: the input keeps what it has.
    if (current && current->getToken()) {
        const Nimbra::TextureInputDescription& held = current->getToken()->record().description;
        if (held.platform() == Nimbra::TextureInputDescription::openGl(texture).platform() &&
            held.textureName() == texture)
            return;
    }
    input.setImage(Nimbra::InputImage::create(Nimbra::TextureInputDescription::openGl(texture)));
}

void SurfaceFactory::copyToClipboard(const CrucSurfaceSPtr& surface)
{
    const QFuture<void> readBack = downloadSurfacesToCPU({surface});
    Tev::Async::Private::chainOnMainThread(readBack, [surface] {
        const QImage image = Tev::Surfaces::surfaceToQImage(surface->getCPUSurface());
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setImage(image, QClipboard::Clipboard);
    });
}

CrucSurfaceSPtr SurfaceFactory::createTextureFromPixels(int width, int height, const uint8_t* rgba,
                                                        const Usage& usage)
{
    // The gate before the factory's lock: a thread inside a unit of GL work
    // may make a texture here.
    const Tev::OGLBase::GLGateScope gate;
    std::lock_guard<std::mutex> lock(factoryMutex());
    FactoryContext& factory = factoryContext();
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    if (!factory.valid || !factory.context.makeCurrent(&factory.surface)) {
        renderableBaseLogger().error("SurfaceFactory") << "createTexture(): the factory has no OpenGL context";
        return nullptr;
    }
    auto* gl = factory.context.versionFunctions<QOpenGLFunctions_3_3_Core>();
    GLuint texture = 0;
    if (gl && gl->initializeOpenGLFunctions()) {
        GLint alignment = 4;
        gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4); // RGBA8 rows are whole 4-byte words
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        gl->glFinish();
    }
    factory.context.doneCurrent();
    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
    if (texture == 0)
        return nullptr;
    return std::make_shared<CrucSurface>(texture, width, height, usage, int(Tev::Surfaces::PF_RGBA8), 0, false,
                                         GLsync(nullptr), true);
}

CrucSurfaceSPtr SurfaceFactory::createTextureFromImage(const QImage& image, const Usage& usage)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    // Scan lines of RGBA8888 are exactly 4 x width bytes, with no padding.
    std::vector<uint8_t> pixels(std::size_t(rgba.width()) * std::size_t(rgba.height()) * 4);
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(pixels.data() + std::size_t(y) * std::size_t(rgba.width()) * 4, rgba.constScanLine(y),
                    std::size_t(rgba.width()) * 4);
    return createTextureFromPixels(rgba.width(), rgba.height(), pixels.data(), usage);
}

CrucSurfaceSPtr SurfaceFactory::createTextureFromColor(int width, int height, const QColor& color, const Usage& usage)
{
    std::vector<uint8_t> pixels(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(color.red());
        pixels[i + 1] = uint8_t(color.green());
        pixels[i + 2] = uint8_t(color.blue());
        pixels[i + 3] = uint8_t(color.alpha());
    }
    return createTextureFromPixels(width, height, pixels.data(), usage);
}

} // namespace Tev::RenderableBase
