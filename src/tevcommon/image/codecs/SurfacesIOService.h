// The facade through which the user interface and native code load and save
// surfaces and get extension lists and file-dialog filters of the registered
// codecs. Stateless: any instance behaves the same.
#pragma once

#include "image/core/Surface.h"

#include <QObject>
#include <QStringList>

namespace cv {
class Mat;
}

namespace Tev::SurfacesUtils {

class SurfacesIOService : public QObject {
    Q_OBJECT
public:
    enum FileFormatRWType { Readable = 0, Writable = 1 };
    Q_ENUM(FileFormatRWType)

    explicit SurfacesIOService(QObject* parent = nullptr);

    Q_INVOKABLE Tev::Surfaces::SurfaceSPtr loadSurface(const QString& filePath) const;
    Q_INVOKABLE bool saveSurface(const Tev::Surfaces::SurfaceSPtr& surface, const QString& fileAbsPath) const;
    // Saves a view of the caller's pixels; nothing is copied or released.
    Q_INVOKABLE bool saveSurface(const Tev::Surfaces::Surface& surface, const QString& fileAbsPath) const;

    Q_INVOKABLE QStringList extensions_for_allFormats(FileFormatRWType rwType) const;
    Q_INVOKABLE QStringList extensions_for_givenFormats(FileFormatRWType rwType,
                                                        const QStringList& givenFormatLabels) const;
    Q_INVOKABLE QStringList extensions_for_formatsOmitting(FileFormatRWType rwType,
                                                           const QStringList& omittedFormatLabels) const;
    Q_INVOKABLE QString comprehensiveFileDialogFilter_for_allFormats(FileFormatRWType rwType) const;
    Q_INVOKABLE QStringList specificFileDialogFilters_for_allFormats(FileFormatRWType rwType) const;
    Q_INVOKABLE QStringList comprehensiveAndSpecificFileDialogFilters_for_allFormats(FileFormatRWType rwType) const;
    Q_INVOKABLE QString comprehensiveFileDialogFilter_for_givenFormats(FileFormatRWType rwType,
                                                                       const QStringList& givenFormatLabels) const;
    Q_INVOKABLE QStringList specificFileDialogFilters_for_givenFormats(FileFormatRWType rwType,
                                                                       const QStringList& givenFormatLabels) const;
    Q_INVOKABLE QStringList
    comprehensiveAndSpecificFileDialogFilters_for_givenFormats(FileFormatRWType rwType,
                                                               const QStringList& givenFormatLabels) const;
    Q_INVOKABLE QString comprehensiveFileDialogFilter_for_formatsOmitting(FileFormatRWType rwType,
                                                                          const QStringList& omittedFormatLabels) const;
    Q_INVOKABLE QStringList specificFileDialogFilters_for_formatOmitting(FileFormatRWType rwType,
                                                                         const QStringList& omittedFormatLabels) const;
    Q_INVOKABLE QStringList
    comprehensiveAndSpecificFileDialogFilters_for_formatsOmitting(FileFormatRWType rwType,
                                                                  const QStringList& omittedFormatLabels) const;
    Q_INVOKABLE QString makeFileDialogFilter(const QString& label, const QStringList& extensions) const;

    Tev::Surfaces::SurfaceSPtr makeSurfaceSPtr(Tev::Surfaces::Surface& surface) const;
};

// Registers the built-in FreeImage codec factory; start-up calls it once, first.
void registerImageCodecs();

// OpenCV element type of a pixel format, -1 when there is none.
int cvTypeForPixelFormat(uint32_t pixelFormat);
// A header over the surface's pixels (nothing copied); empty for formats without a
// type and for bottom-up (negative pitch) surfaces.
void surfaceToMat(cv::Mat& matrix, const Tev::Surfaces::Surface& surface);

} // namespace Tev::SurfacesUtils

Q_DECLARE_METATYPE(Tev::Surfaces::SurfaceSPtr)
