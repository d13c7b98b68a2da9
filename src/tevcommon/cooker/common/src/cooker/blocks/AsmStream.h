// Writes the words of one assembly block in little-endian byte order, aligning
// each word on its own size counted from the start of the block, and records
// the references to other blocks that the block buffer patches later.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

namespace Tev::Cooker::Detail {

// A place in the assembly that receives the offset of block `target` once every
// block has its final position.
struct AsmFixup {
    uint32_t position = 0;
    uint32_t target = 0;
};

class AsmBuffer;
struct AsmBlock;

class AsmStream {
public:
    // A stream over any output; it cannot write references.
    explicit AsmStream(std::ostream& target);
    // A stream whose references are recorded in `fixups`, at `fixupOrigin`
    // plus the stream's position.
    AsmStream(std::ostream& target, std::vector<AsmFixup>& fixups, uint32_t fixupOrigin);
    // A stream over the bytes of a fixed block inside the buffer's output, from
    // the block's start; writing past the block's end throws
    // std::ios_base::failure ("write area exhausted").
    AsmStream(AsmBuffer& buffer, const AsmBlock& block);
    ~AsmStream();

    AsmStream(const AsmStream&) = delete;
    AsmStream& operator=(const AsmStream&) = delete;

    // The output; bytes written straight to it must be counted with advance().
    std::ostream& target() { return *m_target; }
    // Bytes written since the start of the block.
    uint32_t position() const { return m_position; }
    void advance(uint32_t bytes) { m_position += bytes; }

    // Zero bytes until the position is a multiple of `alignment`.
    AsmStream& pad(uint32_t alignment);

    AsmStream& writeUInt8(uint8_t value);
    AsmStream& writeUInt16(uint16_t value);
    AsmStream& writeUInt32(uint32_t value);
    AsmStream& writeFloat(float value);
    // Each component on its own 4-byte boundary.
    AsmStream& writeInt2(const std::array<int32_t, 2>& value);
    AsmStream& writeInt3(const std::array<int32_t, 3>& value);
    AsmStream& writeInt4(const std::array<int32_t, 4>& value);
    AsmStream& writeFloat2(const std::array<float, 2>& value);
    AsmStream& writeFloat3(const std::array<float, 3>& value);
    AsmStream& writeFloat4(const std::array<float, 4>& value);
    // A zero placeholder that receives the offset of block `targetBlock`.
    // Throws std::logic_error on a stream without a fix-up list.
    AsmStream& writeReference(uint32_t targetBlock);
    // Raw bytes, without alignment.
    AsmStream& writeBytes(const void* data, size_t size);

private:
    // Only set for a stream over a fixed block.
    std::unique_ptr<std::streambuf> m_ownedSink;
    std::unique_ptr<std::ostream> m_ownedTarget;
    std::ostream* m_target;
    std::vector<AsmFixup>* m_fixups = nullptr;
    uint32_t m_fixupOrigin = 0;
    uint32_t m_position = 0;
};

} // namespace Tev::Cooker::Detail
