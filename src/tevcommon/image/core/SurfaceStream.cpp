/*
 * Writes and reads a surface as a big-endian header followed by its raw pixel block. The header
 * goes through QDataStream: 5 bytes of magic and version, then 32 bytes of description, which are
 * left out for a null pointer. The pixel block bypasses the stream and goes straight to the
 * device. The reader takes the fields in the writer's order and replaces the caller's pointer only
 * once everything has arrived.
 */
#include "image/core/SurfaceStream.h"

#include <QDataStream>
#include <QIODevice>

#include <limits>

namespace Tev::Surfaces {

namespace {

constexpr int StreamVersion = 17; // QDataStream::Qt_5_12

// Negates in unsigned arithmetic, where even the smallest int64_t has a defined result. For -16 it
// computes 0 - (2^64 - 16), which wraps to 16.
uint64_t absolute(int64_t value)
{
    return value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

} // namespace

bool writeSurface(QIODevice& device, const SurfaceSPtr& surface)
{
    QDataStream stream(&device);
    stream.setVersion(StreamVersion);
    stream << static_cast<quint32>(SurfaceStreamMagic) << static_cast<qint8>(SurfaceStreamVersion);
    if (!surface)
        return stream.status() == QDataStream::Ok;
    const SurfaceDescription& d = surface->description();
    // readSurface extracts these fields in this very order and with these widths, so the two lists
    // must change together.
    stream << static_cast<quint32>(d.alphaFormat) << static_cast<quint32>(d.colorSpace)
           << static_cast<quint32>(d.flags) << static_cast<quint32>(d.pixelFormat) << static_cast<quint32>(d.height)
           << static_cast<qint64>(d.pitch) << static_cast<quint32>(d.width);
    if (stream.status() != QDataStream::Ok)
        return false;
    // From here on the device is used directly; the stream has no further part in it.
    stream.setDevice(nullptr);
    const qint64 bytes = static_cast<qint64>(surface->byteSize());
    // A surface of zero bytes is complete with its header, while one that claims bytes but has no
    // pixels is a failure.
    if (bytes == 0 || !surface->hasPixels())
        return bytes == 0;
    return device.write(reinterpret_cast<const char*>(surface->blockStart()), bytes) == bytes;
}

bool readSurface(QIODevice& device, SurfaceSPtr& surface)
{
    QDataStream stream(&device);
    stream.setVersion(StreamVersion);
    quint32 magic = 0;
    qint8 version = 0;
    stream >> magic;
    if (stream.status() != QDataStream::Ok || magic != SurfaceStreamMagic)
        return false;
    stream >> version;
    // Compared as unsigned bytes, so a version of -1 counts as 255 and is refused, not taken for
    // an old one.
    if (stream.status() != QDataStream::Ok || static_cast<quint8>(version) > static_cast<quint8>(SurfaceStreamVersion))
        return false;
    if (device.atEnd()) {
        surface.reset();
        return true;
    }
    SurfaceDescription d;
    quint32 alphaFormat = 0, colorSpace = 0, flags = 0, pixelFormat = 0, height = 0, width = 0;
    qint64 pitch = 0;
    stream >> alphaFormat >> colorSpace >> flags >> pixelFormat >> height >> pitch >> width;
    if (stream.status() != QDataStream::Ok)
        return false;
    stream.setDevice(nullptr);
    d.alphaFormat = alphaFormat;
    d.colorSpace = colorSpace;
    d.flags = flags;
    d.pixelFormat = pixelFormat;
    d.height = height;
    d.pitch = pitch;
    d.width = width;

    // Everything the header claims is checked before a byte is allocated: the
    // format must be known, each row must fit its pitch, and a file-backed
    // device must still hold the whole pixel block.
    const uint64_t rowSize = static_cast<uint64_t>(width) * bytesPerPixel(pixelFormat);
    // A negative pitch describes bottom-up rows, so its size alone is compared. With rows of 12
    // bytes, pitches of 16 and -16 pass and 8 is refused.
    const uint64_t stride = absolute(pitch);
    if (pixelFormat == PF_UNKNOWN || pixelFormat >= PixelFormatCount || pitch == std::numeric_limits<qint64>::min() ||
        stride < rowSize)
        return false;
    // Dividing first keeps stride * height from overflowing below; a height of 0 is let through
    // without the division.
    if (height != 0 && stride > static_cast<uint64_t>(std::numeric_limits<qint64>::max()) / height)
        return false;
    const qint64 bytes = static_cast<qint64>(stride * height);
    // A sequential device cannot tell how much is still to come, so there a short block shows up
    // only in the read loop.
    if (!device.isSequential() && device.bytesAvailable() < bytes)
        return false;

    Surface pixels;
    try {
        pixels.allocate(d, SurfaceAlignment);
    } catch (const std::exception&) {
        return false;
    }
    if (!pixels.hasPixels() && bytes != 0)
        return false;
    char* block = reinterpret_cast<char*>(pixels.blockStart());
    qint64 received = 0;
    // A device may deliver less than asked for, so reading goes on until the block is full or a
    // read returns nothing or an error.
    while (received < bytes) {
        const qint64 chunk = device.read(block + received, bytes - received);
        if (chunk <= 0)
            break;
        received += chunk;
    }
    if (received != bytes)
        return false;
    surface = SurfaceSPtr::create(std::move(pixels));
    return true;
}

bool isSurfaceStream(QIODevice& device)
{
    // The transaction makes the peek work on sequential devices too, so the device must not
    // already be in one.
    device.startTransaction();
    QDataStream stream(&device);
    stream.setVersion(StreamVersion);
    quint32 magic = 0;
    stream >> magic;
    const bool ok = stream.status() == QDataStream::Ok;
    device.rollbackTransaction();
    return ok && magic == SurfaceStreamMagic;
}

} // namespace Tev::Surfaces
