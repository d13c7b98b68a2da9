// The image export of one material: render it through the batch renderer,
// keep the channels asked for, bring them to main memory and write one image
// file per channel, reporting progress (0 .. n + 1 for n channels) and the
// list of written files. The steps after the render run one after the other
// on the dispatcher's thread pool; every step checks the shared cancellation
// state before each unit of work.
#pragma once

#include "assets/materialutils/export/ExportParameters.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/Usage.h"

#include "core/async/AsyncOperation.h"
#include "core/async/FutureChain.h"

#include <QFuture>
#include <QSize>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MaterialUtils {

struct ExportedBitmap {
    QString filePath;
    // The usage's base name ("baseColor", "scattering0"), beside its resolved name.
    QString channel;
    QString usageName;
    uint8_t isGrayscale = 0;
    // Width and height as the smallest e with 2^e at least the size.
    QSize log2Size;
};

struct FailedBitmap {
    QString filePath;
    QString reason;
};

// `bitmaps` lists the files written; `failedFiles` counts the channels that
// could not be written (and a render that gave nothing), `failures` says
// which files these were and why, in the order they failed.
struct BitmapExportResults {
    bool success = false;
    QVector<ExportedBitmap> bitmaps;
    int failedFiles = 0;
    QVector<FailedBitmap> failures;
};

// "<failed> of <all> files could not be written: <file name> (<reason>); ..."
QString failureSummary(const BitmapExportResults& results);

using BitmapExportResultsSPtr = std::shared_ptr<BitmapExportResults>;
using ChannelSurfaces = std::vector<Tev::RenderableBase::CrucSurfaceSPtr>;

// The smallest e with 2^e >= size; 0 for sizes up to 1.
int log2Ceil(int size);

// "<name>_<resolved name>.<extension>" in the folder, or "<resolved name>.<extension>"
// for an empty name; the folder text is taken as it is.
QString exportedFilePath(const Tev::RenderableBase::Usage& usage, const QString& folder, const QString& name,
                       const QString& extension);

// The results whose usage's resolved name matches one of the channels,
// ignoring case.
Tev::RenderableBase::Results selectChannelResults(const Tev::RenderableBase::Results& results,
                                                  const Tev::RenderableBase::Usages& channels);

// Lists the selected surfaces in the map's order, sets the progress range to
// (0, n + 1) and its value to 1, then brings the surfaces to main memory; the
// future yields the list once they are. A surface on the GPU alone is read
// into a surface of the export's own, so the rendered one keeps no pixels.
QFuture<ChannelSurfaces> downloadChannelSurfaces(const Tev::RenderableBase::Results& selected,
                                                 const Tev::Async::FutureControllerSPtr<BitmapExportResults>& controller);

// The surfaces with every one smaller than the largest scaled up to that
// size (when all have a longer side under 2^log2Res, to the largest's size
// enlarged to that longer side, its aspect kept), a uniform one staying
// exactly uniform; the others are the same surfaces.
ChannelSurfaces matchExportSize(const ChannelSurfaces& surfaces, uint32_t log2Res);

// Writes one image per surface, the surfaces side by side on the image
// writers' pool, listing the written ones in `results` in the order of the
// surfaces and raising the progress value by one after each; a failed write
// is logged and counted in `failedFiles` only. The codecs keep no block of
// the conversions once the images are written. A surface not yet started when
// the cancel comes is skipped, one written after it is removed again; then
// AsyncOperationCanceledException is thrown. Each file put in place goes into
// `written` (when given) as it is renamed, so that a cancel finds there
// exactly the files the export left.
void writeChannelImages(const ChannelSurfaces& surfaces, const QString& folder, const QString& name,
                        const QString& extension, BitmapExportResults& results,
                        const Tev::Async::FutureControllerSPtr<BitmapExportResults>& controller,
                        Tev::Async::AsyncController& state, WrittenFiles* written = nullptr);

// Called on the main thread; returns at once. The future ends with the
// results (success false when a file could not be written or the render gave
// nothing), or cancelled when the render or a step was cancelled or failed;
// a failed render is logged. The files written go into `options.written`.
Tev::Async::AsyncOperation<BitmapExportResults> exportBitmaps(const Tev::Assets::AssetReference* material,
                                                              const ExportParameters& options,
                                                              const QString& folder, const QString& name);

} // namespace Tev::MaterialUtils
