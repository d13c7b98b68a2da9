/*
 * Gives libtiff the callbacks it needs to treat the tail of a QIODevice as a whole file. The
 * TiffDevice travels as the client handle, and the callbacks that touch the device cast it back.
 * Seek and size convert between the device's positions and offsets from m_start, so libtiff sees a
 * file that begins at 0.
 */
#include "image/codecs/decoders/tiff/TiffDevice.h"

#include <QIODevice>

#include <algorithm>

namespace Tev::Image::Plugins {

TiffHandle TiffDevice::open(const char* mode, TIFFOpenOptions* options)
{
    return TiffHandle(
        TIFFClientOpenExt("image", mode, this, &TiffDevice::read, &TiffDevice::write, &TiffDevice::seek,
                          &TiffDevice::close, &TiffDevice::size, nullptr, nullptr, options));
}

tmsize_t TiffDevice::read(thandle_t handle, void* buffer, tmsize_t size)
{
    const auto* file = static_cast<TiffDevice*>(handle);
    const qint64 got = file->m_device->read(static_cast<char*>(buffer), qint64(size));
    // QIODevice reports failure as -1; libtiff gets a count of 0 instead, which it sees as a short
    // read.
    return got < 0 ? 0 : tmsize_t(got);
}

tmsize_t TiffDevice::write(thandle_t handle, void* buffer, tmsize_t size)
{
    const auto* file = static_cast<TiffDevice*>(handle);
    if (!file->m_device->isWritable())
        return 0;
    const qint64 put = file->m_device->write(static_cast<const char*>(buffer), qint64(size));
    return put < 0 ? 0 : tmsize_t(put);
}

toff_t TiffDevice::seek(thandle_t handle, toff_t offset, int whence)
{
    const auto* file = static_cast<TiffDevice*>(handle);
    QIODevice& device = *file->m_device;
    qint64 position = qint64(offset);
    // With m_start 100 and a device of 1100 bytes, SEEK_END with offset 0 gives position 1000: the
    // device goes to 1100 and libtiff is told 1000.
    if (whence == SEEK_CUR)
        position += device.pos() - file->m_start;
    else if (whence == SEEK_END)
        position += device.size() - file->m_start;
    if (position < 0 || !device.seek(file->m_start + position))
        return toff_t(-1);
    return toff_t(position);
}

int TiffDevice::close(thandle_t)
{
    return 0;
}

toff_t TiffDevice::size(thandle_t handle)
{
    const auto* file = static_cast<TiffDevice*>(handle);
    return toff_t(std::max<qint64>(0, file->m_device->size() - file->m_start));
}

} // namespace Tev::Image::Plugins
