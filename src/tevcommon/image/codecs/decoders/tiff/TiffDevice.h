// libtiff reading and writing through a QIODevice, the file's offsets
// counting from where it starts in the device.
#pragma once

#include <QtGlobal>

#include <tiffio.h>

#include <memory>

class QIODevice;

namespace Tev::Image::Plugins {

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The part of a device from `start` on, as libtiff's client file. It must
// outlive the handles it opens; closing one leaves the device open.
class TiffDevice {
public:
    TiffDevice(QIODevice& device, qint64 start) : m_device(&device), m_start(start) {}

    // libtiff's open of the file in `mode` ("rm", "r+m"...); null when it
    // does not read as TIFF.
    TiffHandle open(const char* mode, TIFFOpenOptions* options);

private:
    static tmsize_t read(thandle_t handle, void* buffer, tmsize_t size);
    static tmsize_t write(thandle_t handle, void* buffer, tmsize_t size);
    static toff_t seek(thandle_t handle, toff_t offset, int whence);
    static int close(thandle_t handle);
    static toff_t size(thandle_t handle);

    QIODevice* m_device;
    qint64 m_start;
};

} // namespace Tev::Image::Plugins
