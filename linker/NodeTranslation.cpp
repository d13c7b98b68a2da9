#include "linker/NodeTranslation.h"

#include "bytecode/Value.h"
#include "linker/AssemblyReader.h"
#include "linker/LinkerBytes.h"
#include "linker/LinkerFailure.h"
#include "linker/SorbexLinker.h"
#include "linker/records/Translators.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace SorbexLinker {

// How an assembly record becomes an engine record.
//
// Every record: the assembly header word gives the opcode (base opcode, +1
// for a colour node), log2 width (bits 8-11) and height (bits 12-15), a
// dynamic size (bit 16: its "outputsize" program becomes the engine's
// dynamic-size word, converted to two floats), the component type (bits
// 20-21, written where the row below says) and the tiling of class-3
// records (bits 24-25, written into byte 2 bits 5-7). Byte 0 of the engine
// record is the engine kind, bit 7 set when a consumer samples the result
// through its mipmaps; byte 1 is log2 width << 4 | log2 height. A random
// seed area is skipped by every kind but the processors. Parameter values
// of kind None are written inline with the filter's default, Constant values
// inline (selector 1), Dynamic values as a program in the code block
// (selector 2), so the engine's own defaults never decide a result.
//
// | assembly (type, opcode) | engine kind | header bits of the engine record | parameter slots, in order |
// |---|---|---|---|
// | 0 "gradient", 0/1 | 0/1 | +4 "input1"; +8 u16 key count; +10 u16 key encoding = header bit 24 (midpoints) \| bit 25 (float keys) << 1; +12 binary offset of the key block's copy in the constant data (0 without keys); b3 bit 4 "addressingrepeat" | none |
// | 1 "blend", 2/3 | 2/3 | +4: byte 4 bits 4-7 mode (copy, add, subtract, multiply, add-sub, max, min, switch keep their numbers; divide 8 -> 12, overlay 9 -> 8, soft light 11 -> 9, screen 10 -> 10), byte 4 bit 0 alpha mode bit 1; +8 "source"; +12 "destination"; b2 bit 1 "colorblending" 0 (use source alpha); b3 bit 5 alpha mode bit 0; alpha mode = "colorblending" 2 (straight: merge) or 3 (premultiplied), else "alphablending"; b3 bit 4 an "opacity" input follows; b3 bits 0-1 and 2-3 = 1 for a rectangle mask, 2 for a vector mask | [opacity input node]; "opacitymult" (b3 bits 6-7, default 1); [mask rectangle, four u16; or the binary offset of the vector mask's shape list in the constant data (vector/ShapeTranslation.cpp)] |
// | 2 "transformation", 4/5 | 4/5 | +4: byte 4 bits 0-4 mip level (31 none, 30 program), bits 5-6 offset selector; +8 "input1"; b2 bits 1-2 wrap = tiling; b3 bit 1 "filtering" bilinear (word bit 5); b3 bits 2-4 matrix selector; b3 bits 5-6 matte selector | [mip level program]; "matrix22" (identity); "offset" (0, 0); "mattecolor" ((0, 0, 0, 0); not written with tiling 3) |
// | 3 "grayscaleconversion", 6 | 6 | +4 "input1"; b2 bit 0 "alphamult"; b3 bits 6-7 and 4-5 selectors | "channelsweights" ((0.33, 0.33, 0.33, 0)); "mattelevel" (1) |
// | 4 "shuffle", 7 | 7 | +4 the four selector bytes (0-3 channels of "input1", 4-7 of "input2"); +8 "input1"; +12 "input2" | none |
// | 5 "fxmaps", 8/9 | 8/9 | b3 bits 0-1 tiling; +4: b4 bit 0 "culling", b4 bit 2 dynamic size, bytes 6-7 pattern input count; +8 pattern tree in the constant data (fxmap/PatternTranslation.cpp); b3 bits 4-5 background (3: input), 6-7 "hurst", 2-3 "opacitymult"; b4 bits 5-6 "renderroi", 3-4 "tilingroi" | pattern input node indices; background; "hurst" (level factor); "opacitymult" (intensity); "renderroi" (range A); "tilingroi" (range B) |
// | 6 "svg", 10/11 | 10/11 | +4 binary offset of the shape list in the constant data (vector/ShapeTranslation.cpp); b3 bit 3 dynamic size; b3 bits 5-6 background (3: input) | background |
// | 7 "uniform", 12/13 | 12/13 | b2 bits 0-1 selector | "outputcolor" ((0, 0, 0, 1); grey 0) |
// | 8 "warp", 14/15 | 14/15 | +4 "input1"; +8 "inputgradient"; b2 bits 0-1 wrap = tiling; b3 bits 4-5 pixel-size selector; b3 bits 0-1 | [pixel size, two floats or a program]; "intensity" (1) |
// | 9 "emboss", 16/17 | 16/17 | +4: byte 4 bits 6-7, 4-5, 2-3, 0-1 selectors; +8 "input1"; +12 "inputgradient"; b2 bits 0-1 wrap; b3 bits 4-5 pixel size | [pixel size]; "intensity" (5); "lightangle" (0); "highlightcolor" ((1, 1, 1, 1); grey one value); "shadowcolor" ((0, 0, 0, 0); grey one value) |
// | 10 "motionblur", 18/19 | 18/19 | +4 "input1"; +8 "inputgradient"; b2 bits 0-1 pixel size; b2 bits 3-4 wrap; b3 bits 3-4 and 1-2 | [pixel size]; "intensity" (1); "shiftangle" (0) |
// | 11 "blur", 20/21 | 20/21 | +4 "input1"; b2 bits 0-1 pixel size; b2 bits 3-4 wrap; b3 bits 3-4 | [pixel size]; "intensity" (10) |
// | 12 "dirmotionblur", 22/23 | 22/23 | +4 "input1"; b2 bits 0-1 pixel size; b2 bits 3-4 wrap; b3 bits 4-5 and 2-3 | [pixel size]; "intensity" (10); "mblurangle" (0) |
// | 13 "directionalwarp", 24/25 | 24/25 | +4 "input1"; +8 "inputintensity"; b2 bits 0-1 wrap; b3 bits 4-5 pixel size; b3 bit 2 the intensity is a program; b3 bits 0-1 | [pixel size]; "intensity" (always written; 10); "warpangle" (0) |
// | 14 "sharpen", 26/27 | 26/27 | +4 "input1"; b2 bits 0-1 wrap; b3 bits 5-6 pixel size; b3 bits 1-2 | [pixel size]; "intensity" (1) |
// | 15 "hsl", 29 | 29 | +4 "input1"; b3 bits 5-6, 3-4, 1-2 | "hue", "saturation", "luminosity" (0.5 each) |
// | 16 "levels", 30/31 | 30/31 | +4 "input1"; b2 bit 0 and b3 bit 7: first and second value are programs; b3 bits 5-6, 3-4, 1-2 selectors; b3 bit 0 "clampinterm" | "levelinlow" (0); "levelinhigh" (1); "levelinmid" (0.5); "leveloutlow" (0); "levelouthigh" (1) |
// | 17 "bitmap", 32/33 | 32/33 | +4: resource index of the embedded pixels (-1 none), or with b2 bit 3 the value slot of the graph image input; b3 bits 0-5 embedded kind (0 raw, 4 JPEG); b2 bits 0-1 = 2 when a JPEG carries an alpha JPEG | none |
// | 18 "text", 34/35 | 34/35 | +4: b4 bits 0-1 tiling, 4-5 "alignment" (3: program), 6-7 "fontsize"; +8 binary offset of the code points, +12 of the font (text/TextTranslation.cpp); b2 bit 0 dynamic size; b3 bits 6-7 background (3: input), 4-5 "frontcolor", 2-3 "matrix22", 0-1 "position" | background; "frontcolor"; "matrix22"; "position"; "fontsize"; ["alignment" program] |
// | 19 "normal", 37 | 37 | +4: byte 4 bits 0-1 "input2alpha" (0, 1, or 2 a program); +8 "input1"; b2 bits 0-1 wrap; b3 bits 4-5 pixel size; b3 bits 2-3 "intensity"; b3 bits 0-1 "inversedy" (0 off, 2 on, 3 a program) | [pixel size]; "intensity" (1); ["inversedy" program]; ["input2alpha" program] |
// | 21 "dyngradient", 38/39 | 38/39 | +4 "input1"; +8 "input2"; b3 bit 3 "addressingrepeat"; b3 bit 6 "uvselector"; b3 bits 4-5 | "coordinate" (0) |
// | 22 "pixelprocessor", 25 "valueprocessor", 40/41 | 40/41 | b2 bit 4 dynamic size (its program at +4); then the function: a value processor's program in the code block, a pixel processor's program record in the constant data (GLSL generated from "perpixel", processors/GlslGenerator.cpp, with the same program as CPU fall-back); b2 bit 0: input count and node indices follow; b2 bit 1: a set-up program whose value is the seed | none |
// | 23 "distance", 42/43 | 42/43 | +4 "mask"; +8 "source" (b3 bit 2, when connected); b3 bit 3 "combinedistance" with a source; b2 bits 0-1 tiling; b3 bits 4-5 pixel size; b3 bits 0-1 | [pixel size]; "distance" (10) |
// | 24 "curve", 44/45 | 44/45 | +4 "input1"; +8 byte size of the curve block; +12 binary offset of its copy in the constant data (one curve grey, five colour); b3 bit 6 "addressingrepeat" | none |
//
// The tiling of the neighbourhood filters (header bits 24-25) also goes
// into byte 2 bits 5-7 like every tiled kind's. The cooker's pixel size
// (header bits 26-27, the end of the size area) is the engine's per-axis
// pair; without one the engine's (1, 1) applies. The assembly names no
// region, so no record gets one.
// Raw bitmap pixels are stored with the node's channel count (one or four;
// three-channel rows get an opaque alpha) at their stored precision, which
// also gives the component type. Every other opcode comes back unsupported.
namespace {

const std::vector<NodeMappingRow> kTable = {
    {0, "gradient", 0, 1, 2, 4, 2, 2},
    {2, "blend", 2, 3, 2, 4, 2, 2},
    {4, "transformation", 4, 5, 3, 0, 2, 3},
    {6, "grayscaleconversion", 6, 6, 2, 4, 2, 2},
    {7, "shuffle", 7, 7, 2, 4, 2, 2},
    {8, "fxmaps", 8, 9, 4, 2, 2, 3},
    {10, "svg", 10, 11, 3, 3, 2, 3},
    {12, "uniform", 12, 13, 3, 7, 2, 3},
    {14, "warp", 14, 15, 2, 4, 2, 2},
    {16, "emboss", 16, 17, 2, 4, 2, 2},
    {18, "motionblur", 18, 19, 3, 0, 3, 5},
    {20, "blur", 20, 21, 3, 2, 3, 0},
    {22, "dirmotionblur", 22, 23, 3, 0, 3, 6},
    {24, "directionalwarp", 24, 25, 2, 4, 2, 2},
    {26, "sharpen", 26, 27, 2, 4, 2, 2},
    {29, "hsl", 29, 29, 2, 4, 2, 2},
    {30, "levels", 30, 31, 2, 4, 2, 2},
    {32, "bitmap", 32, 33, 2, 2, 3, 6},
    {34, "text", 34, 35, 2, 0, 2, 3},
    {37, "normal", 37, 37, 2, 4, 2, 2},
    {38, "dyngradient", 38, 39, 2, 4, 2, 2},
    {40, "pixelprocessor", 40, 41, 2, 4, 2, 2},
    {42, "distance", 42, 43, 2, 4, 2, 2},
    {44, "curve", 44, 45, 2, 4, 2, 2},
};

using Tev::Bytecode::TypeFloat1;
using Tev::Bytecode::TypeFloat2;
using Tev::Bytecode::TypeFloat4;

bool singleKind(unsigned opcode)
{
    return opcode == 6 || opcode == 7 || opcode == 29 || opcode == 37;
}

// Opcodes whose header bits 24-25 hold the tiling.
bool tiledClass(unsigned base)
{
    switch (base) {
    case 4: case 8: case 14: case 16: case 18: case 20: case 22: case 24: case 26: case 34: case 37: case 42:
        return true;
    default:
        return false;
    }
}

unsigned copySlot(AssemblyRecord& in, EngineRecord& out, uint32_t, unsigned kind, unsigned count,
                  const float* defaults)
{
    return SorbexLinker::copySlot(in, out, kind, count, defaults);
}

LinkNode unsupported(const std::string& reason)
{
    LinkNode node;
    node.supported = false;
    node.failureCode = SORBEX_LINKER_UNSUPPORTED;
    node.failure = reason;
    return node;
}

void translateBlend(AssemblyRecord& in, EngineRecord& out, uint32_t index, const NodeMappingRow& row,
                    const Common& c)
{
    static const uint8_t modes[12] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 8, 10, 9};
    const uint32_t w = in.word();
    const unsigned mode = w & 0xF;
    if (mode > 11)
        throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, "blend mode " + std::to_string(mode));
    const unsigned colourBlending = (w >> 11) & 3;
    const unsigned maskKind = (w >> 6) & 3;
    if (maskKind > 2)
        malformed(index, "blend mask kind 3");
    const uint32_t background = in.nodeIndex();
    const uint32_t foreground = in.nodeIndex();
    out.word(uint32_t(modes[mode]) << 4);
    out.input(foreground);
    out.input(background);
    copySizeArea(in, out, row, c);
    // Alpha mode: 0 keeps the background's alpha, 1 blends it, 2 merges
    // straight colours by the foreground's alpha, 3 lays premultiplied
    // colours over; its high bit is byte 4 bit 0.
    const unsigned alphaMode = colourBlending >= 2 ? colourBlending : (w & 0x100) ? 1 : 0;
    if (colourBlending == 0)
        out.byte(2) |= 0x02;
    out.byte(3) |= uint8_t((alphaMode & 1) << 5);
    out.byte(4) |= uint8_t(alphaMode >> 1);
    unsigned opacityKind = (w >> 4) & 3;
    if (opacityKind == 3) {
        out.byte(3) |= 0x10;
        out.input(in.nodeIndex());
        opacityKind = (w >> 9) & 3;
    }
    const float one = 1.0f;
    out.byte(3) |= uint8_t(copySlot(in, out, index, opacityKind, 1, &one) << 6);
    if (maskKind == 1) {
        const uint16_t left = in.half(), top = in.half(), right = in.half(), bottom = in.half();
        out.word(uint32_t(left) | uint32_t(top) << 16);
        out.word(uint32_t(right) | uint32_t(bottom) << 16);
        out.byte(3) |= 0x01 | 0x04;
    } else if (maskKind == 2) {
        // The shapes of a vector mask, as a shape list in the constant data.
        ConstantBlock shapes = vectorMaskBlock(in.graph(), index, in.word());
        shapes.recordBinaryFields.push_back(out.word(0));
        out.constant(std::move(shapes));
        out.byte(3) |= 0x02 | 0x08;
    }
}

void translateTransform(AssemblyRecord& in, EngineRecord& out, LinkNode& node, uint32_t index,
                        const NodeMappingRow& row, const Common& c)
{
    const uint32_t w = in.word();
    const uint32_t source = in.nodeIndex();
    const unsigned mip = w & 0x1F;
    const size_t fixedAt = out.word(mip);
    out.input(source);
    if (mip != 31)
        node.mipmappedInputs.push_back(source);
    copySizeArea(in, out, row, c);
    if (mip == 30)
        out.program(in.program(TypeFloat1));
    static const float identity[4] = {1, 0, 0, 1};
    static const float zeros[4] = {0, 0, 0, 0};
    const unsigned matrix = copySlot(in, out, index, (w >> 6) & 3, 4, identity);
    const unsigned offset = copySlot(in, out, index, (w >> 25) & 3, 2, zeros);
    unsigned matte = 0;
    if (c.tiling != 3)
        matte = copySlot(in, out, index, (w >> 28) & 3, c.colour ? 4 : 1, zeros);
    out.byte(fixedAt) = uint8_t(mip | offset << 5);
    out.byte(2) |= uint8_t(c.tiling << 1);
    // Word bit 5 is set for "filtering" 0, bilinear: the engine's filtering switch.
    out.byte(3) |= uint8_t((w & 0x20) ? 0x02 : 0);
    out.byte(3) |= uint8_t(matrix << 2 | matte << 5);
}

void translateGrayscale(AssemblyRecord& in, EngineRecord& out, uint32_t index, const NodeMappingRow& row,
                        const Common& c)
{
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    static const float weights[4] = {0.33f, 0.33f, 0.33f, 0.0f};
    const float one = 1.0f;
    const unsigned weightsSelector = copySlot(in, out, index, (in.header >> 24) & 3, 4, weights);
    const unsigned levelSelector = copySlot(in, out, index, (in.header >> 26) & 3, 1, &one);
    out.byte(2) |= uint8_t((in.header >> 28) & 1);
    out.byte(3) |= uint8_t(weightsSelector << 6 | levelSelector << 4);
}

void translateUniform(AssemblyRecord& in, EngineRecord& out, uint32_t index, const NodeMappingRow& row,
                      const Common& c)
{
    copySizeArea(in, out, row, c);
    static const float colour[4] = {0, 0, 0, 1};
    out.byte(2) |= uint8_t(copySlot(in, out, index, (in.header >> 24) & 3, c.colour ? 4 : 1, colour));
}

void translateLevels(AssemblyRecord& in, EngineRecord& out, uint32_t index, const NodeMappingRow& row,
                     const Common& c)
{
    const uint32_t w = in.word();
    out.input(in.nodeIndex());
    copySizeArea(in, out, row, c);
    static const float defaults[5] = {0.0f, 1.0f, 0.5f, 0.0f, 1.0f};
    unsigned selectors[5];
    for (unsigned i = 0; i < 5; ++i) {
        const float d[4] = {defaults[i], defaults[i], defaults[i], defaults[i]};
        selectors[i] = copySlot(in, out, index, (w >> (2 * i)) & 3, c.colour ? 4 : 1, d);
    }
    out.byte(2) |= uint8_t(selectors[0] == 2 ? 1 : 0);
    out.byte(3) |= uint8_t((selectors[1] == 2 ? 0x80 : 0) | selectors[2] << 5 | selectors[3] << 3 | selectors[4] << 1);
    out.byte(3) |= uint8_t((w & 0x400) ? 0 : 1);
}

// Bytes of a baseline JPEG stream from its start marker to its end marker.
uint64_t jpegLength(const uint8_t* data, uint64_t available)
{
    if (available < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return 0;
    uint64_t at = 2;
    while (at + 1 < available) {
        if (data[at] != 0xFF)
            return 0;
        while (at + 1 < available && data[at + 1] == 0xFF)
            ++at;
        if (at + 1 >= available)
            return 0;
        const uint8_t marker = data[at + 1];
        if (marker == 0xD9)
            return at + 2;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (at + 4 > available)
            return 0;
        const uint64_t length = uint64_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || !fits(at + 2, length, available))
            return 0;
        at += 2 + length;
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart.
            while (at + 1 < available &&
                   !(data[at] == 0xFF && data[at + 1] != 0 && !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7)))
                ++at;
        }
    }
    return 0;
}

// A compressed bitmap block of the assembly: the stream's 32-bit byte count,
// then the stream, which must end (its end marker) within that count.
struct JpegBlock {
    const uint8_t* stream = nullptr;
    uint32_t length = 0;
};

JpegBlock jpegBlock(const AssemblyGraph& graph, uint32_t offset, uint32_t index, const char* what)
{
    if (offset == 0 || !fits(offset, 4, graph.dataSize))
        malformed(index, what);
    JpegBlock block;
    block.length = loadU32(graph.data + offset);
    block.stream = graph.data + offset + 4;
    if (!fits(uint64_t(offset) + 4, block.length, graph.dataSize) || jpegLength(block.stream, block.length) == 0)
        malformed(index, what);
    return block;
}

void maxComponent(uint8_t* p, unsigned bytesPerChannel)
{
    switch (bytesPerChannel) {
    case 1: p[0] = 0xFF; break;
    case 2: storeU16(p, 0xFFFF); break;
    default: storeU32(p, floatBits(1.0f)); break;
    }
}

void translateBitmap(AssemblyRecord& in, EngineRecord& out, LinkNode& node, const AssemblyGraph& graph,
                     uint32_t index, const NodeMappingRow& row, Common& c)
{
    const unsigned code = in.header >> 24;
    if (code == 0) {
        const uint32_t uid = in.word();
        const auto it = std::lower_bound(graph.inputs.begin(), graph.inputs.end(), uid,
                                         [](const AssemblyInput& i, uint32_t u) { return i.uid < u; });
        if (it == graph.inputs.end() || it->uid != uid || it->kind != 5)
            malformed(index, "bitmap of input " + std::to_string(uid) + ", which is no image input");
        node.showsInput = true;
        node.inputUid = uid;
        node.inputSlotField = out.word(0);
        out.byte(2) |= 0x08;
        copySizeArea(in, out, row, c);
        return;
    }
    const bool jpeg = code == 8 || code == 9;
    const unsigned channelCode = code & 3;
    const unsigned precisionBits = code & ~3u;
    if (!jpeg && (channelCode == 0 || (precisionBits != 0 && precisionBits != 4 && precisionBits != 16 &&
                                       precisionBits != 32)))
        malformed(index, "bitmap format code " + std::to_string(code));
    const uint32_t colourOffset = in.word();
    const uint32_t alphaOffset = code == 9 ? in.word() : 0;
    if ((in.header >> 22) & 3)
        in.word();
    if (c.dynamicSize)
        malformed(index, "a bitmap with pixels has a dynamic size");
    const size_t field = out.word(0xFFFFFFFFu);
    if (colourOffset == 0)
        return; // nothing usable: transparent black
    node.hasResource = true;
    node.resourceField = field;
    if (jpeg) {
        const JpegBlock colour = jpegBlock(graph, colourOffset, index, "bitmap JPEG stream");
        JpegBlock alpha;
        if (code == 9) {
            alpha = jpegBlock(graph, alphaOffset, index, "bitmap alpha JPEG stream");
            out.byte(2) |= 0x02;
        }
        appendU32(node.resource, colour.length);
        if (code == 9)
            appendU32(node.resource, alpha.length);
        node.resource.insert(node.resource.end(), colour.stream, colour.stream + colour.length);
        if (code == 9)
            node.resource.insert(node.resource.end(), alpha.stream, alpha.stream + alpha.length);
        out.byte(3) = uint8_t((out.byte(3) & 0xC0) | 4);
        return;
    }
    static const unsigned storedChannels[4] = {0, 1, 3, 4};
    const unsigned channels = storedChannels[channelCode];
    const unsigned precision = precisionBits == 0 ? 0 : precisionBits == 4 ? 1 : precisionBits == 16 ? 2 : 3;
    static const unsigned bytesPerChannel[4] = {1, 2, 2, 4};
    const unsigned bpc = bytesPerChannel[precision];
    const unsigned target = c.colour ? 4 : 1;
    if (channels > 1 && target == 1)
        throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, "colour pixels in a grayscale bitmap");
    const uint64_t pixels = uint64_t(1) << (c.log2Width + c.log2Height);
    if (!fits(colourOffset, pixels * channels * bpc, graph.dataSize))
        malformed(index, "bitmap pixels run past the data");
    // The stored precision is what the pixels are.
    c.format = precision;
    const uint8_t* from = graph.data + colourOffset;
    node.resource.resize(size_t(pixels * target * bpc));
    uint8_t* to = node.resource.data();
    for (uint64_t p = 0; p < pixels; ++p, from += channels * bpc, to += target * bpc) {
        if (channels == target) {
            std::memcpy(to, from, target * bpc);
        } else if (channels == 3) {
            std::memcpy(to, from, 3 * bpc);
            maxComponent(to + 3 * bpc, bpc);
        } else {
            for (unsigned k = 0; k < 3; ++k)
                std::memcpy(to + k * bpc, from, bpc);
            maxComponent(to + 3 * bpc, bpc);
        }
    }
}

} // namespace

const std::vector<NodeMappingRow>& nodeMappingTable()
{
    return kTable;
}

const NodeMappingRow* findNodeMapping(unsigned assemblyOpcode)
{
    for (const NodeMappingRow& row : kTable)
        if (row.assemblyOpcode == assemblyOpcode)
            return &row;
    return nullptr;
}

LinkNode translateNode(const AssemblyGraph& graph, uint32_t index)
{
    if (graph.nodeOffsets[index] == 0)
        return unsupported("node " + std::to_string(index) + " has no record");
    AssemblyRecord in(graph, index);
    if (!(in.header & 0x80000))
        malformed(index, "record header without its marker bit");
    Common c;
    c.opcode = in.header & 0xFF;
    c.colour = !singleKind(c.opcode) && (c.opcode & 1);
    const unsigned base = singleKind(c.opcode) ? c.opcode : c.opcode & ~1u;
    c.log2Width = (in.header >> 8) & 0xF;
    c.log2Height = (in.header >> 12) & 0xF;
    c.dynamicSize = (in.header & 0x10000) != 0;
    c.format = (in.header >> 20) & 3;
    c.tiling = tiledClass(base) ? (in.header >> 24) & 3 : 0;
    const NodeMappingRow* row = findNodeMapping(base);
    if (!row)
        return unsupported("node " + std::to_string(index) + ": opcode " + std::to_string(c.opcode));

    LinkNode node;
    EngineRecord out(node);
    try {
        switch (base) {
        case 2: translateBlend(in, out, index, *row, c); break;
        case 4: translateTransform(in, out, node, index, *row, c); break;
        case 6: translateGrayscale(in, out, index, *row, c); break;
        case 12: translateUniform(in, out, index, *row, c); break;
        case 30: translateLevels(in, out, index, *row, c); break;
        case 32: translateBitmap(in, out, node, graph, index, *row, c); break;
        case 8: translatePattern(in, out, c.colour); break;
        case 10: translateShapes(in, out, c.colour); break;
        case 34: translateText(in, out, c.colour); break;
        case 40: translateProcessor(in, out, c.colour); break;
        default:
            if (!translateLookupFilter(base, in, out, *row, c) && !translateNeighbourhoodFilter(base, in, out, *row, c))
                return unsupported("node " + std::to_string(index) + ": opcode " + std::to_string(c.opcode));
        }
    } catch (const LinkerFailure& failure) {
        if (failure.code() != SORBEX_LINKER_UNSUPPORTED)
            throw;
        return unsupported("node " + std::to_string(index) + ": " + failure.what());
    }
    out.byte(0) = c.colour ? row->colourKind : row->greyKind;
    out.byte(1) = uint8_t(c.log2Width << 4 | c.log2Height);
    out.byte(row->componentByte) |= uint8_t(c.format << row->componentBit);
    out.byte(2) |= uint8_t(c.tiling << 5);
    return node;
}

} // namespace SorbexLinker
