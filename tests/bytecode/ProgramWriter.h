// Writes bytecode program records the way the cooker lays them out (header,
// arguments, alignment padding, immediates), for tests of every reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace Tev::Test {

// Builds a program as a little-endian byte stream of 16-bit words, one instruction per emit or
// typed helper call. The stream holds instructions alone and bytes() puts the count word in front,
// so a word's index in the stream is one less than in the finished record. Every instruction takes
// the next register number, stores included, and later instructions name their arguments by that
// number. Instructions must therefore be emitted in the order they are to run.
class ProgramWriter {
public:
    // Appends one instruction and returns its register.
    uint16_t emit(unsigned opcode, unsigned type, std::initializer_list<uint16_t> arguments = {},
                  std::initializer_list<uint16_t> immediates = {}, unsigned alignment = 1)
    {
        // Record index of the first immediate: the words so far, 2 more for the count word and
        // this header, then the arguments. An odd index gets one padding word at alignment 2.
        const size_t p = m_stream.size() / 2 + 2 + arguments.size();
        size_t padding = 0;
        if (immediates.size() > 0 && alignment == 2)
            padding = p % 2;
        const unsigned words = unsigned(arguments.size() + padding + immediates.size());
        // Padding counts towards the length in bits 10 and up. Opcode 0, type 4 and two words give
        // 0x0900.
        word(uint16_t(opcode | (type << 6) | (words << 10)));
        for (uint16_t a : arguments)
            word(a);
        for (size_t i = 0; i < padding; ++i)
            word(0);
        for (uint16_t w : immediates)
            word(w);
        return m_count++;
    }

    uint16_t constantFloat(std::initializer_list<float> values)
    {
        std::vector<uint16_t> words;
        for (float f : values) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            // Low half first: 1.5f is 0x3FC00000 and becomes 0x0000, 0x3FC0.
            words.push_back(uint16_t(bits & 0xFFFF));
            words.push_back(uint16_t(bits >> 16));
        }
        // One to four floats map to type codes 4 to 7.
        return emitWords(0, unsigned(4 + values.size() - 1), words, 2);
    }

    uint16_t constantInt(std::initializer_list<int32_t> values)
    {
        std::vector<uint16_t> words;
        for (int32_t v : values) {
            const uint32_t bits = uint32_t(v);
            words.push_back(uint16_t(bits & 0xFFFF));
            words.push_back(uint16_t(bits >> 16));
        }
        return emitWords(0, unsigned(8 + values.size() - 1), words, 2);
    }

    uint16_t constantBool(bool v) { return emit(0, 1, {}, {uint16_t(v ? 0xFFFF : 0)}); }

    uint16_t input(uint32_t identifier, unsigned type)
    {
        return emitWords(2, type, {uint16_t(identifier & 0xFFFF), uint16_t(identifier >> 16)}, 2);
    }

    uint16_t count() const { return m_count; }

    // The program record: count word, then the instruction stream.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        // Without instructions the record is empty; no zero count word is written.
        if (m_count == 0)
            return out;
        out.push_back(uint8_t(m_count & 0xFF));
        out.push_back(uint8_t(m_count >> 8));
        out.insert(out.end(), m_stream.begin(), m_stream.end());
        return out;
    }

private:
    uint16_t emitWords(unsigned opcode, unsigned type, const std::vector<uint16_t>& immediates, unsigned alignment)
    {
        const size_t p = m_stream.size() / 2 + 2;
        const size_t padding = (!immediates.empty() && alignment == 2) ? p % 2 : 0;
        word(uint16_t(opcode | (type << 6) | ((padding + immediates.size()) << 10)));
        for (size_t i = 0; i < padding; ++i)
            word(0);
        for (uint16_t w : immediates)
            word(w);
        return m_count++;
    }

    void word(uint16_t w)
    {
        m_stream.push_back(uint8_t(w & 0xFF));
        m_stream.push_back(uint8_t(w >> 8));
    }

    std::vector<uint8_t> m_stream;
    uint16_t m_count = 0;
};

} // namespace Tev::Test
