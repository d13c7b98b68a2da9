#include "cooker/blocks/AsmStream.h"

#include <cstring>
#include <stdexcept>

namespace Tev::Cooker::Detail {

namespace {

template <typename T>
void putLittleEndian(std::ostream& out, T value)
{
    char bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    out.write(bytes, sizeof(T));
}

} // namespace

AsmStream::AsmStream(std::ostream& target) : m_target(&target) {}

AsmStream::AsmStream(std::ostream& target, std::vector<AsmFixup>& fixups, uint32_t fixupOrigin)
    : m_target(&target), m_fixups(&fixups), m_fixupOrigin(fixupOrigin)
{
}

AsmStream::~AsmStream() = default;

AsmStream& AsmStream::pad(uint32_t alignment)
{
    while (m_position % alignment != 0) {
        m_target->put('\0');
        ++m_position;
    }
    return *this;
}

AsmStream& AsmStream::writeUInt8(uint8_t value)
{
    m_target->put(static_cast<char>(value));
    ++m_position;
    return *this;
}

AsmStream& AsmStream::writeUInt16(uint16_t value)
{
    pad(2);
    putLittleEndian(*m_target, value);
    m_position += 2;
    return *this;
}

AsmStream& AsmStream::writeUInt32(uint32_t value)
{
    pad(4);
    putLittleEndian(*m_target, value);
    m_position += 4;
    return *this;
}

AsmStream& AsmStream::writeFloat(float value)
{
    static_assert(sizeof(float) == sizeof(uint32_t), "IEEE single expected");
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return writeUInt32(bits);
}

namespace {

template <size_t N>
AsmStream& writeInts(AsmStream& stream, const std::array<int32_t, N>& value)
{
    for (int32_t component : value)
        stream.writeUInt32(static_cast<uint32_t>(component));
    return stream;
}

template <size_t N>
AsmStream& writeFloats(AsmStream& stream, const std::array<float, N>& value)
{
    for (float component : value)
        stream.writeFloat(component);
    return stream;
}

} // namespace

AsmStream& AsmStream::writeInt2(const std::array<int32_t, 2>& value) { return writeInts(*this, value); }
AsmStream& AsmStream::writeInt3(const std::array<int32_t, 3>& value) { return writeInts(*this, value); }
AsmStream& AsmStream::writeInt4(const std::array<int32_t, 4>& value) { return writeInts(*this, value); }
AsmStream& AsmStream::writeFloat2(const std::array<float, 2>& value) { return writeFloats(*this, value); }
AsmStream& AsmStream::writeFloat3(const std::array<float, 3>& value) { return writeFloats(*this, value); }
AsmStream& AsmStream::writeFloat4(const std::array<float, 4>& value) { return writeFloats(*this, value); }

AsmStream& AsmStream::writeReference(uint32_t targetBlock)
{
    if (m_fixups == nullptr)
        throw std::logic_error("Assembly stream without a block cannot write references");
    pad(4);
    m_fixups->push_back({m_fixupOrigin + m_position, targetBlock});
    return writeUInt32(0);
}

AsmStream& AsmStream::writeBytes(const void* data, size_t size)
{
    m_target->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    m_position += static_cast<uint32_t>(size);
    return *this;
}

} // namespace Tev::Cooker::Detail
