#include "linker/records/Translators.h"

namespace SorbexLinker {

namespace {

// Bytes of one gradient key: position, colour (four bytes, or one u16 for
// grey; floats in the float form) and the optional midpoint.
size_t gradientKeyBytes(bool floats, bool midpoints, bool colour)
{
    if (floats)
        return 4 + 4 * (colour ? 4 : 1) + (midpoints ? 4 : 0);
    return 2 + (colour ? 4 : 2) + (midpoints ? 2 : 0);
}

// The cooker's key block is already in the engine's key encoding
// (encoding 0-3 = midpoints | floats << 1); it is copied into the binary.
void translateGradient(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    const bool midpoints = (in.header >> 24) & 1;
    const bool floats = (in.header >> 25) & 1;
    const bool repeat = (in.header >> 26) & 1;
    if (floats && c.format < 2)
        malformed(in.node(), "float gradient keys on an integer node");
    out.input(in.nodeIndex());
    const uint32_t counts = in.word();
    const uint16_t count = uint16_t(counts & 0xFFFF);
    const uint32_t offset = in.word();
    const AssemblyGraph& g = in.graph();
    const uint64_t bytes = uint64_t(count) * gradientKeyBytes(floats, midpoints, c.colour);
    if (count && (offset == 0 || !fits(offset, bytes, g.dataSize)))
        malformed(in.node(), "gradient keys run past the data");
    out.word(uint32_t(count) | uint32_t(unsigned(midpoints) | unsigned(floats) << 1) << 16);
    if (count)
        out.constant(std::vector<uint8_t>(g.data + offset, g.data + offset + bytes));
    else
        out.word(0);
    copySizeArea(in, out, row, c);
    out.byte(3) |= uint8_t(repeat ? 0x10 : 0);
}

// Selectors 0-3 read input 1's channels, 4-7 input 2's.
void translateShuffle(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    const uint32_t selectors = in.word();
    for (unsigned k = 0; k < 4; ++k)
        if (((selectors >> (8 * k)) & 0xFF) > 7)
            malformed(in.node(), "shuffle selector above 7");
    out.word(selectors);
    out.input(in.nodeIndex());
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
}

void translateHsl(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned hue = copyScalar(in, out, (in.header >> 24) & 3, 0.5f);
    const unsigned saturation = copyScalar(in, out, (in.header >> 26) & 3, 0.5f);
    const unsigned lightness = copyScalar(in, out, (in.header >> 28) & 3, 0.5f);
    out.byte(3) |= uint8_t(hue << 5 | saturation << 3 | lightness << 1);
}

// Input 1 picks the place along the gradient image of input 2.
void translateDynamicGradient(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    out.input(in.nodeIndex());
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned position = copyScalar(in, out, (in.header >> 25) & 3, 0.0f);
    const bool repeat = (in.header >> 24) & 1;
    const bool vertical = (in.header >> 27) & 1;
    out.byte(3) |= uint8_t(position << 4 | (repeat ? 0x08 : 0) | (vertical ? 0x40 : 0));
}

// The curve block: per curve a point count and six floats per point; one
// curve for grey, five for colour. The engine wants its byte size.
void translateCurve(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    out.input(in.nodeIndex());
    const uint32_t points = in.word();
    const uint32_t offset = in.word();
    const AssemblyGraph& g = in.graph();
    const unsigned curves = c.colour ? 5 : 1;
    uint64_t at = offset, total = 0;
    for (unsigned k = 0; k < curves && offset != 0; ++k) {
        if (!fits(at, 4, g.dataSize))
            malformed(in.node(), "curve block runs past the data");
        const uint32_t n = loadU32(g.data + at);
        if (!fits(at + 4, uint64_t(n) * 24, g.dataSize))
            malformed(in.node(), "curve points run past the data");
        at += 4 + uint64_t(n) * 24;
        total += n;
    }
    if (offset != 0 && total != points)
        malformed(in.node(), "curve point count");
    if (offset == 0) {
        out.word(0);
        out.word(0);
    } else {
        out.word(uint32_t(at - offset));
        out.constant(std::vector<uint8_t>(g.data + offset, g.data + at));
    }
    copySizeArea(in, out, row, c);
    out.byte(3) |= uint8_t(((in.header >> 24) & 1) ? 0x40 : 0);
}

} // namespace

bool translateLookupFilter(unsigned base, AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row,
                           Common& c)
{
    switch (base) {
    case 0: translateGradient(in, out, row, c); return true;
    case 7: translateShuffle(in, out, row, c); return true;
    case 29: translateHsl(in, out, row, c); return true;
    case 38: translateDynamicGradient(in, out, row, c); return true;
    case 44: translateCurve(in, out, row, c); return true;
    default: return false;
    }
}

} // namespace SorbexLinker
