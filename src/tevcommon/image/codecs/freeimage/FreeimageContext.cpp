/*
 * Chooses how a surface is stored through FreeImage and ties the library's lifetime to one object.
 * The constructor fills a table of fallback pixel formats, best first, which nothing here changes
 * afterwards, so `findExportFormat` reads it without the mutex. That method walks the surface's
 * own format and then its fallbacks, turns each into FreeImage image types through
 * `freeImageTypesOf`, and stops at the first type the file format can export. The mutex serves
 * `lockForLoading` alone.
 */
#include "image/codecs/freeimage/FreeimageContext.h"

#include "image/core/SurfaceDescription.h"

#include <FreeImage.h>

#include <QDebug>

#include <algorithm>

namespace Tev::Image::Plugins {

using namespace Tev::Surfaces;

FreeimageContext::FreeimageContext()
{
    FreeImage_Initialise(FALSE);
    m_priorityMap[PF_LUM8] = {PF_LUM16, PF_LUM32F, PF_BGRA8, PF_RGBA16, PF_RGBA32F};
    // No file format takes grey with alpha as it is: the alpha keeps its
    // place in a colour layout where the format has one, else grey alone.
    m_priorityMap[PF_LUMALPHA8] = {PF_BGRA8, PF_RGBA16, PF_RGBA32F, PF_LUM8, PF_LUM16, PF_LUM32F};
    m_priorityMap[PF_LUMALPHA16] = {PF_RGBA16, PF_RGBA32F, PF_BGRA8, PF_LUM16, PF_LUM32F, PF_LUM8};
    // Half floats have no FreeImage type, so these rows lead with the 32-bit float layout that
    // holds their values exactly.
    m_priorityMap[PF_LUMALPHA16F] = {PF_RGBA32F, PF_RGBA16, PF_BGRA8, PF_LUM32F, PF_LUM16, PF_LUM8};
    m_priorityMap[PF_LUMALPHA32F] = {PF_RGBA32F, PF_RGBA16, PF_BGRA8, PF_LUM32F, PF_LUM16, PF_LUM8};
    m_priorityMap[PF_RGB8] = {PF_BGR8, PF_RGB16, PF_RGB32F, PF_LUM8, PF_LUM16, PF_LUM32F};
    m_priorityMap[PF_BGR8] = {PF_RGB8, PF_RGB16, PF_RGB32F, PF_LUM8, PF_LUM16, PF_LUM32F};
    m_priorityMap[PF_RGBA8] = {PF_BGRA8, PF_RGBA16, PF_RGBA32F, PF_LUM8, PF_LUM16, PF_LUM32F};
    m_priorityMap[PF_BGRA8] = {PF_RGBA8, PF_RGBA16, PF_RGBA32F, PF_LUM8, PF_LUM16, PF_LUM32F};
    m_priorityMap[PF_LUM16] = {PF_LUM32F, PF_LUM8, PF_RGBA16, PF_RGBA32F, PF_BGRA8};
    m_priorityMap[PF_RGB16] = {PF_RGB32F, PF_BGR8, PF_LUM16, PF_LUM32F, PF_LUM8};
    m_priorityMap[PF_RGBA16] = {PF_RGBA32F, PF_BGRA8, PF_LUM16, PF_LUM32F, PF_LUM8};
    m_priorityMap[PF_LUM16F] = {PF_LUM32F, PF_LUM16, PF_LUM8, PF_RGBA32F, PF_RGBA16, PF_BGRA8};
    m_priorityMap[PF_RGB16F] = {PF_RGB32F, PF_RGB16, PF_BGRA8, PF_LUM32F, PF_LUM16, PF_LUM8};
    m_priorityMap[PF_RGBA16F] = {PF_RGBA32F, PF_RGBA16, PF_BGRA8, PF_LUM32F, PF_LUM16, PF_LUM8};
    m_priorityMap[PF_LUM32F] = {PF_LUM16, PF_LUM8, PF_RGBA32F, PF_RGBA16, PF_BGRA8};
    m_priorityMap[PF_RGB32F] = {PF_RGB16F, PF_RGB16, PF_RGB8, PF_BGR8, PF_LUM32F, PF_LUM16F, PF_LUM16, PF_LUM8};
    m_priorityMap[PF_RGBA32F] = {PF_RGBA16F, PF_RGBA16, PF_BGRA8, PF_LUM32F, PF_LUM16, PF_LUM8};
}

FreeimageContext::~FreeimageContext()
{
    FreeImage_DeInitialise();
}

// An empty result makes the search pass over a format: PF_RGB8 yields nothing here, so an RGB8
// surface is written as PF_BGR8, its first fallback.
std::vector<int32_t> FreeimageContext::freeImageTypesOf(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case PF_LUM8:
    case PF_BGR8:
    case PF_BGRA8:
        return {FIT_BITMAP};
    case PF_LUM16:
        return {FIT_UINT16};
    case PF_RGB16:
        return {FIT_RGB16};
    case PF_RGBA16:
        // The second type is for files that take three channels only: the pixel format stays
        // PF_RGBA16 while the image type becomes FIT_RGB16, and `encode` sees the mismatch and
        // drops the fourth channel.
        return {FIT_RGBA16, FIT_RGB16};
    case PF_LUM32F:
        return {FIT_FLOAT};
    case PF_RGB32F:
        return {FIT_RGBF};
    case PF_RGBA32F:
        return {FIT_RGBAF, FIT_RGBF};
    default:
        return {};
    }
}

// Both outputs are written only on success.
bool FreeimageContext::findExportFormat(int32_t formatId, uint32_t pixelFormat, int32_t& imageType,
                                        uint32_t& exportPixelFormat) const
{
    static const int32_t surfaceTypes[] = {FIT_BITMAP, FIT_UINT16, FIT_FLOAT, FIT_RGB16, FIT_RGBA16, FIT_RGBF, FIT_RGBAF};
    std::vector<int32_t> exportable;
    for (int32_t type = 0; type <= 12; ++type) {
        if (FreeImage_FIFSupportsExportType(static_cast<FREE_IMAGE_FORMAT>(formatId), static_cast<FREE_IMAGE_TYPE>(type))
            && std::find(std::begin(surfaceTypes), std::end(surfaceTypes), type) != std::end(surfaceTypes))
            exportable.push_back(type);
    }
    if (exportable.empty())
        return false;
    const auto row = m_priorityMap.find(pixelFormat);
    if (row == m_priorityMap.end()) {
        qDebug().noquote() << QStringLiteral("No priority map defined for format '%1'").arg(pixelFormat);
        return false;
    }
    std::vector<uint32_t> candidates{pixelFormat};
    candidates.insert(candidates.end(), row->second.begin(), row->second.end());
    // Order in the row outranks everything else. For PF_RGBA32F and a file format exporting only
    // FIT_BITMAP, the float and 16-bit candidates fail and PF_BGRA8 is chosen.
    for (uint32_t candidate : candidates) {
        for (int32_t type : freeImageTypesOf(candidate)) {
            if (std::find(exportable.begin(), exportable.end(), type) != exportable.end()) {
                imageType = type;
                exportPixelFormat = candidate;
                return true;
            }
        }
    }
    return false;
}

std::shared_ptr<void> FreeimageContext::lockForLoading(int32_t formatId)
{
    if (formatId != FIF_EXR)
        return {};
    m_mutex.lock();
    // The pointer owns the lock, not the mutex: the last copy must go on the thread that locked,
    // and before this context is destroyed. Asking again on that thread while holding it would
    // deadlock.
    return std::shared_ptr<void>(&m_mutex, [](void* mutex) { static_cast<std::mutex*>(mutex)->unlock(); });
}

} // namespace Tev::Image::Plugins
