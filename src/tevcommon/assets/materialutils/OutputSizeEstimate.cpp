/*
 * Adds up output sizes by walking from one asset down through nested collections.
 * estimateOutputSize packs its arguments into one Walk, and estimate passes that same Walk to
 * itself for every member, so the visited set and the stop check span the whole tree. A renderable
 * adds the bytes per pixel of its wanted outputs times the pixels of a square image. An asset that
 * cannot be found, is of another kind or has no description adds 0 and does not end the walk.
 */
#include "assets/materialutils/OutputSizeEstimate.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"

#include "image/core/SurfaceDescription.h"

#include <QSet>
#include <QThread>

namespace Tev::MaterialUtils {

namespace {

// Holds the usages and the stop check by reference, so a Walk must not outlive the call that made
// it.
struct Walk {
    const Tev::Assets::AssetReference* descriptionRef;
    std::uint32_t log2Res;
    const Tev::RenderableBase::Usages& usages;
    const std::function<bool()>& stopCheck;
    QSet<QByteArray> visited;

    bool stopRequested() const
    {
        // An unset stop check is skipped, because calling an empty std::function throws.
        return QThread::currentThread()->isInterruptionRequested() || (stopCheck && stopCheck());
    }
};

std::uint64_t estimate(const Tev::Assets::AssetReference* assetRef, Walk& walk)
{
    const Tev::Assets::AssetReference* descriptionRef = walk.descriptionRef;
    const std::uint32_t log2Res = walk.log2Res;
    const Tev::RenderableBase::Usages& usages = walk.usages;
    QSet<QByteArray>& visited = walk.visited;
    if (walk.stopRequested() || !assetRef)
        return 0;
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    Tev::Assets::Asset* asset = service ? service->getAsset(assetRef) : nullptr;
    if (!asset)
        return 0;
    if (auto* collection = qobject_cast<Tev::Assets::CollectionAsset*>(asset)) {
        // A collection that holds itself, however deep, is counted once.
        if (visited.contains(assetRef->id()))
            return 0;
        // Only collections are recorded, so a renderable listed twice is counted twice.
        visited.insert(assetRef->id());
        std::uint64_t sum = 0;
        for (const Tev::Assets::AssetReference* member : collection->collectionAssetAssets)
            sum += estimate(member, walk);
        return sum;
    }
    auto* renderable = qobject_cast<Tev::RenderableBase::RenderableAsset*>(asset);
    if (!renderable)
        return 0;
    // The replacement applies to every renderable reached, but only after the asset itself has
    // proved renderable.
    if (descriptionRef) {
        renderable = qobject_cast<Tev::RenderableBase::RenderableAsset*>(service->getAsset(descriptionRef));
        if (!renderable)
            return 0;
    }
    const Tev::RenderableBase::RenderableIODesc* description = renderable->getIODesc();
    if (!description)
        return 0;
    std::uint64_t bytesPerPixel = 0;
    for (const Tev::RenderableBase::OutputDesc* output : description->outputs) {
        if (!output)
            continue;
        // Names are compared without regard to case. An output with several matching usages still
        // counts once, and an empty set of usages matches nothing.
        const bool wanted = std::any_of(output->usages.begin(), output->usages.end(), [&usages](const auto& usage) {
            return std::any_of(usages.begin(), usages.end(), [&usage](const Tev::RenderableBase::Usage& asked) {
                return asked.resolvedName().compare(usage.resolvedName(), Qt::CaseInsensitive) == 0;
            });
        });
        if (wanted)
            bytesPerPixel += outputBytesPerPixel(output->pixelFormat.value());
    }
    // The modulo keeps the shift below the 64-bit width; the square fits in 64 bits up to a
    // log2Res of 31. With log2Res 10 and 4 bytes per pixel the result is 4 * 1024 * 1024 =
    // 4194304.
    const std::uint64_t side = std::uint64_t(1) << (log2Res % 64);
    return bytesPerPixel * side * side;
}

} // namespace

std::uint32_t outputBytesPerPixel(int pixelFormat)
{
    // Ids win over format bits: a value in this range is never read as bits, while 0 and negative
    // values are.
    if (pixelFormat >= 1 && pixelFormat < int(Tev::Surfaces::PixelFormatCount))
        return Tev::Surfaces::bytesPerPixel(std::uint32_t(pixelFormat));
    const std::uint32_t bits = std::uint32_t(pixelFormat);
    std::uint32_t bytes = 1;
    // For example 0x40 gives 4 bytes times 4 channels = 16, and 0x1C gives 2 bytes times 1 channel
    // = 2.
    switch (bits & 0x50u) {
    case 0x10u:
    case 0x50u:
        bytes = 2;
        break;
    case 0x40u:
        bytes = 4;
        break;
    default:
        break;
    }
    std::uint32_t channels = 4;
    switch (bits & 0x0Cu) {
    case 0x4u:
    case 0x8u:
        channels = 3;
        break;
    case 0xCu:
        channels = 1;
        break;
    default:
        break;
    }
    return bytes * channels;
}

std::uint64_t estimateOutputSize(const Tev::Assets::AssetReference* assetRef,
                                 const Tev::Assets::AssetReference* descriptionRef, std::uint32_t log2Res,
                                 const Tev::RenderableBase::Usages& usages, const std::function<bool()>& stopRequested)
{
    Walk walk{descriptionRef, log2Res, usages, stopRequested, {}};
    return estimate(assetRef, walk);
}

} // namespace Tev::MaterialUtils
