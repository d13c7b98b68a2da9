#include "colorvariations/extraction/ColorSet.h"

#include "colorvariations/DevazirLogger.h"

#include "filters/palette/ColorAnalysis.h"
#include "filters/palette/ColorStrategies.h"

#include "image/codecs/SurfacesIOService.h"
#include "image/core/Surface.h"

#include "core/Exception.h"
#include "core/async/AsyncEventDispatcher.h"
#include "core/async/FutureChain.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <exception>
#include <mutex>

namespace Tev::Devazir {

namespace {

const char* const kTag = "ColorSet";

int component(float value)
{
    // Truncation, not rounding: 0.9999 is 254.
    return std::clamp(int(value * 255.0f), 0, 255);
}

// OpenCV builds the tables of its Lab conversions on first use without a
// lock: extractions of several sets at once would build them side by side.
void prepareColorConversions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int depth : {CV_8U, CV_32F}) {
            const cv::Mat pixel(1, 1, CV_MAKETYPE(depth, 3), cv::Scalar::all(0));
            cv::Mat lab;
            cv::Mat back;
            cv::cvtColor(pixel, lab, cv::COLOR_BGR2Lab);
            cv::cvtColor(lab, back, cv::COLOR_Lab2BGR);
        }
    });
}

} // namespace

class ColorSet::Private {
public:
    bool run(Tev::Async::AsyncController& state, const QUrl& url, int count, int strategy, int sortByHue);

    std::vector<QColor> colors;
    std::mutex mutex; // held by an extraction for its whole run; guards colors while it is written
};

ColorSet::ColorSet(QObject* parent)
    : QObject(parent), d(std::make_shared<Private>())
{
}

ColorSet::~ColorSet() = default;

Tev::Async::AsyncOperation<bool> ColorSet::extractAsync(const QUrl& url, int count, int strategy, int sortByHue)
{
    if (url.isEmpty() || count == 0)
        return Tev::Async::AsyncOperation<bool>(std::make_shared<Tev::Async::AsyncController>(),
                                                Tev::Async::completedFuture<bool>(false));
    auto state = std::make_shared<Tev::Async::AsyncController>();
    Tev::CrucBase::AsyncEventDispatcher_& dispatcher = Tev::Async::Private::requireDispatcher();
    // The work holds the colours and the mutex, not the set: the set may go
    // while it runs.
    const QFuture<bool> future =
        QtConcurrent::run(dispatcher.threadPool(), [d = d, state, url, count, strategy, sortByHue] {
            return d->run(*state, url, count, strategy, sortByHue);
        });
    return Tev::Async::AsyncOperation<bool>(state, future);
}

bool ColorSet::extract(const std::shared_ptr<Tev::Async::AsyncController>& state, const QUrl& url, int count,
                       int strategy, int sortByHue)
{
    Tev::Async::AsyncController unused;
    return d->run(state ? *state : unused, url, count, strategy, sortByHue);
}

const std::vector<QColor>& ColorSet::colors() const
{
    return d->colors;
}

QColor ColorSet::colorFromPaletteEntry(float red, float green, float blue)
{
    return QColor(component(red), component(green), component(blue), 255);
}

int ColorSet::paletteStrategy(int strategy)
{
    return strategy >= 1 && strategy <= 7 ? strategy : int(ExtractionStrategy::Representative);
}

bool ColorSet::Private::run(Tev::Async::AsyncController& state, const QUrl& url, int count, int strategy,
                            int sortByHue)
{
    const std::lock_guard<std::mutex> lock(mutex);
    colors.clear();
    const QString path = url.toLocalFile();
    const Tev::SurfacesUtils::SurfacesIOService io; // stateless
    // Only files are handed to the codecs: a missing path is not worth their warnings.
    const Tev::Surfaces::SurfaceSPtr loaded =
        QFileInfo(path).isFile() ? io.loadSurface(path) : Tev::Surfaces::SurfaceSPtr();
    if (!loaded || !loaded->hasPixels()) {
        devazirLogger().error(kTag) << QStringLiteral("Cannot open or read file \"%1\".").arg(path);
        return false;
    }
    Tev::Async::waitForResult(state);
    if (count < 0) {
        devazirLogger().error(kTag)
            << QStringLiteral("Cannot extract %1 colors from \"%2\".").arg(QString::number(count), path);
        return false;
    }
    try {
        prepareColorConversions();
        // The palette analysis reads its images blue first, and gives its
        // colours in the same order.
        Tev::Surfaces::Surface bgr;
        bgr.allocate(Tev::Surfaces::SurfaceDescription(loaded->width(), loaded->height(), Tev::Surfaces::PF_BGR8),
                     Tev::Surfaces::SurfaceAlignment);
        loaded->convertInto(bgr);
        cv::Mat image;
        Tev::SurfacesUtils::surfaceToMat(image, bgr);
        Tev::Async::waitForResult(state);
        cv::Mat palette;
        cv::Mat labels;
        Tev::Filters::ColorAnalysis::extractPalette(palette, image, cv::Mat(), labels, count,
                                                    ColorSet::paletteStrategy(strategy), false, sortByHue == 1,
                                                    false);
        Tev::Async::waitForResult(state);
        if (!palette.empty() && palette.type() == CV_32FC3) {
            colors.reserve(std::size_t(palette.cols));
            for (int i = 0; i < palette.cols; ++i) {
                const cv::Vec3f& entry = palette.at<cv::Vec3f>(0, i);
                colors.push_back(ColorSet::colorFromPaletteEntry(entry[2], entry[1], entry[0]));
            }
        }
    } catch (const Tev::Async::AsyncOperationCanceledException&) {
        throw;
    } catch (const std::exception& e) {
        // Images too large to convert, palettes the analysis cannot make.
        colors.clear();
        devazirLogger().error(kTag) << QStringLiteral("Cannot extract colors from \"%1\": ").arg(path) << e.what();
        return false;
    }
    return true;
}

} // namespace Tev::Devazir
