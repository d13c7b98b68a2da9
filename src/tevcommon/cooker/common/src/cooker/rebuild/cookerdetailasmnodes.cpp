// The record layouts of the node kinds and of FX-map trees, as read back by
// the assembly graph builder.
#include "cooker/rebuild/PrecompiledGraph.h"
#include "cooker/Context.h"
#include "cooker/rebuild/cookerdetailasmfuncgraph.h"
#include "cooker/rebuild/cookerdetailasmgraph.h"
#include "image/core/DebugListener.h"
#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Function.h"
#include "vgrdata/library/Functions.h"
#include "vgrdatacontrol/reading/AssemblyBytes.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tev::Cooker::Detail {

namespace {

const char kSourceFile[] = "cookerdetailasmgraph";
constexpr int32_t kSeparateAlphaLine = 261;
// XORed with a node's number to form its uid: number 0 gives 0xFEED0000 and number 3 gives
// 0xFEED0003. buildFxMapNode applies it both to a node and to the connections that point at it, so
// the two must stay in step.
constexpr uint32_t kFxNodeUidMask = 0xFEED0000;
constexpr uint32_t kTextNodeUid = 0xBEEFBEEF;
constexpr uint32_t kGetStringFunction = 14;
constexpr uint32_t kTiling = 1;
constexpr uint32_t kPixelSize = 2;
constexpr uint32_t kTilingAndPixelSize = kTiling | kPixelSize;
constexpr int32_t kValueProcessorFilter = 25;

bool bit(uint32_t word, unsigned index)
{
    return ((word >> index) & 1u) != 0;
}

// The default mask takes two bits, the width of most parameter modes. The shift must stay below
// 32.
uint32_t field(uint32_t word, unsigned shift, uint32_t mask = 3)
{
    return (word >> shift) & mask;
}

// The shift count is taken modulo 32, so it is defined for any exponent read from the data: 3
// gives 8, -2 gives 0.25 and 32 wraps round to 1.
float powerOfTwo(int32_t e)
{
    if (e >= 0)
        return float(int32_t(uint32_t(1) << (uint32_t(e) & 31)));
    // Widening to 64 bits before the negation keeps the smallest 32-bit exponent from overflowing.
    return 1.0f / float(int32_t(uint32_t(1) << (uint32_t(-int64_t(e)) & 31)));
}

// Turns the kind byte of a record into a filter type. Most types cover an even kind and the odd
// one after it, but 6 and 7 map to different types. Kinds 28 and 36, and everything from 46 up,
// fall back to 7, the type also used by kinds 12 and 13.
int32_t filterTypeOf(uint32_t kind)
{
    static const int8_t types[46] = {0,  0,  1,  1,  2,  2,  3,  4,  5,  5,  6,  6,  7,  7,  8,  8,
                                     9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 7,  15, 16, 16,
                                     17, 17, 18, 18, 7,  19, 21, 21, 22, 22, 23, 23, 24, 24};
    return kind < 46 ? types[kind] : 7;
}

// Byte size of an uncompressed bitmap. An unknown format gives 0, which readBitmap takes as no
// block. The arithmetic is 64-bit because 2^30 pixels at 16 bytes each do not fit in 32 bits.
uint64_t bitmapLength(uint32_t format, uint64_t pixels)
{
    switch (format) {
    case 1: return pixels;
    case 2: return 3 * pixels;
    case 3: return 4 * pixels;
    case 5:
    case 17: return 2 * pixels;
    case 6:
    case 18: return 6 * pixels;
    case 7:
    case 19: return 8 * pixels;
    case 33: return 4 * pixels;
    case 34: return 12 * pixels;
    case 35: return 16 * pixels;
    default: return 0;
    }
}

// Returns a pointer into the unpacked data, not a copy, so whoever keeps it depends on that data
// staying alive. A range that does not fit gives null, which callers must check.
const uint8_t* blockAt(const Qmx::Asm::UnpackedData& data, uint32_t offset, uint64_t length)
{
    if (data.data == nullptr || !Qmx::Asm::fits(offset, length, data.size))
        return nullptr;
    return data.data + offset;
}

// A compressed block starts with a 32-bit payload length, and the result counts that word too: a
// stored 100 gives 104. It is 0 when the length word itself is out of range. Whether the whole
// block fits is left to a second blockAt call.
uint64_t compressedLength(const Qmx::Asm::UnpackedData& data, uint32_t offset)
{
    const uint8_t* at = blockAt(data, offset, 4);
    return at != nullptr ? 4 + uint64_t(Qmx::Asm::readU32(at)) : 0;
}

// The type is the low three bits of an FX-map node's first word. Only 0, 2 and 3 have a set of
// their own; the other values share the one of type 1.
const Tev::VGRData::Desc::ParametersSet* fxMapSet(const Tev::VGRData::Desc::Filter* fxmaps, uint32_t type)
{
    static const char* const names[8] = {"paramset", "markov2", "markovn", "addnode",
                                         "markov2",  "markov2", "markov2", "markov2"};
    return fxmaps != nullptr ? fxmaps->findParametersSet(QString::fromLatin1(names[type & 7])).get() : nullptr;
}

} // namespace

// Reads the part of a record that depends on its kind. The cursor moves with each read, so the
// order of the input, common, param and cursor calls is the record layout itself: moving or
// dropping one makes every later field read from the wrong place. Calls that only unpack bits of
// the header or of a word already read may stand anywhere.
void AsmGraphBuilder::readKind(const AsmGraphView& view, AsmNodeEntry& entry, AsmCursor& cursor)
{
    CompNodeStruct& node = *entry.node;
    const uint32_t h = entry.header;
    // The kind fills the low byte, so bit 0 of the header, tested in several cases below, is
    // simply whether the kind is odd.
    const uint32_t kind = h & 0xFF;
    node.filter = filterOf(filterTypeOf(kind));
    auto common = [&](uint32_t flags) { readCommonParameters(view, entry, cursor, flags); };
    auto param = [&](Text name, uint32_t mode) { return readParameter(view, entry, name, cursor, mode); };
    auto input = [&](Text name) { connectRef(entry, name, cursor); };

    switch (kind) {
    case 0:
    case 1: {
        input("input1");
        const uint32_t count = cursor.u16();
        cursor.skip(2);
        setBoolParameter(node, "addressingrepeat", bit(h, 26));
        const uint32_t keyMode = field(h, 24);
        GradientPtr gradient(new GradientStruct);
        gradient->owner = &node;
        // Any non-zero key mode counts as having midpoints; the exact mode still matters to
        // readGradientKeys.
        gradient->hasMidpoints = keyMode != 0 ? 1 : 0;
        node.gradient = gradient;
        // The record holds only the offset of the keys. They are read through a cursor of their
        // own, so the main one moves by a single word and common parameters follow directly.
        AsmCursor keys(*view.data, cursor.u32());
        readGradientKeys(bit(h, 0), *gradient, keys, count, keyMode);
        common(0);
        if (keyMode == 2 && bit(h, 0))
            Tev::debugWarning("Arrays of separate alpha keys for Gradient nodes are no longer supported\n",
                              kSourceFile, kSeparateAlphaLine);
        break;
    }
    case 2:
    case 3: {
        const uint32_t w = cursor.u32();
        setBoolParameter(node, "alphablending", bit(w, 8));
        // The four bits can hold up to 15; values 12 to 15 are brought down to 11.
        setIntParameter(node, "blendingmode", int32_t(std::min<uint32_t>(w & 15, 11)));
        setIntParameter(node, "colorblending", int32_t(field(w, 11)));
        input("destination");
        input("source");
        common(0);
        // Opacity 3 means a connected input, and opacitymult then keeps the mode from bits 9 and
        // 10. Opacity 1 or 2 replaces that mode: with opacity 2 the parameter is read in mode 2
        // whatever bits 9 and 10 say. Opacity 0 changes nothing.
        const uint32_t opacity = field(w, 4);
        uint32_t mode = field(w, 9);
        if (opacity == 3)
            input("opacity");
        else if (opacity != 0)
            mode = opacity;
        param("opacitymult", mode);
        const uint32_t mask = field(w, 6);
        if (mask == 1) {
            // Four fixed-point numbers where 32768 stands for 1, so 16384 becomes 0.5. The second
            // and third are swapped when stored in the parameter.
            const float q0 = cursor.u16(), q1 = cursor.u16(), q2 = cursor.u16(), q3 = cursor.u16();
            const float scale = 1.0f / 32768.0f;
            setFloat4Parameter(node, "maskrectangle", {q0 * scale, q2 * scale, q1 * scale, q3 * scale});
        } else if (mask == 2) {
            const uint32_t offset = cursor.u32();
            keepBlock(node, offset, rawBlockSize(*view.data, offset));
        }
        break;
    }
    case 4:
    case 5: {
        const uint32_t w = cursor.u32();
        setIntParameter(node, "filtering", bit(w, 5) ? 0 : 1);
        // Five bits with two reserved values. 31 turns mipmapmode to 0, and 30 means that the
        // level is a parameter stored after the common ones. Anything lower is the level itself: 4
        // gives mipmapmode 1 and manualmiplevel 4.
        const uint32_t level = w & 31;
        setIntParameter(node, "mipmapmode", level != 31 ? 1 : 0);
        if (level < 30)
            setIntParameter(node, "manualmiplevel", int32_t(level));
        input("input1");
        common(kTiling);
        if (level == 30)
            param("manualmiplevel", 2);
        // Values 0 to 2 are an ordinary parameter mode. 3 is a diagonal matrix stored as two
        // floats, last element first. 4 to 7 take no further words: the diagonal is made of signed
        // powers of two packed in w.
        const uint32_t matrix = field(w, 6, 7);
        if (matrix <= 2) {
            param("matrix22", matrix);
        } else if (matrix == 3) {
            const float a = cursor.f32();
            const float b = cursor.f32();
            setFloat4Parameter(node, "matrix22", {b, 0.0f, 0.0f, a});
        } else {
            // The casts to int8_t restore the sign of the exponents. With matrix 5, ex 1 and ey
            // stored as 0xFF, that is -1, the diagonal is -2 and 0.5, since bit 0 of the selector
            // negates the first element and bit 1 the last.
            const int32_t ex = int8_t(field(w, 17, 0xFF));
            const int32_t ey = int8_t(field(w, 9, 0xFF));
            const float s1 = bit(matrix, 0) ? -1.0f : 1.0f;
            const float s2 = bit(matrix, 1) ? -1.0f : 1.0f;
            setFloat4Parameter(node, "matrix22", {powerOfTwo(ex) * s1, 0.0f, 0.0f, powerOfTwo(ey) * s2});
        }
        const uint32_t offset = field(w, 25, 7);
        if (offset <= 2) {
            param("offset", offset);
        } else {
            // The exponent of the second component is stored first. With offset 5, c1 0 and c2 3
            // the result is (-8, 1): bit 0 of the selector negates the first component, bit 1 the
            // second.
            const int32_t c1 = cursor.u16();
            const int32_t c2 = cursor.u16();
            const float t1 = bit(offset, 0) ? -1.0f : 1.0f;
            const float t2 = bit(offset, 1) ? -1.0f : 1.0f;
            setFloat2Parameter(node, "offset", {powerOfTwo(c2) * t1, powerOfTwo(c1) * t2});
        }
        param("mattecolor", field(w, 28));
        break;
    }
    case 6:
        setBoolParameter(node, "alphamult", bit(h, 28));
        input("input1");
        common(0);
        param("channelsweights", field(h, 24));
        param("mattelevel", field(h, 26));
        break;
    case 7: {
        static const Text channels[4] = {"channelred", "channelgreen", "channelblue", "channelalpha"};
        for (Text channel : channels)
            setIntParameter(node, channel, cursor.u8());
        input("input1");
        input("input2");
        common(0);
        break;
    }
    case 8:
    case 9: {
        const uint32_t v = cursor.u32();
        // A zero offset means there is no tree. Otherwise readFxMap follows the offset with
        // cursors of its own and leaves this one where it is.
        const uint32_t root = cursor.u32();
        if (root != 0)
            readFxMap(view, entry, root);
        const uint32_t patterns = field(v, 10, 0xFFFF);
        for (uint32_t j = 0; j < patterns; ++j)
            input(numberedInput("inputpattern", j));
        common(kTiling);
        // Mode 3 is not a parameter mode but marks a connected background, so a reference is read
        // in its place. Kinds 10 and 11 and the text nodes use the same convention.
        if ((v & 3) == 3)
            input("background");
        else
            param("background", v & 3);
        param("hurst", field(v, 2));
        param("opacitymult", field(v, 4));
        param("renderroi", field(v, 6));
        param("tilingroi", field(v, 8));
        break;
    }
    case 10:
    case 11: {
        // The offset word is in the record only when bit 24 is clear. Reading it regardless would
        // swallow the first word of the common parameters.
        if (!bit(h, 24)) {
            const uint32_t offset = cursor.u32();
            keepBlock(node, offset, rawBlockSize(*view.data, offset));
        }
        common(0);
        const uint32_t background = field(h, 25);
        if (background == 3)
            input("background");
        else
            param("background", background);
        break;
    }
    case 12:
    case 13:
        common(0);
        param("outputcolor", field(h, 24));
        break;
    case 14:
    case 15:
        input("input1");
        input("inputgradient");
        common(kTilingAndPixelSize);
        // Eight more bytes are present when the bit is set. Nothing is kept from them, but they
        // must be passed over for the intensity to be read from its own place. Kinds 16, 17, 24
        // and 25 do the same with bit 0 of their own word.
        if (bit(h, 28))
            cursor.skip(8);
        param("intensity", field(h, 29));
        break;
    case 16:
    case 17: {
        const uint32_t v = cursor.u32();
        input("input1");
        input("inputgradient");
        common(kTilingAndPixelSize);
        if (bit(v, 0))
            cursor.skip(8);
        param("intensity", field(v, 1));
        param("lightangle", field(v, 3));
        param("highlightcolor", field(v, 5));
        param("shadowcolor", field(v, 7));
        break;
    }
    case 18:
    case 19: {
        const uint32_t v = cursor.u32();
        input("input1");
        input("inputgradient");
        common(kTilingAndPixelSize);
        param("intensity", v & 3);
        param("shiftangle", field(v, 2));
        break;
    }
    case 20:
    case 21:
    case 26:
    case 27:
        input("input1");
        common(kTilingAndPixelSize);
        param("intensity", field(h, 28));
        break;
    case 22:
    case 23: {
        const uint32_t v = cursor.u32();
        input("input1");
        common(kTilingAndPixelSize);
        param("intensity", v & 3);
        param("mblurangle", field(v, 2));
        break;
    }
    case 24:
    case 25: {
        const uint32_t v = cursor.u32();
        input("input1");
        input("inputintensity");
        common(kTilingAndPixelSize);
        if (bit(v, 0))
            cursor.skip(8);
        param("intensity", field(v, 1));
        param("warpangle", field(v, 3));
        break;
    }
    case 29:
        input("input1");
        common(0);
        param("hue", field(h, 24));
        param("saturation", field(h, 26));
        param("luminosity", field(h, 28));
        break;
    case 30:
    case 31: {
        const uint32_t v = cursor.u32();
        // Stored inverted: a set bit 10 switches the clamping off.
        setBoolParameter(node, "clampinterm", !bit(v, 10));
        input("input1");
        common(0);
        param("levelinlow", v & 3);
        param("levelinhigh", field(v, 2));
        param("levelinmid", field(v, 4));
        param("leveloutlow", field(v, 6));
        param("levelouthigh", field(v, 8));
        break;
    }
    case 32:
    case 33:
        // This may turn the node into an input bridge, but the common parameters are read after it
        // in either case.
        readBitmap(entry, cursor);
        common(0);
        break;
    case 34:
    case 35:
        readText(view, entry, cursor);
        break;
    case 37: {
        const uint32_t v = cursor.u32();
        input("input1");
        common(kTilingAndPixelSize);
        param("intensity", v & 3);
        // Only mode 2 has data in the record. The other values are a plain flag, with 1 and 3 both
        // meaning true; input2alpha below works the same way.
        if (field(v, 2) == 2)
            param("inversedy", 2);
        else
            setBoolParameter(node, "inversedy", field(v, 2) != 0);
        if (field(v, 4) == 2)
            param("input2alpha", 2);
        else
            setBoolParameter(node, "input2alpha", (v & 0x30) != 0);
        break;
    }
    case 38:
    case 39:
        setIntParameter(node, "uvselector", bit(h, 27) ? 1 : 0);
        setBoolParameter(node, "addressingrepeat", bit(h, 24));
        input("input1");
        input("input2");
        common(0);
        param("coordinate", field(h, 25));
        break;
    case 40:
    case 41: {
        const uint32_t v = cursor.u32();
        setBoolParameter(node, "colorswitch", bit(h, 0));
        const uint32_t inputs = v & 0xFFFF;
        for (uint32_t j = 0; j < inputs; ++j)
            input(numberedInput("input", j));
        common(0);
        ParamStruct* perPixel = param("perpixel", 2);
        // Non-zero bits 16 to 18 make this a different filter with the same record. Its function
        // is still stored under "perpixel", so it is read by that name first and then moved to
        // "function".
        if (field(v, 16, 7) != 0) {
            node.filter = filterOf(kValueProcessorFilter);
            if (perPixel != nullptr && perPixel->kind == KindFunctionGraph) {
                const auto* graph = std::get_if<FuncGraphSPtr>(&perPixel->value);
                if (graph != nullptr && *graph && (*graph)->root != nullptr) {
                    // The node yields whatever type the root of its function yields, so a function
                    // without a root leaves the type, and the parameter's name, as they were.
                    node.valueType = (*graph)->root->type;
                    // Holds the parameter across the erase, which drops the entry it lives in. Its
                    // descriptor was looked up for the old name and has to be replaced as well.
                    ParamPtr moved(perPixel);
                    node.parameters.erase("perpixel");
                    moved->desc = node.findParameterDesc("function");
                    *node.parameters.insert("function", ParamPtr()).first = moved;
                }
            }
        }
        break;
    }
    case 42:
    case 43: {
        const uint32_t v = cursor.u32();
        setBoolParameter(node, "colorswitch", bit(h, 0));
        setBoolParameter(node, "combinedistance", bit(v, 1));
        input("mask");
        // The source is optional and takes no room in the record when bit 0 is clear.
        if (bit(v, 0))
            input("source");
        common(kTilingAndPixelSize);
        param("distance", field(v, 2));
        break;
    }
    case 44:
    case 45: {
        input("input1");
        cursor.skip(4);
        setBoolParameter(node, "addressingrepeat", bit(h, 24));
        CurvePtr curve(new CurveStruct);
        curve->owner = &node;
        node.curve = curve;
        // As with gradient keys, the curve data lies elsewhere and is read through a second
        // cursor, so the common parameters follow the offset word.
        AsmCursor data(*view.data, cursor.u32());
        readCurveKeys(bit(h, 0), *curve, data);
        common(0);
        break;
    }
    // Kinds 28 and 36 and those above 45 end here, with no fields read beyond the common ones.
    default: common(0); break;
    }
}

void AsmGraphBuilder::readBitmap(AsmNodeEntry& entry, AsmCursor& cursor)
{
    CompNodeStruct& node = *entry.node;
    const uint32_t format = field(entry.header, 24, 63);
    const uint32_t word = cursor.u32();
    // With format 0 the record stands for a graph input rather than for pixels, and the word is
    // that input's uid instead of an offset.
    if (format == 0) {
        node.kind = CompNodeStruct::InputBridge;
        node.valueType = 0;
        node.uid = word;
        return;
    }
    if (word == 0)
        return;
    const Qmx::Asm::UnpackedData& data = *m_shared.data;
    auto bitmap = std::make_shared<RawDataBitmap>();
    bitmap->format = format;
    uint64_t length = 0;
    // Formats 8 and 9 carry their length in front of the data; for the others it follows from the
    // size and the format.
    if (format == 8 || format == 9) {
        length = compressedLength(data, word);
    } else {
        // The header holds the base-2 logarithms of the two dimensions, four bits each. With 8 and
        // 9 there are 2^17 = 131072 pixels, which in format 3 take 524288 bytes. The sum is at
        // most 30, so the shift cannot overflow.
        const uint64_t pixels = uint64_t(1) << (field(entry.header, 8, 15) + field(entry.header, 12, 15));
        length = bitmapLength(format, pixels);
    }
    // A block that does not lie inside the data area is kept as no block.
    bitmap->block = length != 0 ? blockAt(data, word, length) : nullptr;
    bitmap->length = bitmap->block != nullptr ? length : 0;
    // Format 9 has a second compressed block, whose offset comes next in the record and must be
    // consumed before the common parameters. It is checked on its own, so one block can be missing
    // while the other is kept.
    if (format == 9) {
        const uint32_t second = cursor.u32();
        const uint64_t secondLength = compressedLength(data, second);
        bitmap->secondBlock = secondLength != 0 ? blockAt(data, second, secondLength) : nullptr;
        bitmap->secondLength = bitmap->secondBlock != nullptr ? secondLength : 0;
    }
    ensureAsmNodeData(node).bitmap = bitmap;
}

void AsmGraphBuilder::readText(const AsmGraphView& view, AsmNodeEntry& entry, AsmCursor& cursor)
{
    CompNodeStruct& node = *entry.node;
    const uint32_t v = cursor.u32();
    ensureAsmNodeData(node).fontSlot = cursor.u32();
    // Bit 1 of the flags decides what this word is: the uid of a graph input that supplies the
    // text, or the offset of literal text, where 0 means none.
    const uint32_t t = cursor.u32();
    if (bit(v, 1)) {
        // A text bound to an input becomes a function graph with a single node that fetches the
        // string by the input's identifier. If no input has this uid, the text parameter is not
        // set here.
        if (const ParamInputStruct* bound = m_graph.findInputByUid(t)) {
            ParamPtr text(new ParamStruct);
            text->owner = &node;
            text->relativeTo = 0;
            text->desc = node.findParameterDesc("text");
            text->kind = KindFunctionGraph;
            auto graph = std::make_shared<FuncGraphStruct>(text.get());
            // The node is created before its address is taken. The graph's root points into this
            // container, so adding nodes afterwards could leave that pointer dangling.
            graph->nodes.resize(1);
            FuncNodeStruct& get = graph->nodes.front();
            get.owner = graph.get();
            get.uid = kTextNodeUid;
            get.index = 0;
            get.type = TypeString;
            get.function = m_shared.functions->findByType(kGetStringFunction).get();
            AsmFuncGraphBuilder::setString(get, bound->identifier != nullptr ? bound->identifier : "");
            graph->root = &get;
            text->value = graph;
            *node.parameters.insert("text", ParamPtr()).first = text;
        }
    } else if (t != 0) {
        // Code units of UTF-16, each stored in a 32-bit word.
        AsmCursor units(*view.data, t);
        // The count comes from the data and is not used to reserve memory; the loop stops as soon
        // as the cursor runs past the end, so a damaged count costs little. A character outside
        // the basic plane arrives as two units and is joined by the conversion to UTF-8.
        const uint32_t count = units.u32();
        std::u16string text;
        for (uint32_t i = 0; i < count && !units.overrun(); ++i) {
            const uint32_t unit = units.u32();
            if (!units.overrun())
                text.push_back(char16_t(unit & 0xFFFF));
        }
        setStringParameter(node, "text", QString::fromStdU16String(text).toStdString());
    }
    // A font offset is stored only when bit 0 is clear.
    if (!bit(v, 0)) {
        const uint32_t font = cursor.u32();
        if (font != 0) {
            const uint8_t* at = blockAt(*view.data, font, 8);
            if (at != nullptr)
                keepBlock(node, font, 8 + uint64_t(Qmx::Asm::readU32(at + 4)));
        }
    }
    readCommonParameters(view, entry, cursor, kTiling);
    const uint32_t background = field(v, 2);
    if (background == 3)
        connectRef(entry, "background", cursor);
    else
        readParameter(view, entry, "background", cursor, background);
    readParameter(view, entry, "frontcolor", cursor, field(v, 4));
    // The parameters are read in the order they are stored, which is not the order of their mode
    // bits: matrix22 comes third although its bits are higher than those of position and fontsize.
    readParameter(view, entry, "matrix22", cursor, field(v, 10));
    readParameter(view, entry, "position", cursor, field(v, 6));
    readParameter(view, entry, "fontsize", cursor, field(v, 8));
    // 0 to 2 are the alignment itself; 3 says that it is a parameter in the record, read in mode
    // 2.
    const uint32_t alignment = field(v, 12);
    if (alignment == 3)
        readParameter(view, entry, "alignment", cursor, 2);
    else
        setIntParameter(node, "alignment", int32_t(alignment));
}

// ---- FX-maps ----

void AsmGraphBuilder::readFxMap(const AsmGraphView& view, AsmNodeEntry& entry, uint32_t root)
{
    // Works in two passes: first every reachable node gets a number, then the nodes are filled in.
    // Nodes hold pointers to each other and to their data, so both vectors get their final size in
    // between and must not grow while or after nodes are built.
    CompNodeStruct& node = *entry.node;
    auto fxMap = std::make_shared<FxMapStruct>(&node, "");
    node.addFxMap(fxMap);
    std::map<uint32_t, uint32_t> numbers;
    collectFxMapNodes(view, root, numbers);
    fxMap->fxNodes.resize(numbers.size());
    fxMap->datas.resize(numbers.size());
    // The map runs in order of offset, not of number, which is why buildFxMapNode is given the
    // number to place each node by.
    for (const auto& [offset, number] : numbers)
        buildFxMapNode(view, entry, *fxMap, number, offset, numbers);
    // The root is the first node collected and so has number 0, whatever its offset.
    fxMap->root = fxMap->fxNodes.empty() ? nullptr : &fxMap->fxNodes.front();
}

void AsmGraphBuilder::collectFxMapNodes(const AsmGraphView& view, uint32_t offset,
                                        std::map<uint32_t, uint32_t>& numbers)
{
    // Depth-first pre-order with an explicit stack: a damaged tree cannot
    // exhaust the call stack, and shared or cyclic links end at the map.
    std::vector<uint32_t> pending{offset};
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (at == 0 || numbers.count(at) != 0)
            continue;
        // The size is taken before the insertion, so numbers run from 0 without gaps.
        numbers.emplace(at, uint32_t(numbers.size()));

        AsmCursor cursor(*view.data, at);
        // Only the child links matter in this pass, but the parameters before them have to be
        // skipped exactly as buildFxMapNode reads them. A change to either layout must be made in
        // both, or this pass will follow parameter words as links.
        const uint32_t f = cursor.u32();
        uint32_t children = 0;
        switch (f & 7) {
        case 1:
            cursor.skip(field(f, 4) != 0 ? 4 : 0);
            // The switch takes a word only in mode 2; otherwise it is a flag held in f.
            cursor.skip(field(f, 6) == 2 ? 4 : 0);
            children = 2;
            break;
        case 2:
            cursor.skip(field(f, 4) != 0 ? 4 : 0);
            cursor.skip(field(f, 6) != 0 ? 4 : 0);
            children = field(f, 8, 0xFFFF) >= 3 ? 3 : 2;
            break;
        case 3:
            cursor.skip(field(f, 4) != 0 ? 4 : 0);
            cursor.skip(bit(f, 7) ? 4 : 0);
            children = bit(f, 6) ? 2 : 1;
            break;
        case 0: {
            const uint32_t q = bit(f, 31) ? cursor.u32() : 0;
            // The mask covers bits 4 and 5 and bits 19 to 30, the modes of the seven parameters in
            // the value block. If any of them, or the image index mode in q, is non-zero, one word
            // with the block's offset is present.
            if ((f & 0x7FF80030) != 0 || (q & 3) != 0)
                cursor.skip(4);
            const uint32_t e = field(f, 16);
            // 1 means four separate children, 2 means one child shared by all four outputs, and
            // the rest mean none.
            children = e == 1 ? 4 : (e == 2 ? 1 : 0);
            break;
        }
        default: break;
        }
        std::vector<uint32_t> found;
        for (uint32_t c = 0; c < children && !cursor.overrun(); ++c)
            found.push_back(cursor.u32());
        // A record cut off by the end of the data keeps its number but loses all its children,
        // even those read before the end.
        if (cursor.overrun())
            found.clear();
        // Pushed in reverse so that the first child is on top of the stack and is numbered next,
        // with its whole subtree, before its siblings.
        pending.insert(pending.end(), found.rbegin(), found.rend());
    }
}

void AsmGraphBuilder::buildFxMapNode(const AsmGraphView& view, AsmNodeEntry& entry, FxMapStruct& fxMap,
                                     uint32_t number, uint32_t offset, const std::map<uint32_t, uint32_t>& numbers)
{
    FxMapNodesStruct& fxNode = fxMap.fxNodes.at(number);
    FxMapDatasStruct& data = fxMap.datas.at(number);
    AsmCursor cursor(*view.data, offset);
    const uint32_t f = cursor.u32();
    const uint32_t type = f & 7;
    const auto* set = fxMapSet(filterOf(5), type);
    fxNode.owner = entry.node;
    fxNode.uid = int32_t(number ^ kFxNodeUidMask);
    fxNode.desc = set;
    fxNode.data = &data;
    data.owner = entry.node;
    data.uid = fxNode.uid;
    data.desc = set;

    auto param = [&](Text name, uint32_t mode) { return readParameter(view, entry, name, cursor, mode, &data); };
    // A zero word, or an offset that got no number in the first pass, makes no connection. The
    // source may not have been built yet, but its address and uid are already settled by its
    // number.
    auto child = [&](Text name, uint32_t word) {
        auto found = numbers.find(word);
        if (word == 0 || found == numbers.end())
            return;
        FxMapNodesStruct& source = fxMap.fxNodes.at(found->second);
        fxNode.inputs.push_back({name, int32_t(found->second ^ kFxNodeUidMask), &source});
    };

    switch (type) {
    case 1:
        param("randomseed", field(f, 4));
        // Modes 1 and 3 both mean a constant true, and 0 a constant false.
        if (field(f, 6) != 2)
            setBoolParameter(data, "switch", (f & 0xC0) != 0);
        else
            param("switch", 2);
        child("output0", cursor.u32());
        child("output1", cursor.u32());
        break;
    case 2:
        param("randomseed", field(f, 4));
        param("switch", field(f, 6));
        child("output0", cursor.u32());
        child("output1", cursor.u32());
        if (field(f, 8, 0xFFFF) >= 3)
            child("outputn", cursor.u32());
        break;
    case 3:
        param("randomseed", field(f, 4));
        // Without bit 7 the count is a constant in bits 8 to 27, at most 1048575.
        if (bit(f, 7))
            param("numberadded", 2);
        else
            setIntParameter(data, "numberadded", int32_t(field(f, 8, 0xFFFFF)));
        child("output1", cursor.u32());
        if (bit(f, 6))
            child("output0", cursor.u32());
        // This type stores output1 before the optional output0, so the connections are put back
        // into name order after both are read.
        std::sort(fxNode.inputs.begin(), fxNode.inputs.end(),
                  [](const FxMapConnection& a, const FxMapConnection& b) { return textLess(a.name, b.name); });
        break;
    case 0: {
        // The second word exists only when bit 31 is set. Zero in its place gives every field
        // taken from it the value 0.
        const uint32_t q = bit(f, 31) ? cursor.u32() : 0;
        setIntParameter(data, "blendingmode", int32_t(field(f, 18, 1)));
        setIntParameter(data, "imagefiltering", int32_t(field(q, 2)));
        setBoolParameter(data, "imagepremul", bit(q, 4));
        const uint32_t pattern = field(f, 6);
        // Pattern 1 has its index in bits 8 to 15, shifted up by 2, so a stored 0 becomes pattern
        // type 2. Patterns 2 and 3 give type 1, and 0 leaves the parameter unset.
        if ((f & 0xC0) != 0)
            setIntParameter(data, "patterntype", pattern == 1 ? int32_t(field(f, 8, 0xFF)) + 2 : 1);
        // The index is a constant in f only while its mode in q is 0; otherwise it is read at the
        // end of the value block.
        if (pattern == 2 && (q & 3) == 0)
            setIntParameter(data, "imageindex", int32_t(field(f, 8, 0xFF)));
        if ((f & 0x7FF80030) != 0 || (q & 3) != 0) {
            const uint32_t block = cursor.u32();
            if (block != 0) {
                AsmCursor values(*view.data, block);
                // Pairs each parameter with the shift of its mode bits in f. The order is that of
                // the values in the block and must not be changed.
                static const std::pair<Text, unsigned> fields[] = {
                    {"randomseed", 4},  {"opacity", 19},         {"branchoffset", 21}, {"frameoffset", 23},
                    {"patternsize", 25}, {"patternrotation", 27}, {"patternsuppl", 29}};
                for (const auto& [name, shift] : fields)
                    readParameter(view, entry, name, values, field(f, shift), &data);
                readParameter(view, entry, "imageindex", values, q & 3, &data);
            }
        }
        const uint32_t e = field(f, 16);
        if (e == 1) {
            static const Text outputs[4] = {"output0", "output1", "output2", "output3"};
            for (Text output : outputs)
                child(output, cursor.u32());
        } else if (e == 2) {
            // One word serves all four outputs, so it is read once before the loop.
            const uint32_t shared = cursor.u32();
            for (Text output : {"output0", "output1", "output2", "output3"})
                child(output, shared);
        }
        break;
    }
    default: break;
    }
    // Bit 3 sits just above the type and applies to every type, including those with no fields of
    // their own.
    setBoolParameter(data, "randominherited", bit(f, 3));
}

// ---- Entry ----

bool buildGraphFromAssembly(const Qmx::Asm::Assembly& assembly, GraphStruct& target, uint32_t blockIndex,
                            const Tev::Cooker::Context& context, VariableTracker* tracker)
{
    // The target graph is matched to a compiled one by the uids of its outputs, so these must be
    // in place before the call.
    std::vector<uint32_t> wanted;
    for (const GraphOutputPtr& output : target.outputs)
        wanted.push_back(output->uid);
    const Qmx::Asm::LoadedGraph* loaded = findPrecompiledGraph(assembly.definitions(), std::move(wanted));
    if (!loaded)
        return false;
    const Qmx::Asm::GraphDefinition& definition = loaded->definition;
    // The block index selects a variant of the definition and is checked here because the view
    // below takes the address of that element.
    if (blockIndex >= definition.variants.size() || !loaded->unpacked)
        return false;
    // The view and the builder refer to the loaded graph without copying it, and bitmap blocks
    // kept by the nodes point into its unpacked data. The assembly therefore has to outlive the
    // target graph's nodes.
    AsmGraphView view{&definition, &definition.variants[blockIndex], loaded->unpacked.get()};
    AsmGraphBuilder builder(*loaded->unpacked, context.filters(), context.functions(), tracker,
                            context.commonParameters(), target);
    return builder.buildGraph(view, blockIndex);
}

} // namespace Tev::Cooker::Detail
