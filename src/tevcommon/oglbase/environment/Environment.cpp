// oneTBB comes before Qt, whose "emit" keyword would break its headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "oglbase/environment/Environment.h"

#include "oglbase/OGLBaseLogger.h"
#include "oglbase/TextureUtils.h"

#include "core/Exception.h"
#include "core/files/SafeSaveFile.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/SurfaceQImage.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

// The compiled-in panorama lives in this static library: its resources are
// registered explicitly before the first lookup.
static void registerPanoramaResource()
{
    // The static's initialiser runs once per process, so later calls cost only a check.
    // Q_INIT_RESOURCE must not be used inside a namespace, which is why this function stays at
    // global scope.
    static const bool registered = [] {
        Q_INIT_RESOURCE(hdri);
        return true;
    }();
    (void)registered;
}

namespace Tev::OGLBase {

namespace {

const std::string HDRTag = "HDR";
constexpr int WantedShadowRays = 256;

// Callers count on this never returning: loadHDRSurfaceFromPath dereferences the loaded surface
// right after its null check.
[[noreturn]] void throwLoadError(const QString& message)
{
    Tev::Exception::throwParameterException<1>(oglBaseLogger(), HDRTag, message.toStdString());
}

// Keyed by the path text exactly as given, so two spellings of one file make two environments.
std::map<QString, std::shared_ptr<Environment>>& environmentCache()
{
    static std::map<QString, std::shared_ptr<Environment>> cache;
    return cache;
}

std::map<QString, Tev::Surfaces::SurfaceSPtr>& hdrSurfaceStore()
{
    static std::map<QString, Tev::Surfaces::SurfaceSPtr> store;
    return store;
}

// Nearest-pixel reduction to the preview height first, so only the preview's
// pixels are converted to 8 bits.
void savePreviewOf(const Tev::Surfaces::Surface& panorama, const QString& path)
{
    using namespace Tev::Surfaces;
    constexpr uint32_t PreviewHeight = 280;
    // A 4096 x 2048 panorama gives 4096 * 280 / 2048 = 560 columns. The floor of 1 keeps a very
    // narrow image from rounding to no columns. The height must not be 0, which the loader checks
    // before calling.
    const uint32_t width =
        std::max<uint32_t>(1, uint32_t(std::lround(double(panorama.width()) * PreviewHeight / panorama.height())));
    // Pixels are copied as whole blocks of bytes, so the reduction works in the panorama's own
    // format whatever its channel count.
    const uint32_t pixelBytes = bytesPerPixel(panorama.pixelFormat());
    Surface reduced;
    reduced.allocate(SurfaceDescription(width, PreviewHeight, panorama.pixelFormat()), SurfaceAlignment);
    for (uint32_t y = 0; y < PreviewHeight; ++y) {
        // The product is taken in 64 bits so that it cannot overflow. With 2048 rows the last
        // preview row, 279, reads row 2040; the index always stays below the height.
        const uint8_t* source = panorama.row(uint32_t(uint64_t(y) * panorama.height() / PreviewHeight));
        uint8_t* target = reduced.row(y);
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(target + size_t(x) * pixelBytes,
                        source + size_t(uint64_t(x) * panorama.width() / width) * pixelBytes, pixelBytes);
    }
    Surface eightBits;
    reduced.convertToU8(eightBits);
    const QImage image = surfaceToQImage(eightBits);
    if (image.isNull())
        return;
    QDir().mkpath(environmentsCacheFolder());
    // Never written through a link: the cache's folder is in the user's data,
    // where a planted link would have the preview written over any file.
    Tev::CrucBase::SafeSaveFile file(environmentPreviewPath(path));
    file.setReplaceSymbolicLink(true);
    // The chain stops at the first failure, so commit() runs only after a complete PNG was
    // written. A failure here ends as a warning and the panorama still loads.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        oglBaseLogger().warning("Environment")
            << "The preview of " << path << " is not kept: " << file.errorString();
}

// Rows stored bottom-up are put top-down in place: the physical rows are
// swapped end for end, then the pitch turns positive.
void makeTopDown(Tev::Surfaces::Surface& surface)
{
    if (surface.pitch() >= 0)
        return;
    const uint32_t height = surface.height();
    const size_t bytes = surface.rowBytes();
    uint8_t* block = surface.blockStart();
    // The pitch is negative here; its magnitude is the distance between neighbouring rows in
    // memory.
    const size_t stride = size_t(-surface.pitch());
    // Each step swaps its own pair of rows, so the ranges can run in parallel, each with its own
    // spare row. For 5 rows the pairs are 0/4 and 1/3, and the middle row stays in place.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height / 2, 64), [&](const tbb::blocked_range<uint32_t>& rows) {
        std::vector<uint8_t> spare(bytes);
        for (uint32_t y = rows.begin(); y < rows.end(); ++y) {
            uint8_t* upper = block + size_t(y) * stride;
            uint8_t* lower = block + size_t(height - 1 - y) * stride;
            std::memcpy(spare.data(), upper, bytes);
            std::memcpy(upper, lower, bytes);
            std::memcpy(lower, spare.data(), bytes);
        }
    });
    // Must follow the swap: the two reversals cancel out and the picture is unchanged, while
    // either one alone would turn it upside down.
    surface.flipVertical();
}

// Four floats per pixel, rows top-down with a positive pitch: what the
// lighting computations and the texture upload read.
Tev::Surfaces::SurfaceSPtr topDownRGBA(const Tev::Surfaces::SurfaceSPtr& loaded)
{
    using namespace Tev::Surfaces;
    // Works on the loaded surface itself, so a four-channel panorama is returned as the same
    // object without a copy.
    makeTopDown(*loaded);
    if (loaded->pixelFormat() == PF_RGBA32F)
        return loaded;
    // One- and two-channel float panoramas light as grey.
    Surface rgba;
    loaded->toRGBA(rgba);
    return makeSurfaceSPtr(rgba);
}

} // namespace

// Starts with the CPU surface and no texture; upload() trades one for the other. The lighting
// values are filled in by Environment::get and do not change afterwards.
class Environment::Impl_ {
public:
    virtual ~Impl_() = default;

    unsigned textureName = 0;
    bool uploaded = false;
    Tev::Surfaces::SurfaceSPtr surface;
    IrradianceMatrices irradianceMatrices;
    QList<QVector4D> shadowLightRays;
    int32_t maxLod = 0;

    void upload();
};

void Environment::Impl_::upload()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    QOpenGLFunctions_3_3_Core* gl = context ? context->versionFunctions<QOpenGLFunctions_3_3_Core>() : nullptr;
    // Leaves `uploaded` false, so a request made without a usable context yields 0 and the next
    // one tries again.
    if (!gl || !surface)
        return;
    GLUploadFormat upload;
    uploadFormatOf(surface->pixelFormat(), upload);
    gl->glGenTextures(1, &textureName);
    if (textureName != 0) {
        // Pixel-store settings belong to the context, and a row length left behind would skew
        // later uploads by other code.
        GLint previousAlignment = 4;
        GLint previousRowLength = 0;
        gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
        gl->glGetIntegerv(GL_UNPACK_ROW_LENGTH, &previousRowLength);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // GL counts the row length in pixels, not bytes. At 16 bytes per pixel, a pitch of 16384
        // gives 1024, even if the image is only 1022 wide. It must not be negative, hence the
        // top-down surface.
        gl->glPixelStorei(GL_UNPACK_ROW_LENGTH,
                          GLint(surface->pitch() / int64_t(Tev::Surfaces::bytesPerPixel(surface->pixelFormat()))));
        gl->glBindTexture(GL_TEXTURE_2D, textureName);
        // GL converts the floats to a packed 32-bit texel without alpha or sign, a quarter of the
        // size of four floats.
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_R11F_G11F_B10F, GLsizei(surface->width()), GLsizei(surface->height()),
                         0, upload.format, upload.type, surface->data());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // Needs level 0 in place; the mipmap filter set above samples the chain built here.
        gl->glGenerateMipmap(GL_TEXTURE_2D);
        // The active unit's 2D binding ends at 0 and not at its earlier texture, so callers must
        // bind again what they need.
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, previousRowLength);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    }
    uploaded = true;
    // Gives up this object's share only; the HDR store holds its own.
    surface.reset();
}

Environment::Environment(std::unique_ptr<Impl_> impl) : m_impl(std::move(impl)) {}

// Defined here because unique_ptr needs the complete Impl_ to destroy it.
Environment::~Environment() = default;

std::shared_ptr<Environment> Environment::get(const QString& path)
{
    auto& cache = environmentCache();
    const auto found = cache.find(path);
    if (found != cache.end())
        return found->second;

    auto impl = std::make_unique<Impl_>();
    // Qt resource paths such as the built-in panorama's are not native, so they get no preview.
    impl->surface = loadHDRSurfaceFromPath(path, QFileInfo(path).isNativePath());
    impl->irradianceMatrices = computeIrradianceMatrices(*impl->surface);
    impl->shadowLightRays = computeShadowLightRays(*impl->surface, WantedShadowRays);
    impl->maxLod = computeMaxLod(impl->surface->width(), impl->surface->height());

    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<Environment> environment(new Environment(std::move(impl)));
    cache.emplace(path, environment);
    return environment;
}

std::function<unsigned()> Environment::textureProvider()
{
    // The callable holds a plain pointer and does not keep the environment alive; the cache, which
    // never drops an entry, does.
    Impl_* impl = m_impl.get();
    return [impl] {
        if (!impl->uploaded)
            impl->upload();
        return impl->textureName;
    };
}

const IrradianceMatrices& Environment::irradianceMatrices() const
{
    return m_impl->irradianceMatrices;
}

const QList<QVector4D>& Environment::shadowLightRays() const
{
    return m_impl->shadowLightRays;
}

int32_t Environment::maxLod() const
{
    return m_impl->maxLod;
}

Tev::Surfaces::SurfaceSPtr loadHDRSurfaceFromPath(const QString& path, bool savePreview)
{
    // Comes before the existence check, which would not find the built-in panorama otherwise.
    registerPanoramaResource();
    if (!QFileInfo::exists(path))
        throwLoadError(QStringLiteral("loadHDRSurfaceFromPath(): Input image doesn't exists: ") + path + ".");
    const Tev::Surfaces::SurfaceSPtr loaded = Tev::SurfacesUtils::SurfacesIOService().loadSurface(path);
    if (!loaded || loaded->height() == 0 || !loaded->hasPixels())
        throwLoadError(QStringLiteral("loadHDRSurfaceFromPath(): Input image is invalid: ") + path + ".");
    const uint32_t bits = Tev::Surfaces::bitsPerComponent(loaded->pixelFormat());
    if (bits < 32)
        throwLoadError(QStringLiteral("loadHDRSurfaceFromPath(): Input image bit per pixel is invalid. Waiting 32 "
                                      "bits per channel, got ") +
                       QString::number(bits) + ".");
    if (savePreview)
        savePreviewOf(*loaded, path);
    Tev::Surfaces::SurfaceSPtr surface = topDownRGBA(loaded);
    // Replaces the entry only: holders of the earlier surface keep it, and an environment already
    // cached for the path is not rebuilt.
    hdrSurfaceStore()[path] = surface;
    return surface;
}

QString environmentsCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/environmentsCache");
}

QString environmentPreviewPath(const QString& panoramaPath)
{
    // baseName() ends at the first dot and the folder is left out: "/a/sky.2k.hdr" and
    // "/b/sky.hdr" both map to "sky.png".
    return environmentsCacheFolder() + QLatin1Char('/') + QFileInfo(panoramaPath).baseName() + QStringLiteral(".png");
}

} // namespace Tev::OGLBase
