// TBB names a function `emit`: its headers come before Qt defines the keyword.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "graphics/DisplayImage.h"

#include "colormanagement/PixelFormat.h"
#include "image/core/SurfaceQImage.h"

#include <QtConcurrent>

#include <cstring>

namespace Tev::Graphics {

namespace S = Tev::Surfaces;
namespace CM = Tev::ColorManagement;

namespace {

// The output alpha mode of a transform: 1 premultiplies its output.
bool alphaAlreadyMatches(uint32_t tag, int32_t outputMode)
{
    if (tag == S::AF_PREMULT)
        return outputMode == 1;
    if (tag == S::AF_STRAIGHT)
        return outputMode == 0;
    // An opaque source never matches, so even a no-op transform gives a copy, retagged as
    // premultiplied or straight. A tag other than these three counts as matching.
    return tag != S::AF_OPAQUE;
}

} // namespace

S::SurfaceSPtr applyDisplayTransform(const S::SurfaceSPtr& source, const std::shared_ptr<CM::DisplayTransform>& transform)
{
    if (!source)
        return {};
    if (!transform)
        return source;
    const int32_t outputMode = transform->premultiplyOutput();
    if (alphaAlreadyMatches(source->alphaFormat(), outputMode) && transform->isNoOp())
        return source;
    S::SurfaceDescription description = source->description();
    description.alphaFormat = outputMode == 1 ? S::AF_PREMULT : S::AF_STRAIGHT;
    // The source's pitch is not carried over: its rows are read through row(), while the copy's
    // are addressed with the copy's own pitch.
    description.pitch = 0;
    S::Surface result;
    result.allocate(description, S::SurfaceAlignment);
    if (!result.hasPixels())
        return {};
    // Each band of rows is copied and transformed by one task, while its
    // rows are still in the cache.
    const CM::PixelFormat code = CM::pixelFormatFromSurfaceFormat(result.pixelFormat());
    const bool transformRows = !transform->isNoOp();
    const uint32_t width = result.width();
    const int64_t pitch = result.pitch();
    // The same byte count serves for reading the source rows, since the copy keeps the source's
    // description apart from alpha tag and pitch.
    const size_t rowBytes = result.rowBytes();
    uint8_t* first = result.data();
    const CM::DisplayTransform& display = *transform;
    const S::Surface& from = *source;
    if (result.height() != 0) {
        tbb::task_group_context context;
        tbb::parallel_for(
            tbb::blocked_range<uint32_t>(0, result.height(), 1),
            [&](const tbb::blocked_range<uint32_t>& rows) {
                for (uint32_t y = rows.begin(); y < rows.end(); ++y)
                    std::memcpy(first + int64_t(y) * pitch, from.row(y), rowBytes);
                // The transform gets only this task's band: for rows 8 to 11 it is given a height
                // of 4 and a pointer 8 pitches into the copy, so no two tasks write the same row.
                if (transformRows)
                    display.applyToPixels(width, rows.end() - rows.begin(), code, pitch,
                                          first + int64_t(rows.begin()) * pitch);
            },
            tbb::auto_partitioner(), context);
    }
    return S::makeSurfaceSPtr(result);
}

QImageGenerator::QImageGenerator(UData data)
    : m_data(std::move(data))
{
}

QImageGenerator::~QImageGenerator()
{
    if (m_watcher) {
        m_watcher->cancel();
        delete m_watcher;
    }
}

void QImageGenerator::start()
{
    m_watcher = new QFutureWatcher<QImage>(this);
    connect(m_watcher, &QFutureWatcher<QImage>::finished, this, &QImageGenerator::onFinished, Qt::QueuedConnection);
    // The future is set after the connection, so that a computation that ends at once is still
    // reported. The worker runs a static function on a copy of the request and never touches this
    // object.
    m_watcher->setFuture(QtConcurrent::run(&QImageGenerator::generate, m_data));
}

void QImageGenerator::onFinished()
{
    auto* watcher = dynamic_cast<QFutureWatcher<QImage>*>(sender());
    if (!watcher)
        return;
    // A cancelled future may hold no result to read, so the image then stays as it was, though the
    // signal below is still emitted.
    if (!watcher->isCanceled())
        m_image = watcher->result();
    // The queued connection brings control here after the watcher has finished emitting, so it can
    // be deleted directly; the null pointer tells the destructor that nothing is left to cancel.
    delete m_watcher;
    m_watcher = nullptr;
    emit qImageGenerated();
}

QImage QImageGenerator::generate(UData data)
{
    S::SurfaceSPtr source = data.surface;
    // A given surface wins; the image is converted only in its absence. With neither, or when the
    // conversion yields no pixels, the result is a null QImage.
    if (!source && !data.image.isNull()) {
        S::Surface converted = S::surfaceFromQImage(data.image);
        if (converted.hasPixels())
            source = S::makeSurfaceSPtr(converted);
    }
    const S::SurfaceSPtr shown = applyDisplayTransform(source, data.displayTransform);
    return shown ? S::surfaceToQImage(*shown) : QImage();
}

} // namespace Tev::Graphics
