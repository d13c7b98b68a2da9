#include "archive/SevenZipFormat.h"

namespace Tev::Archive::SevenZip {

void appendNumber(std::string& output, uint64_t value)
{
    uint8_t first = 0;
    uint8_t mask = 0x80;
    int i = 0;
    for (; i < 8; ++i) {
        if (value < (uint64_t(1) << (7 * (i + 1)))) {
            first |= static_cast<uint8_t>(value >> (8 * i));
            break;
        }
        first |= mask;
        mask >>= 1;
    }
    output.push_back(static_cast<char>(first));
    appendLittleEndian(output, value, i);
}

void appendLittleEndian(std::string& output, uint64_t value, int bytes)
{
    for (int b = 0; b < bytes; ++b)
        output.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
}

} // namespace Tev::Archive::SevenZip
