#include "image/codecs/UndecodableLayout.h"

#include <QByteArray>

#include <cstdint>

namespace Tev::Image::Plugins {

namespace {

constexpr uint16_t BitsPerSampleTag = 258;
constexpr uint16_t PhotometricTag = 262;
constexpr uint16_t SamplesPerPixelTag = 277;
constexpr uint16_t ShortType = 3;
constexpr uint16_t LongType = 4;

// A classic TIFF's first directory, read through the device.
class TiffDirectory {
public:
    explicit TiffDirectory(QIODevice& device) : m_device(device) {}

    bool read()
    {
        const QByteArray header = readAt(0, 8);
        if (header.size() < 8)
            return false;
        if (header.startsWith("II"))
            m_littleEndian = true;
        else if (!header.startsWith("MM"))
            return false;
        if (number(header, 2, 2) != 42)
            return false;
        m_directory = number(header, 4, 4);
        const QByteArray count = readAt(m_directory, 2);
        if (count.size() < 2)
            return false;
        m_entries = readAt(m_directory + 2, 12 * qint64(number(count, 0, 2)));
        return true;
    }

    // The first value of a tag of SHORT or LONG values, or `fallback` when
    // the directory does not hold it.
    uint32_t value(uint16_t tag, uint32_t fallback) const
    {
        for (int at = 0; at + 12 <= m_entries.size(); at += 12) {
            if (number(m_entries, at, 2) != tag)
                continue;
            const uint32_t type = number(m_entries, at + 2, 2);
            const uint32_t count = number(m_entries, at + 4, 4);
            const int size = type == ShortType ? 2 : type == LongType ? 4 : 0;
            if (size == 0 || count == 0)
                return fallback;
            if (uint64_t(count) * size <= 4)
                return number(m_entries, at + 8, size);
            const QByteArray first = readAt(number(m_entries, at + 8, 4), size);
            return first.size() == size ? number(first, 0, size) : fallback;
        }
        return fallback;
    }

    bool holds(uint16_t tag) const { return value(tag, UINT32_MAX) != UINT32_MAX; }

private:
    QByteArray readAt(qint64 offset, qint64 size) const
    {
        if (size <= 0 || size > (1 << 20) || !m_device.seek(m_start + offset))
            return QByteArray();
        return m_device.read(size);
    }

    uint32_t number(const QByteArray& bytes, int at, int size) const
    {
        uint32_t result = 0;
        for (int k = 0; k < size; ++k) {
            const uint32_t byte = uint8_t(bytes[at + (m_littleEndian ? size - 1 - k : k)]);
            result = result << 8 | byte;
        }
        return result;
    }

    QIODevice& m_device;
    const qint64 m_start = m_device.pos();
    bool m_littleEndian = false;
    uint32_t m_directory = 0;
    QByteArray m_entries;
};

QString tiffReason(QIODevice& device)
{
    TiffDirectory directory(device);
    if (!directory.read())
        return QString();
    const uint32_t bits = directory.value(BitsPerSampleTag, 1);
    const uint32_t samples = directory.value(SamplesPerPixelTag, 1);
    const uint32_t photometric = directory.value(PhotometricTag, 0);
    const bool grey = !directory.holds(PhotometricTag) || photometric <= 1;
    if (grey && bits == 1 && samples > 1)
        return QStringLiteral("its grey pixels have %1 one-bit samples each, a layout the TIFF decoder cannot take")
            .arg(samples);
    return QString();
}

} // namespace

QString undecodableLayoutReason(FREE_IMAGE_FORMAT format, QIODevice& device)
{
    if (format != FIF_TIFF || device.isSequential())
        return QString();
    const qint64 start = device.pos();
    QString reason = tiffReason(device);
    device.seek(start);
    return reason;
}

} // namespace Tev::Image::Plugins
