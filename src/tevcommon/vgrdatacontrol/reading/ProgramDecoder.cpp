/*
 * Decodes a 16-bit node count followed by that many nodes of variable length, each led by a header
 * word with opcode, type and length. The length alone decides where the next node starts, whatever
 * the opcode's branch has read. A read past the end returns false up to decode(), which drops the
 * nodes gathered so far. The operand total and the special flag only accumulate, which is why a
 * decoder serves one program.
 */
#include "vgrdatacontrol/reading/ProgramDecoder.h"

#include "vgrdatacontrol/reading/AssemblyBytes.h"

#include <cstring>

namespace Qmx::Asm {

namespace {

// Rounds up to a multiple of four, counted from the start of the unpacked data: 6 becomes 8, and 8
// stays 8.
uint64_t alignUp4(uint64_t position)
{
    return (position + 3) & ~uint64_t(3);
}

// Number of 32-bit payload words a constant of `type` carries.
int constantWords(int type)
{
    switch (type) {
    case 2:
    case 4:
    case 8:
        return 1;
    case 5:
    case 9:
        return 2;
    case 6:
    case 10:
        return 3;
    case 7:
    case 11:
        return 4;
    // Other types carry no payload words, so the node's value keeps its zeros.
    default:
        return 0;
    }
}

} // namespace

bool ProgramDecoder::decode(const UnpackedData& unpacked, uint32_t offset)
{
    if (decodeNodes(unpacked, offset))
        return true;
    m_nodes.clear();
    return false;
}

bool ProgramDecoder::decodeNodes(const UnpackedData& unpacked, uint64_t offset)
{
    const uint8_t* data = unpacked.data;
    // Null data counts as size zero, so the first read fails before the pointer is used.
    const uint64_t size = data != nullptr ? unpacked.size : 0;
    auto u16At = [&](uint64_t position, uint16_t& value) {
        if (!fits(position, 2, size))
            return false;
        value = readU16(data + position);
        return true;
    };
    auto u32At = [&](uint64_t position, uint32_t& value) {
        if (!fits(position, 4, size))
            return false;
        value = readU32(data + position);
        return true;
    };

    uint16_t count = 0;
    if (!u16At(offset, count))
        return false;
    // The count is 16 bits wide, which limits the list to 65535 nodes before any of them has been
    // read.
    m_nodes.assign(count, ProgramNode{});
    uint64_t position = offset + 2;
    for (ProgramNode& node : m_nodes) {
        uint16_t word = 0;
        if (!u16At(position, word))
            return false;
        // Bits 0 to 5 hold the opcode, 6 to 9 the type and 10 to 15 the length in 16-bit words.
        // For example, 0x0D45 is opcode 5, type 5, length 3.
        node.opcode = static_cast<uint8_t>(word & 0x3F);
        node.type = (word >> 6) & 0xF;
        const uint32_t length = word >> 10;
        const uint64_t after = position + 2;
        // 32-bit values start at the next multiple of four, so a header at 4 has its payload at 8,
        // after two bytes of padding; a header at 6 also has it at 8, with none.
        const uint64_t payload = alignUp4(after);
        // Checks the node's whole declared length at once; the default branch relies on this when
        // it reads its operands without further checks.
        if (!fits(after, 2 * uint64_t(length), size))
            return false;
        uint16_t first = 0;
        uint16_t second = 0;

        switch (node.opcode) {
        case 0:
            // A type 1 constant is one 16-bit word, stored as the bit pattern of 1.0f or 0.0f
            // rather than as an integer.
            if (node.type == 1) {
                if (!u16At(after, first))
                    return false;
                const float one = first != 0 ? 1.0f : 0.0f;
                std::memcpy(&node.value[0], &one, sizeof(float));
            } else {
                for (int i = 0; i < constantWords(node.type); ++i)
                    if (!u32At(payload + 4 * uint64_t(i), node.value[static_cast<size_t>(i)]))
                        return false;
            }
            break;
        case 1:
        case 3:
        case 4:
        case 5:
            if (!u16At(after, first))
                return false;
            node.value[0] = first;
            break;
        case 2:
            if (!u32At(payload, node.value[0]))
                return false;
            break;
        case 6:
        case 7:
        case 8:
        case 16:
            if (!u16At(after, first) || !u16At(after + 2, second))
                return false;
            node.operands.push_back(first);
            node.value[0] = second;
            break;
        case 51:
        case 52: {
            m_special = true;
            if (!u16At(after, first) || !u16At(after + 2, second))
                return false;
            node.operands.push_back(first);
            node.value[0] = second;
            uint16_t third = 0;
            // The third word is optional: with a length below 3 it is not read and value[1]
            // becomes 0.
            if (length >= 3 && !u16At(after + 4, third))
                return false;
            node.value[1] = third;
            break;
        }
        default:
            node.operands.resize(length);
            for (uint32_t i = 0; i < length; ++i)
                node.operands[i] = readU16(data + after + 2 * uint64_t(i));
            break;
        }
        m_operandTotal += node.operands.size();
        // Steps by the declared length: a header at 4 with length 3 puts the next header at 6 + 6
        // = 12.
        position = after + 2 * uint64_t(length);
    }
    return true;
}

} // namespace Qmx::Asm
