// Export of one material as an editable graph project: its channel images as
// PNG files in "<folder>/dependencies" and a package "<folder>/<name>.vgr"
// whose graph holds, per channel, a bitmap resource, a bitmap node, a
// transformation node and a graph output, one channel per row. The package is
// built and saved on the main thread through the graph-file service.
#pragma once

#include "assets/materialutils/export/BitmapExport.h"
#include "assets/materialutils/export/ExportParameters.h"

#include "core/async/AsyncOperation.h"

#include <QString>
#include <QVector>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::Vgr::PackageHandle {
class Package;
}

namespace Tev::Vgr::GraphHandle {
class Graph;
}

namespace Tev::MaterialUtils {

// "baseColor" gives "Base Color", "scattering0" gives "Scattering 0".
QString channelLabel(const QString& channel);

void addChannelToGraph(Tev::Vgr::PackageHandle::Package& package, Tev::Vgr::GraphHandle::Graph& graph,
                       const ExportedBitmap& bitmap);

// Builds the package of the images (the first image of a channel wins) and
// saves it as "<folder>/<name>.vgr". False, with an error naming the file,
// when an image is missing on disk (nothing is saved then) or the package
// cannot be saved. Throws AsyncOperationCanceledException at a checkpoint
// found cancelled.
bool buildGraphPackage(const QVector<ExportedBitmap>& bitmaps, const QString& folder, const QString& name,
                       Tev::Async::AsyncController& state);

// Called on a thread with an event loop; returns at once. The future finishes
// once the package is saved, or ends cancelled.
Tev::Async::AsyncOperation<void> exportVGR(const Tev::Assets::AssetReference* material, const ExportParameters& options,
                                           const QString& folder, const QString& name);

} // namespace Tev::MaterialUtils
