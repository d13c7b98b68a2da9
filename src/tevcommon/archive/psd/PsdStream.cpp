/*
 * Turns values into big-endian bytes on the device and manages length fields whose value is known
 * only after their content. The multi-byte number writers go through one template, and every write
 * ends in a check that the device took the full size. A section object remembers where its field
 * and content begin, so its content must be written between construction and `end()`. Nested
 * sections have to be ended from the inside out, because an outer length is measured up to the
 * device's current position.
 */
#include "psd/PsdStream.h"

#include <QIODevice>

#include <cstring>

namespace Tev::Archive::Psd {

namespace {

bool writeRaw(QIODevice& device, const void* data, qint64 size)
{
    return device.write(static_cast<const char*>(data), size) == size;
}

template <typename T>
bool writeBigEndian(QIODevice& device, T value)
{
    unsigned char bytes[sizeof(T)];
    // Shifting the value makes the result independent of the host's byte order: for 0x1234 the
    // shifts are 8 and 0, giving 0x12, then 0x34.
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * (sizeof(T) - 1 - i)));
    return writeRaw(device, bytes, sizeof(T));
}

} // namespace

bool writeUInt8(QIODevice& device, uint8_t value)
{
    return writeRaw(device, &value, 1);
}

bool writeUInt16(QIODevice& device, uint16_t value)
{
    return writeBigEndian(device, value);
}

bool writeInt32(QIODevice& device, int32_t value)
{
    return writeBigEndian(device, static_cast<uint32_t>(value));
}

bool writeUInt32(QIODevice& device, uint32_t value)
{
    return writeBigEndian(device, value);
}

bool writeFloat(QIODevice& device, float value)
{
    uint32_t bits = 0;
    // Copies the bit pattern, where a cast would convert the number: 1.0f goes out as 3F 80 00 00.
    std::memcpy(&bits, &value, sizeof bits);
    return writeBigEndian(device, bits);
}

bool writeDouble(QIODevice& device, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return writeBigEndian(device, bits);
}

bool writeBytes(QIODevice& device, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return true;
    return writeRaw(device, bytes.data(), static_cast<qint64>(bytes.size()));
}

bool writeRectangle(QIODevice& device, const QRect& rectangle)
{
    // Computed from the height and width because `QRect::bottom()` and `right()` are inclusive:
    // top 10 with height 20 gives 30, not 29.
    return writeInt32(device, rectangle.top()) && writeInt32(device, rectangle.left()) &&
           writeInt32(device, rectangle.top() + rectangle.height()) &&
           writeInt32(device, rectangle.left() + rectangle.width());
}

bool writeUInt8Array(QIODevice& device, const uint8_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!writeUInt8(device, values[i]))
            return false;
    }
    return true;
}

bool writeUInt16Array(QIODevice& device, const uint16_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!writeUInt16(device, values[i]))
            return false;
    }
    return true;
}

bool writeZeros(QIODevice& device, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!writeUInt8(device, 0))
            return false;
    }
    return true;
}

bool writeSignature(QIODevice& device, const char* text)
{
    return writeRaw(device, text, static_cast<qint64>(std::strlen(text)));
}

SectionSize::SectionSize(QIODevice& device) : SectionSize(device, 4) {}

SectionSize::SectionSize(QIODevice& device, int fieldBytes)
    : m_device(device), m_fieldBytes(fieldBytes), m_fieldPosition(device.pos()), m_contentPosition(0), m_ok(true)
{
    // Back-patching needs a device that can seek back.
    m_ok = !device.isSequential();
    // The placeholder is written even on a sequential device, but the failure sticks in `m_ok` and
    // comes back from `end()`.
    m_ok = (fieldBytes == 1 ? writeUInt8(device, 0) : writeUInt32(device, 0)) && m_ok;
    m_contentPosition = device.pos();
}

bool SectionSize::pad(uint32_t modulus)
{
    if (modulus == 0)
        return m_ok;
    // Counted from the content, not the file start: 5 bytes with modulus 4 get 3 zeros. Called
    // before `end()`, the zeros count towards the stored length.
    const qint64 length = m_device.pos() - m_contentPosition;
    const qint64 remainder = length % modulus;
    if (remainder != 0)
        m_ok = writeZeros(m_device, static_cast<size_t>(modulus - remainder)) && m_ok;
    return m_ok;
}

bool SectionSize::end()
{
    const qint64 endPosition = m_device.pos();
    const qint64 length = endPosition - m_contentPosition;
    // An oversized length is still patched in, cut to the field, but the section reports failure:
    // 300 bytes in a one-byte field store 44.
    if (length < 0 || length > (m_fieldBytes == 1 ? 0xFF : qint64(0xFFFFFFFF)))
        m_ok = false;
    if (m_device.pos() != m_fieldPosition && !m_device.seek(m_fieldPosition))
        return false;
    const bool patched = m_fieldBytes == 1 ? writeUInt8(m_device, static_cast<uint8_t>(length))
                                           : writeUInt32(m_device, static_cast<uint32_t>(length));
    m_ok = patched && m_ok;
    // After patching an empty section the device already stands at its end, so no seek is needed.
    if (m_device.pos() != endPosition && !m_device.seek(endPosition))
        return false;
    return m_ok;
}

} // namespace Tev::Archive::Psd
