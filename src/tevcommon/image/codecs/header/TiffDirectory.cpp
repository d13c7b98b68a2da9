#include "image/codecs/header/TiffDirectory.h"

#include <algorithm>

namespace Tev::Image::Plugins {

namespace {

constexpr uint16_t ShortType = 3;
constexpr uint16_t LongType = 4;
constexpr qint64 LongestRead = 1 << 20;

} // namespace

TiffDirectory::TiffDirectory(QIODevice& device) : m_device(device), m_start(device.pos()) {}

bool TiffDirectory::read()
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

TiffDirectory::Values TiffDirectory::values(uint16_t tag) const
{
    for (int at = 0; at + 12 <= m_entries.size(); at += 12) {
        if (number(m_entries, at, 2) != tag)
            continue;
        const uint32_t type = number(m_entries, at + 2, 2);
        Values found;
        found.size = type == ShortType ? 2 : type == LongType ? 4 : 0;
        found.count = number(m_entries, at + 4, 4);
        if (found.size == 0 || found.count == 0)
            return Values();
        // Values of four bytes or fewer sit in the entry itself.
        found.offset = uint64_t(found.count) * found.size <= 4 ? m_directory + 2 + at + 8
                                                                 : qint64(number(m_entries, at + 8, 4));
        return found;
    }
    return Values();
}

uint32_t TiffDirectory::value(uint16_t tag, uint32_t fallback) const
{
    const Values found = values(tag);
    if (found.size == 0)
        return fallback;
    const QByteArray first = readAt(found.offset, found.size);
    return first.size() == found.size ? number(first, 0, found.size) : fallback;
}

bool TiffDirectory::holds(uint16_t tag) const
{
    return values(tag).size != 0;
}

uint32_t TiffDirectory::lowest(uint16_t tag, uint32_t fallback) const
{
    const Values found = values(tag);
    if (found.size == 0 || qint64(found.count) * found.size > LongestRead)
        return fallback;
    const QByteArray all = readAt(found.offset, qint64(found.count) * found.size);
    if (all.size() != qint64(found.count) * found.size)
        return fallback;
    uint32_t result = UINT32_MAX;
    for (int at = 0; at < all.size(); at += found.size)
        result = std::min(result, number(all, at, found.size));
    return result;
}

QByteArray TiffDirectory::readAt(qint64 offset, qint64 size) const
{
    if (size <= 0 || size > LongestRead || !m_device.seek(m_start + offset))
        return QByteArray();
    return m_device.read(size);
}

uint32_t TiffDirectory::number(const QByteArray& bytes, int at, int size) const
{
    uint32_t result = 0;
    for (int k = 0; k < size; ++k) {
        const uint32_t byte = uint8_t(bytes[at + (m_littleEndian ? size - 1 - k : k)]);
        result = result << 8 | byte;
    }
    return result;
}

} // namespace Tev::Image::Plugins
