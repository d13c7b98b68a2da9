// How many bytes the outputs of a renderable asset, or of every renderable
// asset of a collection, take at a resolution for a chosen set of channel
// usages. Runs on a worker of the Qt concurrent pool and stops early, with 0,
// when the worker is asked to stop or the caller's stop check answers true.
#pragma once

#include "renderablebase/Usage.h"

#include <cstdint>
#include <functional>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MaterialUtils {

// Bytes per pixel of an output's "pixelFormat": a pixel-format id of the
// surfaces (1 to 18) or, for any other value, the engine's format bits
// (0x50 component size, 0x0C channel layout).
std::uint32_t outputBytesPerPixel(int pixelFormat);

// `descriptionRef`, when given, names the renderable asset whose description
// is used instead of the asset's own; 0 when it names none. `stopRequested`,
// when set, is asked at every asset visited, as the thread's own flag is.
std::uint64_t estimateOutputSize(const Tev::Assets::AssetReference* assetRef,
                                 const Tev::Assets::AssetReference* descriptionRef, std::uint32_t log2Res,
                                 const Tev::RenderableBase::Usages& usages,
                                 const std::function<bool()>& stopRequested = {});

} // namespace Tev::MaterialUtils
