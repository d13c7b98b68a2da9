/*
 * Rewrites cooked records of the filters that sample around a pixel, such as warps, blurs and
 * distance, into engine records. The dispatcher at the end picks a translator by base opcode, and
 * that translator moves the fields across one after another: node inputs, size area, pixel size,
 * then scalar parameters. Reads from the cooked record advance through it, so the order of calls
 * is part of the format and must not be rearranged. The copy helpers return small kind codes,
 * which are packed with the tiling into bytes 2 and 3 of the engine record once the fields are
 * copied.
 */
#include "linker/records/Translators.h"

namespace SorbexLinker {

namespace {

// The cooker keeps the tiling of these filters in header bits 24-25.
unsigned tilingOf(const AssemblyRecord& in)
{
    // Two bits, so 0 to 3: a header of 0x02000000 gives 2. Callers place the result at bit 0 or
    // bit 3 of byte 2, depending on the filter.
    return (in.header >> 24) & 3;
}

// Warp: input 1 displaced along the slope of the gradient input.
void translateWarp(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    out.input(in.nodeIndex());
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned pair = copyPixelSize(in, out);
    const unsigned intensity = copyScalar(in, out, (in.header >> 29) & 3, 1.0f);
    out.byte(2) |= uint8_t(tilingOf(in));
    // OR keeps bits already set in the byte. Pair 1 with intensity kind 2 adds 0x12.
    out.byte(3) |= uint8_t(pair << 4 | intensity);
}

// The parameter kinds come from a word of the record, not from the header: two bits each, starting
// at bit 1.
void translateEmboss(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    const uint32_t v = in.word();
    // Holds the place of the flags word ahead of the inputs; its byte is filled in below, when the
    // kinds are known.
    const size_t flags = out.word(0);
    out.input(in.nodeIndex());
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned pair = copyPixelSize(in, out);
    const unsigned intensity = copyScalar(in, out, (v >> 1) & 3, 5.0f);
    const unsigned angle = copyScalar(in, out, (v >> 3) & 3, 0.0f);
    static const float light[4] = {1, 1, 1, 1};
    static const float shadow[4] = {0, 0, 0, 0};
    // Light and shadow are four floats on a colour node and one on a grey node, so grey uses just
    // the first default.
    const unsigned n = c.colour ? 4 : 1;
    const unsigned highlight = copySlot(in, out, (v >> 5) & 3, n, light);
    const unsigned dark = copySlot(in, out, (v >> 7) & 3, n, shadow);
    // Plain assignment works because the word was written as 0. Kinds 1, 2, 0 and 1 pack to 0x61.
    out.byte(flags) = uint8_t(intensity << 6 | angle << 4 | highlight << 2 | dark);
    out.byte(2) |= uint8_t(tilingOf(in));
    out.byte(3) |= uint8_t(pair << 4);
}

// Motion blur: the engine's angled two-input kind.
void translateMotionBlur(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    const uint32_t v = in.word();
    out.input(in.nodeIndex());
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned pair = copyPixelSize(in, out);
    const unsigned intensity = copyScalar(in, out, v & 3, 1.0f);
    const unsigned angle = copyScalar(in, out, (v >> 2) & 3, 0.0f);
    // Here the pixel size takes the low bits and tiling moves up to bits 3-4: pair 1 with tiling 3
    // adds 0x19.
    out.byte(2) |= uint8_t(pair | tilingOf(in) << 3);
    out.byte(3) |= uint8_t(intensity << 3 | angle << 1);
}

// With one scalar and no parameter word, the intensity kind sits in header bits 28-29.
void translateBlur(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned pair = copyPixelSize(in, out);
    const unsigned intensity = copyScalar(in, out, (in.header >> 28) & 3, 10.0f);
    out.byte(2) |= uint8_t(pair | tilingOf(in) << 3);
    out.byte(3) |= uint8_t(intensity << 3);
}

void translateDirectionalBlur(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    const uint32_t v = in.word();
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned pair = copyPixelSize(in, out);
    const unsigned intensity = copyScalar(in, out, v & 3, 10.0f);
    const unsigned angle = copyScalar(in, out, (v >> 2) & 3, 0.0f);
    out.byte(2) |= uint8_t(pair | tilingOf(in) << 3);
    // Each kind lies one bit higher than in motion blur: intensity 1 and angle 2 add 0x18 here,
    // 0x0C there.
    out.byte(3) |= uint8_t(intensity << 4 | angle << 2);
}

// Directional warp: the engine always stores its intensity.
void translateDirectionalWarp(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    const uint32_t v = in.word();
    out.input(in.nodeIndex());
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned pair = copyPixelSize(in, out);
    const unsigned intensity = copyScalar(in, out, (v >> 1) & 3, 10.0f);
    const unsigned angle = copyScalar(in, out, (v >> 3) & 3, 0.0f);
    out.byte(2) |= uint8_t(tilingOf(in));
    // Intensity gets a single bit, set just for kind 2; kinds 0 and 1 give the same byte. Pair 1,
    // intensity 2 and angle 1 add 0x15.
    out.byte(3) |= uint8_t(pair << 4 | (intensity == 2 ? 0x04 : 0) | angle);
}

void translateSharpen(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned pair = copyPixelSize(in, out);
    const unsigned intensity = copyScalar(in, out, (in.header >> 28) & 3, 1.0f);
    out.byte(2) |= uint8_t(tilingOf(in));
    // The pair starts at bit 5 here, not bit 4 as in the warps.
    out.byte(3) |= uint8_t(pair << 5 | intensity << 1);
}

// Normal: "inversedy" flips the y slope (both switches on), "input2alpha"
// fills alpha with the height (alpha mode 1); either may be a program.
void translateNormal(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    const uint32_t v = in.word();
    const size_t flags = out.word(0);
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned pair = copyPixelSize(in, out);
    const unsigned intensity = copyScalar(in, out, v & 3, 1.0f);
    const unsigned inverse = (v >> 2) & 3, alpha = (v >> 4) & 3;
    // Must precede the table lookup below, which has entries for kinds 0 to 2 only.
    if (inverse == 3 || alpha == 3)
        malformed(in.node(), "normal switch kind 3");
    // Kind 2 means a program follows in the record. The inversion program comes before the alpha
    // one, in both reading and writing.
    if (inverse == 2)
        out.program(in.program(Tev::Bytecode::TypeFloat1));
    if (alpha == 2)
        out.program(in.program(Tev::Bytecode::TypeFloat1));
    // Maps the inversion kind to the engine's two bits: off 0, constant on 2, program 3.
    static const uint8_t switches[3] = {0, 2, 3};
    out.byte(flags) = uint8_t(alpha);
    out.byte(2) |= uint8_t(tilingOf(in));
    out.byte(3) |= uint8_t(pair << 4 | intensity << 2 | switches[inverse]);
}

// Distance: with a source the colour of the nearest seed is copied (second
// input); combined with the distance, that colour fades with it (mask).
void translateDistance(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    const uint32_t v = in.word();
    const unsigned mode = v & 3;
    // The second node index is read in modes 1 and 3 alone; reading it in another mode would
    // consume the field that follows.
    const bool source = mode == 1 || mode == 3;
    out.input(in.nodeIndex());
    if (source)
        out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    const unsigned pair = copyPixelSize(in, out);
    const unsigned distance = copyScalar(in, out, (v >> 2) & 3, 10.0f);
    out.byte(2) |= uint8_t(tilingOf(in));
    // Mode 3 sets both source and mask bits: with pair 1 and distance kind 1 the byte gains 0x1D.
    out.byte(3) |= uint8_t(pair << 4 | distance | (source ? 0x04 : 0) | (mode == 3 ? 0x08 : 0));
}

} // namespace

// An unknown opcode returns before either record is touched, so the caller can still hand both to
// another translator.
bool translateNeighbourhoodFilter(unsigned base, AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row,
                                  Common& c)
{
    switch (base) {
    case 14: translateWarp(in, out, row, c); return true;
    case 16: translateEmboss(in, out, row, c); return true;
    case 18: translateMotionBlur(in, out, row, c); return true;
    case 20: translateBlur(in, out, row, c); return true;
    case 22: translateDirectionalBlur(in, out, row, c); return true;
    case 24: translateDirectionalWarp(in, out, row, c); return true;
    case 26: translateSharpen(in, out, row, c); return true;
    case 37: translateNormal(in, out, row, c); return true;
    case 42: translateDistance(in, out, row, c); return true;
    default: return false;
    }
}

} // namespace SorbexLinker
