#include "assets/materialutils/export/BitmapExport.h"

#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/batch/BatchRenderer.h"

#include "image/codecs/freeimage/PixelBlockCache.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/core/SurfaceDescription.h"
#include "image/core/SurfaceResize.h"

#include "assets/materialutils/MaterialUtilsLogger.h"

#include "assets/AssetReference.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"
#include "core/files/SafeSaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Tev::MaterialUtils {

using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;

int log2Ceil(int size)
{
    int exponent = 0;
    while (exponent < 31 && (int64_t(1) << exponent) < int64_t(size))
        ++exponent;
    return exponent;
}

QString exportedFilePath(const Tev::RenderableBase::Usage& usage, const QString& folder, const QString& name,
                       const QString& extension)
{
    // Filled one by one so that a '%' in an earlier text is never read as a
    // marker; made a valid file name so that no part can lead out of the folder.
    const QString fileName = name.isEmpty() ? usage.resolvedName() + QLatin1Char('.') + extension
                                            : name + QLatin1Char('_') + usage.resolvedName() + QLatin1Char('.') + extension;
    return QDir(folder).filePath(Tev::CrucBase::FileUtils::makeValidFileName(fileName));
}

QString failureSummary(const BitmapExportResults& results)
{
    QStringList failed;
    for (const FailedBitmap& failure : results.failures)
        failed << QCoreApplication::translate("BitmapExport", "%1 (%2)")
                      .arg(QFileInfo(failure.filePath).fileName(), failure.reason);
    return QCoreApplication::translate("BitmapExport", "%1 of %2 files could not be written: %3")
        .arg(results.failedFiles)
        .arg(results.failedFiles + results.bitmaps.size())
        .arg(failed.join(QStringLiteral("; ")));
}

Results selectChannelResults(const Results& results, const Tev::RenderableBase::Usages& channels)
{
    Results selected;
    for (const auto& [id, surface] : results) {
        if (!surface)
            continue;
        const QString& name = surface->getUsage().resolvedName();
        for (const Tev::RenderableBase::Usage& channel : channels) {
            if (channel.resolvedName().compare(name, Qt::CaseInsensitive) == 0) {
                selected.emplace(id, surface);
                break;
            }
        }
    }
    return selected;
}

QFuture<ChannelSurfaces> downloadChannelSurfaces(const Results& selected,
                                                 const Tev::Async::FutureControllerSPtr<BitmapExportResults>& controller)
{
    // A render's surfaces live on in what rendered them (each layer keeps its
    // outputs): pixels downloaded into them would stay in main memory long
    // after the files are written. A surface on the GPU alone is read into a
    // surface of the export's own over the same texture, whose pixels go
    // with the export; the rendered one is kept until the download is done,
    // and with it the texture.
    ChannelSurfaces rendered;
    ChannelSurfaces surfaces;
    rendered.reserve(selected.size());
    surfaces.reserve(selected.size());
    for (const auto& entry : selected) {
        const CrucSurfaceSPtr& surface = entry.second;
        rendered.push_back(surface);
        if (surface->isCPU() || !surface->isGPU()) {
            surfaces.push_back(surface);
            continue;
        }
        surfaces.push_back(std::make_shared<Tev::RenderableBase::CrucSurface>(
            surface->getTextureId(), surface->getWidth(), surface->getHeight(), surface->getUsage(),
            surface->getFormat(), surface->getColorSpace(), surface->isGrayScale(), surface->getFence(), false));
    }
    controller->setProgressRange(0, int(surfaces.size()) + 1);
    controller->setProgressValue(1);
    const QFuture<void> download = Tev::RenderableBase::SurfaceFactory::downloadSurfacesToCPU(surfaces);
    return Tev::Async::Private::chainInThreadPool<ChannelSurfaces>(download, [rendered, surfaces] {
        (void)rendered;
        return surfaces;
    });
}

namespace {

bool isUniform(const Tev::Surfaces::Surface& surface)
{
    const size_t pixel = Tev::Surfaces::bytesPerPixel(surface.pixelFormat());
    const uint8_t* first = surface.row(0);
    for (uint32_t y = 0; y < surface.height(); ++y) {
        const uint8_t* row = surface.row(y);
        for (uint32_t x = 0; x < surface.width(); ++x) {
            if (std::memcmp(row + x * pixel, first, pixel) != 0)
                return false;
        }
    }
    return true;
}

// Each target pixel takes the source pixel it falls in, byte for byte.
void replicatePixels(const Tev::Surfaces::Surface& source, Tev::Surfaces::Surface& target)
{
    const size_t pixel = Tev::Surfaces::bytesPerPixel(source.pixelFormat());
    for (uint32_t y = 0; y < target.height(); ++y) {
        const uint8_t* from = source.row(uint32_t(uint64_t(y) * source.height() / target.height()));
        uint8_t* to = target.row(y);
        for (uint32_t x = 0; x < target.width(); ++x)
            std::memcpy(to + x * pixel, from + uint64_t(x) * source.width() / target.width() * pixel, pixel);
    }
}

CrucSurfaceSPtr scaledUp(const Tev::RenderableBase::CrucSurface& channel, uint32_t width, uint32_t height)
{
    const Tev::Surfaces::Surface& source = channel.getCPUSurface();
    Tev::Surfaces::Surface pixels;
    // A uniform channel keeps its one value exactly; another one is
    // interpolated, or replicated where the format cannot be.
    if (!isUniform(source))
        source.resize(pixels, width, height, Tev::Surfaces::ResizeLinear);
    if (!pixels.hasPixels() || pixels.width() != width || pixels.height() != height) {
        pixels = Tev::Surfaces::Surface();
        pixels.allocate(Tev::Surfaces::SurfaceDescription(width, height, source.pixelFormat()));
        replicatePixels(source, pixels);
    }
    return std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(pixels), channel.getUsage(),
                                                              channel.getColorSpace(), channel.isGrayScale());
}

} // namespace

ChannelSurfaces matchExportSize(const ChannelSurfaces& surfaces, uint32_t log2Res)
{
    // The render gives a channel no layer makes at a small fixed size (a
    // default value); the export's files all have the size of its largest
    // channel, and when every channel came out smaller, that size enlarged
    // until its longer side is the asked size: the material keeps its aspect.
    uint32_t width = 0;
    uint32_t height = 0;
    for (const CrucSurfaceSPtr& surface : surfaces) {
        const Tev::Surfaces::Surface& pixels = surface->getCPUSurface();
        width = std::max(width, pixels.width());
        height = std::max(height, pixels.height());
    }
    const uint32_t asked = uint32_t(1) << std::min(log2Res, 30u);
    const uint32_t longer = std::max(width, height);
    if (longer == 0) {
        width = height = asked;
    } else if (longer < asked) {
        width = uint32_t(std::max<uint64_t>(1, uint64_t(width) * asked / longer));
        height = uint32_t(std::max<uint64_t>(1, uint64_t(height) * asked / longer));
    }
    ChannelSurfaces matched;
    matched.reserve(surfaces.size());
    for (const CrucSurfaceSPtr& surface : surfaces) {
        const Tev::Surfaces::Surface& pixels = surface->getCPUSurface();
        const bool smaller = pixels.hasPixels() && (pixels.width() != width || pixels.height() != height);
        matched.push_back(smaller ? scaledUp(*surface, width, height) : surface);
    }
    return matched;
}

namespace {

// The writers of the channel images, shared by every export.
QThreadPool& imageWriters()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return true;
    }();
    (void)configured;
    return pool;
}

// PNG files are deflated for speed: a 16-bit channel of 4096 x 4096 takes
// seconds at the default level, and the file stays lossless.
const Tev::Image::Codec::SurfaceCodecOptions::Values& exportCodecOptions()
{
    static const Tev::Image::Codec::SurfaceCodecOptions::Values values = {
        {QStringLiteral("png_compression"), QStringLiteral("best_speed")}};
    return values;
}

struct ChannelWrite {
    ExportedBitmap bitmap;
    bool written = false;
};

} // namespace

void writeChannelImages(const ChannelSurfaces& surfaces, const QString& folder, const QString& name,
                        const QString& extension, BitmapExportResults& results,
                        const Tev::Async::FutureControllerSPtr<BitmapExportResults>& controller,
                        Tev::Async::AsyncController& state, WrittenFiles* written)
{
    // The channels are encoded side by side, each to a hidden file of its own
    // that is renamed into place once complete. A channel checks the cancel
    // state before it starts, and its rename never overlaps a cancel: a
    // cancel keeps every file in place by then and lets no other one appear.
    std::vector<ChannelWrite> writes(surfaces.size());
    std::mutex mutex; // guards `results` and the progress step
    std::vector<QFuture<void>> running;
    running.reserve(surfaces.size());
    for (std::size_t index = 0; index < surfaces.size(); ++index) {
        running.push_back(QtConcurrent::run(&imageWriters(), [&, index] {
            try {
                Tev::Async::waitForResult(state);
            } catch (const Tev::Async::AsyncOperationCanceledException&) {
                return;
            }
            const CrucSurfaceSPtr& surface = surfaces[index];
            const Tev::RenderableBase::Usage& usage = surface->getUsage();
            ExportedBitmap& bitmap = writes[index].bitmap;
            bitmap.filePath = exportedFilePath(usage, folder, name, extension);
            // Custom and unset usages have no kind name of their own: their
            // resolved name keeps two such channels apart.
            bitmap.channel = usage.baseUsage() < Tev::RenderableBase::Usage::Custom
                                 ? Tev::RenderableBase::Usage::baseUsageName(usage.baseUsage())
                                 : usage.resolvedName();
            bitmap.usageName = usage.resolvedName();
            bitmap.isGrayscale = surface->isGrayScale() ? 1 : 0;
            bitmap.log2Size = QSize(log2Ceil(surface->getWidth()), log2Ceil(surface->getHeight()));
            // Staged in a file of this export's own (made exclusively under an
            // unguessable name, never through a link or a FIFO another user
            // planted), and refused in a folder another user can change;
            // readable, so that a codec mends its file in place.
            const QFileInfo target(bitmap.filePath);
            QDir().mkpath(target.absolutePath());
            QString reason;
            bool saved = false;
            Tev::CrucBase::SafeSaveFile staged(bitmap.filePath);
            if (!staged.open(QIODevice::ReadWrite)) {
                reason = staged.errorString();
            } else if (Tev::Image::Codec::SurfaceCodecManager::instance().write(
                           Tev::Surfaces::SurfaceSPtr::create(surface->getCPUSurface().view()), &staged,
                           target.suffix(), &exportCodecOptions(), &reason)) {
                if (target.exists() && !target.isWritable()) {
                    reason = QStringLiteral("the file may not be replaced");
                } else if (!state.runUnlessCanceled([&] {
                               saved = staged.commit();
                               if (!saved)
                                   reason = staged.errorString();
                               else if (written)
                                   written->add(bitmap.filePath);
                           })) {
                    return; // the staged file goes with `staged`
                }
            }
            const std::lock_guard<std::mutex> lock(mutex);
            // A file that could not be written is neither listed nor counted,
            // and the export does not report success.
            if (!saved) {
                materialUtilsLogger().error("BitmapExport") << "Tev::MaterialUtils::writeChannelImages(): failed to write "
                                                            << bitmap.filePath << ": " << reason;
                ++results.failedFiles;
                results.failures.push_back({bitmap.filePath, reason});
                return;
            }
            writes[index].written = true;
            controller->setProgressValue(controller->progressValue() + 1);
        }));
    }
    for (QFuture<void>& write : running)
        write.waitForFinished();
    // The codecs keep the last large conversion block for the next image of
    // its size; an export's blocks are of its size, which the program may
    // never write or read again (256 MB for a channel of floats at 4096), and
    // go with its files.
    Tev::Image::Plugins::PixelBlockCache::clear();
    for (const ChannelWrite& write : writes) {
        if (write.written)
            results.bitmaps.push_back(write.bitmap);
    }
    Tev::Async::waitForResult(state);
}

Tev::Async::AsyncOperation<BitmapExportResults> exportBitmaps(const Tev::Assets::AssetReference* material,
                                                              const ExportParameters& options,
                                                              const QString& folder, const QString& name)
{
    using namespace Tev::Async;
    FutureControllerSPtr<BitmapExportResults> controller =
        createFutureController<BitmapExportResults>(QStringLiteral("Tev::MaterialUtils::exportBitmaps"));
    const QFuture<BitmapExportResults> future = controller->future();
    auto results = std::make_shared<BitmapExportResults>();

    // The export's render is not the view's: it leaves what the stack keeps
    // for the view alone, and what it rendered goes once its files are written.
    Tev::RenderableBase::RenderParameters parameters = options.evaluationParams;
    parameters.oneOff = true;
    const Task<Results> render = Tev::RenderableBase::BatchRenderer::instance().requestRenderForMaterial(
        material ? material->id() : QByteArray(), parameters);
    const std::shared_ptr<AsyncController> state = render.controller();
    const Tev::RenderableBase::Usages channels = options.channels;

    Private::watchFuture<Results>(render.future(), {}, [state] {
        if (!isCanceled(*state)) {
            materialUtilsLogger().error("BitmapExport")
                << "Tev::MaterialUtils::exportBitmaps(): the render failed; nothing was written.";
        }
    });
    const QFuture<ChannelSurfaces> downloaded = Private::chainInThreadPool<ChannelSurfaces>(
        render.future(), [controller, channels, state, results,
                          log2Res = options.evaluationParams.log2Res](const Results& rendered) {
            waitForResult(*state);
            if (rendered.empty()) {
                // A render that gives nothing failed: the export ends at once without success.
                materialUtilsLogger().error("BitmapExport") << "Tev::MaterialUtils::exportBitmaps(): the render "
                                                            << "gave no channel; nothing was written.";
                ++results->failedFiles;
                controller->setProgressRange(0, 1);
                return ChannelSurfaces();
            }
            QFuture<ChannelSurfaces> download =
                downloadChannelSurfaces(selectChannelResults(rendered, channels), controller);
            download.waitForFinished();
            if (download.isCanceled() || download.resultCount() == 0)
                throw AsyncOperationCanceledException();
            return matchExportSize(download.result(), log2Res);
        });
    const QFuture<void> written = Private::chainInThreadPool<void>(
        downloaded, [controller, results, state, folder, name, extension = options.fileExtension,
                     record = options.written](const ChannelSurfaces& surfaces) {
            writeChannelImages(surfaces, folder, name, extension, *results, controller, *state, record.get());
        });
    Private::chainInThreadPool<void>(written, [controller, results, state] {
        results->success = !isCanceled(*state) && results->failedFiles == 0;
        if (!controller->isFinished()) {
            controller->reportResult(*results);
            controller->reportFinished();
        }
    });
    return AsyncOperation<BitmapExportResults>(state, future);
}

} // namespace Tev::MaterialUtils
