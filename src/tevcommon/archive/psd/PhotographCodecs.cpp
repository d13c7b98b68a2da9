#include "psd/PhotographCodecs.h"

#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "psd/DDSSurfaceCodec.h"
#include "psd/PSDSurfaceCodec.h"

#include <mutex>

namespace Tev::Image::Codec {

void registerPhotographCodecs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // FreeImage first: it leaves DDS and PSD files to the two after it.
        Tev::SurfacesUtils::registerImageCodecs();
        SurfaceCodecManager& codecs = SurfaceCodecManager::instance();
        codecs.registerFactory(SurfaceCodecFactorySPtr(new DDSSurfaceCodecFactory));
        codecs.registerFactory(SurfaceCodecFactorySPtr(new PSDSurfaceCodecFactory));
    });
}

} // namespace Tev::Image::Codec
