// The first directory of a classic TIFF, read through a device from its
// position: the few numbers the header checks need before any decoder runs.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstdint>

namespace Tev::Image::Plugins {

class TiffDirectory {
public:
    // Reads nothing yet; the device's position is where the file starts.
    explicit TiffDirectory(QIODevice& device);

    // Reads the byte order and the first directory's entries; false when the
    // bytes are no classic TIFF.
    bool read();

    // The first value of a tag of SHORT or LONG values, or `fallback` when the
    // directory does not hold it or its values do not read.
    uint32_t value(uint16_t tag, uint32_t fallback) const;
    bool holds(uint16_t tag) const;

    // The lowest of a tag's SHORT or LONG values; `fallback` as for value(),
    // and for a list too long to read here.
    uint32_t lowest(uint16_t tag, uint32_t fallback) const;

private:
    // Where a tag's values are, from the file's start (in the entry itself
    // when they take four bytes or fewer); a size of 0 when there are none.
    struct Values {
        qint64 offset = 0;
        int size = 0;
        uint32_t count = 0;
    };
    Values values(uint16_t tag) const;
    QByteArray readAt(qint64 offset, qint64 size) const;
    uint32_t number(const QByteArray& bytes, int at, int size) const;

    QIODevice& m_device;
    const qint64 m_start;
    bool m_littleEndian = false;
    qint64 m_directory = 0;
    QByteArray m_entries;
};

} // namespace Tev::Image::Plugins
