/*
 * Presents a source device with some byte ranges replaced, leaving the source's own data
 * unchanged. Patches overlay what was read and never lengthen it.
 */
#include "image/codecs/header/PatchedDevice.h"

#include <algorithm>
#include <cstring>

namespace Tev::Image::Plugins {

PatchedDevice::PatchedDevice(QIODevice& source, std::vector<BytePatch> patches)
    : m_source(source)
    , m_patches(std::move(patches))
{
    // Unbuffered: every read goes to the source at the view's own position,
    // the one QIODevice keeps (peeks included).
    const qint64 start = source.pos();
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QIODevice::seek(start);
}

qint64 PatchedDevice::readData(char* data, qint64 maxSize)
{
    const qint64 position = pos();
    // The source may have been moved since the last read, so it is placed afresh each time.
    if (!m_source.seek(position))
        return -1;
    const qint64 got = m_source.read(data, maxSize);
    if (got <= 0)
        return got;
    for (const BytePatch& patch : m_patches) {
        // Only the overlap is copied: a 4-byte patch at 100 and a read of 50 bytes from 102 give
        // 102 to 104, the patch's last two bytes.
        const qint64 from = std::max(patch.offset, position);
        const qint64 to = std::min(patch.offset + patch.bytes.size(), position + got);
        if (from < to)
            std::memcpy(data + (from - position), patch.bytes.constData() + (from - patch.offset), size_t(to - from));
    }
    return got;
}

} // namespace Tev::Image::Plugins
