// The lighting of the 3D viewport made from one HDR panorama: a mipmapped
// texture for reflections, irradiance matrices for diffuse light, shadow light
// rays and the highest mip level. Environments are built once per path and kept
// for the life of the process. Everything here runs on the viewport's render
// thread: the caches take no lock.
#pragma once

#include "oglbase/environment/EnvironmentLighting.h"

#include "image/core/Surface.h"

#include <QString>

#include <functional>
#include <memory>

namespace Tev::OGLBase {

// The panorama compiled into the program, used when no path is chosen.
inline constexpr const char* BuiltInPanoramaPath = ":/hdri/panorama.hdr";

class Environment {
public:
    // The environment of `path` (case-sensitive), built on the first request.
    // Throws a ParameterException (tag "HDR") when the file is missing, cannot
    // be decoded or has fewer than 32 bits per component; nothing is cached then.
    static std::shared_ptr<Environment> get(const QString& path);

    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // The first call, with a GL context current, makes the texture and drops
    // the CPU pixels; later calls return the same name.
    std::function<unsigned()> textureProvider();

    const IrradianceMatrices& irradianceMatrices() const;
    const QList<QVector4D>& shadowLightRays() const;
    int32_t maxLod() const;

private:
    class Impl_;
    explicit Environment(std::unique_ptr<Impl_> impl);

    std::unique_ptr<Impl_> m_impl;
};

// Loads a panorama as a top-down 4-channel float surface into the process-wide
// HDR store (replacing an earlier entry of the path). With `savePreview` an
// 8-bit PNG of height 280 is written to "environmentsCache" in the application
// data folder; a failed preview is ignored. Throws like Environment::get.
Tev::Surfaces::SurfaceSPtr loadHDRSurfaceFromPath(const QString& path, bool savePreview);

// The folder of the previews and the preview file of a panorama path.
QString environmentsCacheFolder();
QString environmentPreviewPath(const QString& panoramaPath);

} // namespace Tev::OGLBase
