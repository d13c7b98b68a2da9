#include "renderablebase/cache/RenderCacheTiff.h"

#include "renderablebase/RenderableBaseLogger.h"

#include "core/files/SafeSaveFile.h"

#include <QByteArray>
#include <QFile>
#include <QUuid>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Tev::RenderableBase {

using namespace Tev::Surfaces;

namespace {

const std::string Tag = "RenderableCacheController";

// The name stored in the file's description, so that the one layout the
// samples cannot tell (blue first) comes back as it went.
const char* const DescriptionPrefix = "pixel format: ";

constexpr uint64_t MaximumPixelBytes = uint64_t(4) << 30;

// libtiff's messages about a damaged file are the caller's to report: the
// read answers nothing and the caller logs the path.
int quietHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// For reading the file at `path`; for writing ("w") a new file made there
// exclusively, never through whatever a link or a FIFO at the name leads to.
TiffPtr openTiff(const QString& path, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return TiffPtr();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &quietHandler, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MaximumPixelBytes));
    const QByteArray name = QFile::encodeName(path);
    TiffPtr tiff;
    if (std::strcmp(mode, "w") == 0) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            tiff.reset(TIFFFdOpenExt(fd, name.constData(), mode, options));
            if (!tiff)
                ::close(fd);
        }
    } else {
        tiff.reset(TIFFOpenExt(name.constData(), mode, options));
    }
    TIFFOpenOptionsFree(options);
    return tiff;
}

uint16_t sampleFormatOf(uint32_t componentType)
{
    return componentType == CT_HALF || componentType == CT_FLOAT ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
}

// One row in the file's sample order (red first) from one row of the surface.
void toFileOrder(const uint8_t* from, uint8_t* to, uint32_t width, uint32_t format)
{
    const size_t bytes = size_t(width) * bytesPerPixel(format);
    std::memcpy(to, from, bytes);
    if (!isBGRFormat(format))
        return;
    const uint32_t step = bytesPerPixel(format);
    for (uint32_t x = 0; x < width; ++x)
        std::swap(to[size_t(x) * step], to[size_t(x) * step + 2]);
}

bool writeSamples(TIFF* tiff, const Surface& surface)
{
    const uint32_t format = surface.pixelFormat();
    const uint32_t channels = channelCount(format);
    const uint32_t width = surface.width();
    const uint32_t height = surface.height();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bitsPerComponent(format)));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, sampleFormatOf(componentType(format)));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (channels == 2 || channels == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    const QByteArray description = QByteArray(DescriptionPrefix) + pixelFormatName(format);
    TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.constData());
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));

    std::vector<uint8_t> row(size_t(width) * bytesPerPixel(format));
    for (uint32_t y = 0; y < height; ++y) {
        toFileOrder(surface.row(y), row.data(), width, format);
        if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tiff) != 0;
}

// The pixel format of the file's samples, PF_UNKNOWN for a layout this
// reader leaves to the image codecs.
uint32_t formatOfFile(TIFF* tiff)
{
    uint16_t channels = 1;
    uint16_t bits = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t photometric = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || TIFFIsTiled(tiff) || planar != PLANARCONFIG_CONTIG)
        return PF_UNKNOWN;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (channels == 1 || channels == 2);
    const bool colour = photometric == PHOTOMETRIC_RGB && (channels == 3 || channels == 4);
    if (!grey && !colour)
        return PF_UNKNOWN;
    uint32_t type = CT_NONE;
    if (sampleFormat == SAMPLEFORMAT_UINT && bits == 8)
        type = CT_U8;
    else if (sampleFormat == SAMPLEFORMAT_UINT && bits == 16)
        type = CT_U16;
    else if (sampleFormat == SAMPLEFORMAT_IEEEFP && bits == 16)
        type = CT_HALF;
    else if (sampleFormat == SAMPLEFORMAT_IEEEFP && bits == 32)
        type = CT_FLOAT;
    if (type == CT_NONE)
        return PF_UNKNOWN;
    const uint32_t format = formatFor(type, channels);
    char* text = nullptr;
    if (type == CT_U8 && colour && TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text) && text) {
        const uint32_t blueFirst = channels == 3 ? PF_BGR8 : PF_BGRA8;
        if (QByteArray(text) == QByteArray(DescriptionPrefix) + pixelFormatName(blueFirst))
            return blueFirst;
    }
    return format;
}

} // namespace

bool writeCacheTiff(const Surface& surface, const QString& path)
{
    const uint32_t format = surface.pixelFormat();
    if (!surface.hasPixels() || format == PF_UNKNOWN || format >= PixelFormatCount || surface.width() == 0 ||
        surface.height() == 0)
        return false;
    // In the user's data: a folder another user can change gets nothing.
    const QString refusal = Tev::CrucBase::unsafeReplacementReason(path);
    if (!refusal.isEmpty()) {
        renderableBaseLogger().warning(Tag) << "Tev::RenderableBase::writeCacheTiff(): " << refusal;
        return false;
    }
    // A name of its own per write: two processes may store the same channel.
    const QString temporary = path + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    bool opened = false;
    bool written = false;
    {
        TiffPtr tiff = openTiff(temporary, "w");
        opened = tiff != nullptr;
        written = opened && writeSamples(tiff.get(), surface);
    }
    // rename(2) replaces the final name in one step.
    if (written && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    // Only a file this write made is removed.
    if (opened)
        QFile::remove(temporary);
    renderableBaseLogger().warning(Tag) << "Tev::RenderableBase::writeCacheTiff(): cannot write " << path;
    return false;
}

std::optional<Surface> readCacheTiff(const QString& path)
{
    TiffPtr tiff = openTiff(path, "r");
    if (!tiff)
        return std::nullopt;
    const uint32_t format = formatOfFile(tiff.get());
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    if (format == PF_UNKNOWN || width == 0 || height == 0 ||
        uint64_t(width) * height * bytesPerPixel(format) > MaximumPixelBytes)
        return std::nullopt;
    const uint64_t rowBytes = uint64_t(width) * bytesPerPixel(format);
    if (uint64_t(TIFFScanlineSize64(tiff.get())) != rowBytes)
        return std::nullopt;

    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    if (orientation != ORIENTATION_TOPLEFT && orientation != ORIENTATION_BOTLEFT)
        return std::nullopt;

    Surface surface;
    surface.allocate(SurfaceDescription(width, height, format));
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff.get(), row.data(), y, 0) < 0)
            return std::nullopt;
        const uint32_t target = orientation == ORIENTATION_BOTLEFT ? height - 1 - y : y;
        // The swap of blue and red is its own inverse.
        toFileOrder(row.data(), surface.row(target), width, format);
    }
    return surface;
}

} // namespace Tev::RenderableBase
