// Reads each file named on the command line the way the program reads a
// photograph a user imports (the import's look at its content and its check
// before decoding, then the program's codecs, in the program's order, through
// the codec manager's load), and writes what it got for the
// read-check to compare with another decoder: one line of JSON per file on
// standard output, and its pixels as 32-bit floats, channel after channel of
// each pixel in R, G, B, A order, row after row from the top, in
// <output folder>/<index>.f32. At its end it writes its peak resident size
// on standard error.
//
// Usage: readcheck_decode <output folder> <file>...
#include "image/codecs/ImageFileProbe.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/core/Half.h"
#include "image/core/Surface.h"
#include "psd/PhotographCodecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace Tev::Surfaces;

float component(const uint8_t* pixel, uint32_t index, uint32_t format)
{
    const uint32_t bytes = bytesPerComponent(format);
    if (isFloatingPointFormat(format)) {
        if (bytes == 2) {
            TevHalf16 half;
            std::memcpy(&half, pixel + 2 * index, 2);
            return halfToFloat(half);
        }
        float value;
        std::memcpy(&value, pixel + 4 * index, 4);
        return value;
    }
    if (bytes == 2) {
        uint16_t value;
        std::memcpy(&value, pixel + 2 * index, 2);
        return float(value) / 65535.0f;
    }
    return float(pixel[index]) / 255.0f;
}

// Samples in R, G, B, A order whatever the surface's own order.
std::vector<float> samplesOf(const Surface& surface)
{
    const uint32_t format = surface.pixelFormat();
    const uint32_t channels = channelCount(format);
    const uint32_t pixelBytes = bytesPerPixel(format);
    const bool bgr = isBGRFormat(format);
    std::vector<float> samples;
    samples.reserve(size_t(surface.width()) * surface.height() * channels);
    for (uint32_t y = 0; y < surface.height(); ++y) {
        const uint8_t* row = surface.row(y);
        for (uint32_t x = 0; x < surface.width(); ++x) {
            const uint8_t* pixel = row + size_t(x) * pixelBytes;
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t stored = bgr && c < 3 ? 2 - c : c;
                samples.push_back(component(pixel, stored, format));
            }
        }
    }
    return samples;
}

// The kernel's peak resident size of this program's memory since its start,
// in KiB (getrusage's also holds the parent's at the exec: a child of vfork
// starts with its parent's memory); 0 if it cannot be read.
long peakResidentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: readcheck_decode <output folder> <file>...\n");
        return 2;
    }
    const QDir output(arguments[1]);
    Tev::Image::Codec::registerPhotographCodecs();
    for (int i = 2; i < arguments.size(); ++i) {
        QJsonObject record{{QStringLiteral("path"), arguments[i]}};
        QString error;
        SurfaceSPtr surface;
        if (!Tev::Image::Codec::isImageContent(arguments[i])) {
            const QString unread = Tev::Image::Codec::unreadFormatRefusalOf(arguments[i]);
            error = unread.isEmpty() ? QStringLiteral("the import takes it for neither an image nor a material") : unread;
        } else {
            // The import's check before it decodes, then the layer's read.
            const Tev::Image::Codec::SurfaceCodecManager& codecs = Tev::Image::Codec::SurfaceCodecManager::instance();
            error = codecs.readRefusal(arguments[i]);
            if (error.isEmpty())
                surface = codecs.load(arguments[i], &error);
        }
        if (!surface || !surface->hasPixels()) {
            record.insert(QStringLiteral("error"), error.isEmpty() ? QStringLiteral("no pixels") : error);
        } else {
            const std::vector<float> samples = samplesOf(*surface);
            const QString dump = output.filePath(QString::number(i - 2) + QStringLiteral(".f32"));
            QFile file(dump);
            if (!file.open(QIODevice::WriteOnly)
                || file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)))
                       != qint64(samples.size() * sizeof(float))) {
                std::fprintf(stderr, "readcheck_decode: cannot write %s\n", qPrintable(dump));
                return 1;
            }
            record.insert(QStringLiteral("width"), int(surface->width()));
            record.insert(QStringLiteral("height"), int(surface->height()));
            record.insert(QStringLiteral("channels"), int(channelCount(surface->pixelFormat())));
            record.insert(QStringLiteral("format"), QString::fromLatin1(pixelFormatName(surface->pixelFormat())));
            record.insert(QStringLiteral("alpha"), surface->alphaFormat() != AF_OPAQUE);
            record.insert(QStringLiteral("pixels"), dump);
        }
        std::printf("%s\n", QJsonDocument(record).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }
    std::fprintf(stderr, "readcheck_decode: peak resident size %ld KiB\n", peakResidentKib());
    return 0;
}
