/*
 * Forwards loading, saving and format questions to the one SurfaceCodecManager, and bridges
 * surfaces to OpenCV matrices. The list and filter methods work in two steps: selectedEntries
 * picks the extension and label pairs for reading or writing, then a formatter turns them into
 * extensions or dialog strings. Nothing is cached here, so an answer reflects the manager's lists
 * at the time of the call.
 */
#include "image/codecs/SurfacesIOService.h"

#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include <opencv2/core.hpp>

#include <QMap>

namespace Tev::SurfacesUtils {

using namespace Tev::Image::Codec;
using Tev::Surfaces::Surface;
using Tev::Surfaces::SurfaceSPtr;

namespace {

// Keeps the manager's order. With null labels every entry passes and keepMatching is ignored. An
// empty label list is different: it selects nothing when keepMatching is true and everything when
// it is false. An rwType that is neither Readable nor Writable gives an empty list.
FormatEntryList selectedEntries(int rwType, const QStringList* labels, bool keepMatching)
{
    FormatEntryList entries;
    if (rwType == SurfacesIOService::Readable)
        entries = SurfaceCodecManager::instance().readableFormats();
    else if (rwType == SurfacesIOService::Writable)
        entries = SurfaceCodecManager::instance().writableFormats();
    if (!labels)
        return entries;
    FormatEntryList selected;
    for (const FormatEntry& entry : entries) {
        // One comparison serves both modes. For entries labelled A and B and the list {A}, true
        // keeps A and false keeps B. Labels must match exactly, including case.
        if (labels->contains(entry.second) == keepMatching)
            selected.append(entry);
    }
    return selected;
}

QStringList extensionsOf(const FormatEntryList& entries)
{
    QStringList extensions;
    for (const FormatEntry& entry : entries)
        extensions.append(entry.first);
    return extensions;
}

// Entries png and jpg give "Image ( *.png *.jpg )"; no entries give "Image ( )".
QString comprehensiveFilter(const FormatEntryList& entries)
{
    QString filter = QStringLiteral("Image (");
    for (const FormatEntry& entry : entries)
        filter += QStringLiteral(" *.") + entry.first;
    return filter + QStringLiteral(" )");
}

QStringList specificFilters(const FormatEntryList& entries)
{
    // QMap orders labels by UTF-16 code units, as the filters must be.
    QMap<QString, QStringList> byLabel;
    // Extensions that share a label gather under it in list order, so jpg and jpeg, both labelled
    // JPEG, become the single filter "JPEG (*.jpg *.jpeg)".
    for (const FormatEntry& entry : entries)
        byLabel[entry.second].append(QStringLiteral("*.") + entry.first);
    QStringList filters;
    for (auto it = byLabel.cbegin(); it != byLabel.cend(); ++it)
        filters.append(it.key() + QStringLiteral(" (") + it.value().join(QLatin1Char(' ')) + QStringLiteral(")"));
    return filters;
}

// The combined filter comes first, so the result holds at least one item even when no entry was
// selected.
QStringList bothFilters(const FormatEntryList& entries)
{
    return QStringList{comprehensiveFilter(entries)} + specificFilters(entries);
}

} // namespace

SurfacesIOService::SurfacesIOService(QObject* parent)
    : QObject(parent)
{
}

SurfaceSPtr SurfacesIOService::loadSurface(const QString& filePath) const
{
    return SurfaceCodecManager::instance().load(filePath);
}

bool SurfacesIOService::saveSurface(const SurfaceSPtr& surface, const QString& fileAbsPath) const
{
    return SurfaceCodecManager::instance().save(surface, fileAbsPath, nullptr);
}

bool SurfacesIOService::saveSurface(const Surface& surface, const QString& fileAbsPath) const
{
    // Wraps a view to reach the shared-pointer overload; the caller's pixels must stay valid until
    // the call returns.
    return saveSurface(SurfaceSPtr::create(surface.view()), fileAbsPath);
}

QStringList SurfacesIOService::extensions_for_allFormats(FileFormatRWType rwType) const
{
    return extensionsOf(selectedEntries(rwType, nullptr, true));
}

QStringList SurfacesIOService::extensions_for_givenFormats(FileFormatRWType rwType,
                                                           const QStringList& givenFormatLabels) const
{
    return extensionsOf(selectedEntries(rwType, &givenFormatLabels, true));
}

QStringList SurfacesIOService::extensions_for_formatsOmitting(FileFormatRWType rwType,
                                                              const QStringList& omittedFormatLabels) const
{
    return extensionsOf(selectedEntries(rwType, &omittedFormatLabels, false));
}

QString SurfacesIOService::comprehensiveFileDialogFilter_for_allFormats(FileFormatRWType rwType) const
{
    return comprehensiveFilter(selectedEntries(rwType, nullptr, true));
}

QStringList SurfacesIOService::specificFileDialogFilters_for_allFormats(FileFormatRWType rwType) const
{
    return specificFilters(selectedEntries(rwType, nullptr, true));
}

QStringList SurfacesIOService::comprehensiveAndSpecificFileDialogFilters_for_allFormats(FileFormatRWType rwType) const
{
    return bothFilters(selectedEntries(rwType, nullptr, true));
}

QString SurfacesIOService::comprehensiveFileDialogFilter_for_givenFormats(FileFormatRWType rwType,
                                                                          const QStringList& givenFormatLabels) const
{
    return comprehensiveFilter(selectedEntries(rwType, &givenFormatLabels, true));
}

QStringList SurfacesIOService::specificFileDialogFilters_for_givenFormats(FileFormatRWType rwType,
                                                                          const QStringList& givenFormatLabels) const
{
    return specificFilters(selectedEntries(rwType, &givenFormatLabels, true));
}

QStringList
SurfacesIOService::comprehensiveAndSpecificFileDialogFilters_for_givenFormats(FileFormatRWType rwType,
                                                                              const QStringList& givenFormatLabels) const
{
    return bothFilters(selectedEntries(rwType, &givenFormatLabels, true));
}

QString
SurfacesIOService::comprehensiveFileDialogFilter_for_formatsOmitting(FileFormatRWType rwType,
                                                                     const QStringList& omittedFormatLabels) const
{
    return comprehensiveFilter(selectedEntries(rwType, &omittedFormatLabels, false));
}

QStringList SurfacesIOService::specificFileDialogFilters_for_formatOmitting(FileFormatRWType rwType,
                                                                            const QStringList& omittedFormatLabels) const
{
    return specificFilters(selectedEntries(rwType, &omittedFormatLabels, false));
}

QStringList SurfacesIOService::comprehensiveAndSpecificFileDialogFilters_for_formatsOmitting(
    FileFormatRWType rwType, const QStringList& omittedFormatLabels) const
{
    return bothFilters(selectedEntries(rwType, &omittedFormatLabels, false));
}

// Extensions are given bare, without star or dot, since both are added here; the label is used as
// it stands.
QString SurfacesIOService::makeFileDialogFilter(const QString& label, const QStringList& extensions) const
{
    QString filter = label + QStringLiteral(" (");
    for (const QString& extension : extensions)
        filter += QStringLiteral(" *.") + extension;
    return filter + QStringLiteral(" )");
}

SurfaceSPtr SurfacesIOService::makeSurfaceSPtr(Surface& surface) const
{
    return Tev::Surfaces::makeSurfaceSPtr(surface);
}

// Each call creates another factory, and the manager does not look for duplicates, so a second
// call would have it asked twice.
void registerImageCodecs()
{
    SurfaceCodecManager::instance().registerFactory(
        SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory(QMap<QString, QString>())));
}

// The type carries only depth and channel count. RGB8 and BGR8 both map to CV_8UC3, so whoever
// uses the matrix must take the channel order from the surface's pixel format.
int cvTypeForPixelFormat(uint32_t pixelFormat)
{
    using namespace Tev::Surfaces;
    switch (pixelFormat) {
    case PF_LUM8:
        return CV_8UC1;
    case PF_RGB8:
    case PF_BGR8:
        return CV_8UC3;
    case PF_RGBA8:
    case PF_BGRA8:
        return CV_8UC4;
    case PF_LUM16:
        return CV_16UC1;
    case PF_RGB16:
        return CV_16UC3;
    case PF_RGBA16:
        return CV_16UC4;
    case PF_LUM32F:
        return CV_32FC1;
    case PF_RGB32F:
        return CV_32FC3;
    case PF_RGBA32F:
        return CV_32FC4;
    default:
        return -1;
    }
}

// The matrix borrows the pixels without owning them: the surface's memory must outlive it, and
// writing through the matrix changes the surface.
void surfaceToMat(cv::Mat& matrix, const Surface& surface)
{
    const int type = cvTypeForPixelFormat(surface.pixelFormat());
    // A matrix cannot step backwards: bottom-up views get no matrix rather than a wrong one.
    if (type < 0 || !surface.hasPixels() || surface.pitch() < 0) {
        // Also drops whatever the caller's matrix held before, so old content cannot pass for this
        // surface.
        matrix.release();
        return;
    }
    // A pitch of 0 means tightly packed rows, and AUTO_STEP lets OpenCV work out the step: 5 RGB8
    // pixels make 15 bytes. A positive pitch, say 16 for that row, is passed on so that the
    // padding is skipped.
    const size_t step = surface.pitch() == 0 ? static_cast<size_t>(cv::Mat::AUTO_STEP) : static_cast<size_t>(surface.pitch());
    // OpenCV takes rows before columns, hence height before width.
    matrix = cv::Mat(static_cast<int>(surface.height()), static_cast<int>(surface.width()), type, surface.data(), step);
}

} // namespace Tev::SurfacesUtils
