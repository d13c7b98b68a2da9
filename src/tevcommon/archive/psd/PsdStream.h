// Big-endian primitive writes of the layered PSD writer and the length fields
// that are written as placeholders and back-patched once their content is out.
#pragma once

#include <QRect>

#include <cstddef>
#include <cstdint>
#include <vector>

class QIODevice;

namespace Tev::Archive::Psd {

// Each returns true only when the device took every byte.
bool writeUInt8(QIODevice& device, uint8_t value);
bool writeUInt16(QIODevice& device, uint16_t value);
bool writeInt32(QIODevice& device, int32_t value);
bool writeUInt32(QIODevice& device, uint32_t value);
bool writeFloat(QIODevice& device, float value);
bool writeDouble(QIODevice& device, double value);
// One device write; an empty vector writes nothing and succeeds.
bool writeBytes(QIODevice& device, const std::vector<uint8_t>& bytes);
// top, left, bottom, right; bottom and right are exclusive.
bool writeRectangle(QIODevice& device, const QRect& rectangle);
bool writeUInt8Array(QIODevice& device, const uint8_t* values, size_t count);
bool writeUInt16Array(QIODevice& device, const uint16_t* values, size_t count);
bool writeZeros(QIODevice& device, size_t count);
// A zero-terminated text without its terminator.
bool writeSignature(QIODevice& device, const char* text);

// A length field bound to the device: the constructor writes the placeholder,
// end() writes the number of bytes since the placeholder into it and returns
// the device to the end of the section. A length that does not fit the field
// makes end() fail instead of being cut.
class SectionSize {
public:
    explicit SectionSize(QIODevice& device);
    SectionSize(const SectionSize&) = delete;
    SectionSize& operator=(const SectionSize&) = delete;

    // Zero bytes up to the next multiple of `modulus` counted from the content start.
    bool pad(uint32_t modulus);
    bool end();

protected:
    SectionSize(QIODevice& device, int fieldBytes);

private:
    QIODevice& m_device;
    int m_fieldBytes;
    qint64 m_fieldPosition;
    qint64 m_contentPosition;
    bool m_ok;
};

// The one-byte length of a Pascal string.
class PascalStringLength : public SectionSize {
public:
    explicit PascalStringLength(QIODevice& device) : SectionSize(device, 1) {}
};

} // namespace Tev::Archive::Psd
