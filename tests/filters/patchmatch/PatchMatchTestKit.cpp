/*
 * Builds the CPU surfaces that the patch-match tests feed to the filters. The builders fill a
 * local Surface and move it into a shared CrucSurface, so a caller may paint on its result without
 * touching that of another call. The blank mask is the exception: it goes to disk through the
 * codec service, and the caller gets its path.
 */
#include "PatchMatchTestKit.h"

#include "image/codecs/SurfacesIOService.h"
#include "image/core/Surface.h"

#include <QDir>
#include <QImage>

#include <cstring>

namespace PatchMatchTest {

using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;

CrucSurfaceSPtr photo(const char* name, uint32_t width, uint32_t height, const Tev::RenderableBase::Usage& usage)
{
    QImage image(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/") + QString::fromLatin1(name));
    if (image.isNull())
        return nullptr;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(width, height, Tev::Surfaces::PF_RGBA8));
    // The modulo on both axes repeats a picture that is too small: for one 512 pixels wide, column
    // 600 reads source column 88. A larger picture is cropped to its top left corner.
    for (uint32_t y = 0; y < height; ++y) {
        const uchar* source = image.constScanLine(int(y % uint32_t(image.height())));
        uint8_t* row = surface.row(y);
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(row + std::size_t(x) * 4, source + std::size_t(x % uint32_t(image.width())) * 4, 4);
    }
    return std::make_shared<CrucSurface>(std::move(surface), usage, 0, false);
}

// The box is half-open: {100, 100, 140, 140} paints 40 x 40 pixels, and an empty box leaves the
// mask blank.
CrucSurfaceSPtr maskSurface(uint32_t width, uint32_t height, const Velmora::KIR::Rect& box)
{
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(width, height, Tev::Surfaces::PF_LUM8));
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = surface.row(y);
        for (uint32_t x = 0; x < width; ++x)
            row[x] = int32_t(x) >= box.x0 && int32_t(x) < box.x1 && int32_t(y) >= box.y0 && int32_t(y) < box.y1
                         ? 255
                         : 0;
    }
    return std::make_shared<CrucSurface>(std::move(surface), Tev::RenderableBase::Usage(), 0, true);
}

QString saveBlankMask(const QString& folder)
{
    Tev::Surfaces::Surface blank;
    blank.allocate(Tev::Surfaces::SurfaceDescription(1024, 1024, Tev::Surfaces::PF_RGB8));
    for (uint32_t y = 0; y < blank.height(); ++y)
        std::memset(blank.row(y), 0, blank.rowBytes());
    const QString path = QDir(folder).filePath(QStringLiteral("blank mask.tif"));
    return Tev::SurfacesUtils::SurfacesIOService().saveSurface(blank, path) ? path : QString();
}

CrucSurfaceSPtr converted(const CrucSurfaceSPtr& surface, uint32_t format, const Tev::RenderableBase::Usage& usage)
{
    Tev::Surfaces::Surface copy;
    surface->getCPUSurface().convertTo(copy, format, 0);
    return std::make_shared<CrucSurface>(std::move(copy), usage, surface->getColorSpace(), format == 1 || format == 7);
}

} // namespace PatchMatchTest
