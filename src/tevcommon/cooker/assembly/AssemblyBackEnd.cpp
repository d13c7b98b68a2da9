/*
 * Turns each filter and input node of a resolved graph into one binary record: a header word, then
 * filter words, seed, size and parameters. writeCompNode picks an opcode by filter type, lets a
 * writer for that filter fill the separate areas, and has writeNodeHeader join them last. Values
 * mostly pass through writeParameter, which leaves them out, writes them plainly or moves a
 * function into a bytecode block of its own behind a reference; the kind it returns is packed into
 * the record's words. Inputs are written as the source node's asmIndex, and resolution must have
 * run before a record is written. Assembly flags and used input uids build up in the handle from
 * node to node, while the section tables and the file header are left to m_sections.
 */
#include "cooker/assembly/AssemblyBackEnd.h"

#include "vgrdata/library/Filter.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Tev::Cooker::Detail {

namespace {

// Messages are looked up under the translation context "QObject"; without a matching entry Qt
// returns the source text, so reports still read in plain English.
QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// The static type alone picks the layout, so what is passed must have exactly one of these types.
// A uint8_t is taken as a boolean and normalised to 0 or 1, and an int32_t keeps its bits. The
// assertion depends on T, so it fires only when a type such as a string reaches the last branch.
template <class T>
void writePlain(AsmStream& stream, const T& value)
{
    if constexpr (std::is_same_v<T, uint8_t>)
        stream.writeUInt8(value != 0 ? 1 : 0);
    else if constexpr (std::is_same_v<T, int32_t>)
        stream.writeUInt32(static_cast<uint32_t>(value));
    else if constexpr (std::is_same_v<T, float>)
        stream.writeFloat(value);
    else if constexpr (std::is_same_v<T, std::array<int32_t, 2>>)
        stream.writeInt2(value);
    else if constexpr (std::is_same_v<T, std::array<int32_t, 3>>)
        stream.writeInt3(value);
    else if constexpr (std::is_same_v<T, std::array<int32_t, 4>>)
        stream.writeInt4(value);
    else if constexpr (std::is_same_v<T, std::array<float, 2>>)
        stream.writeFloat2(value);
    else if constexpr (std::is_same_v<T, std::array<float, 3>>)
        stream.writeFloat3(value);
    else if constexpr (std::is_same_v<T, std::array<float, 4>>)
        stream.writeFloat4(value);
    else
        static_assert(sizeof(T) == 0, "no plain layout for strings");
}

// Opcode class: which optional header fields the opcode has.
int opcodeClass(int opcode, uint32_t outputMask)
{
    // writeNodeHeader gives classes 3, 7 and 15 a tiling field, adds a pixel size for 7 and 15,
    // and doubles the shape exponents for 15; it treats 0 and 1 alike. The cases list base
    // opcodes, so this must be asked before the colour variant adds one: 14 gives 15, but 15 would
    // fall to the default.
    switch (opcode) {
    case 4: case 8: case 34: return 3;
    case 16: case 18: case 20: case 22: case 24: case 26: case 37: case 42: return 7;
    case 14: return 15;
    case 40: return (outputMask & (TypeColor | TypeGrayscale)) != 0 ? 1 : 0;
    default: return 1;
    }
}

// The number after the colon of a connection's name, as the file wrote it:
// not narrowed, so that one past a record's reach is not taken for a slot
// it can reach ("-1" reads past every slot).
unsigned long long slotOfSuffix(const char* colon)
{
    // A name without a colon means slot 0, and so does a suffix without digits, because strtoull
    // then returns 0. ":3" gives 3; a number too long for 64 bits gives the maximum, which the
    // caller rejects.
    return colon != nullptr ? std::strtoull(colon + 1, nullptr, 10) : 0;
}

// The record counts its indexed inputs in 16 bits: the highest slot it lists.
constexpr unsigned long long kMaxIndexedSlot = 0xFFFE;

// The indexed inputs all records of one graph may list together: what one
// record can count, so that a node may still reach its last slot, while a
// chain of such nodes does not write 256 KiB of indices each from a few
// hundred bytes of graph. The largest graphs made here list 47.
constexpr unsigned long long kMaxIndexedSlotsPerGraph = kMaxIndexedSlot + 1;

// The 32-bit MurmurHash3 with seed 0. Blocks are read in the host's byte order, so the same bytes
// hash differently on a big-endian machine.
uint32_t murmur3(const uint8_t* data, size_t length)
{
    const uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
    uint32_t h = 0;
    const size_t blocks = length / 4;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        // memcpy rather than a pointer cast, because data may start at an address that is not
        // aligned to four bytes.
        std::memcpy(&k, data + 4 * i, 4);
        k *= c1;
        k = (k << 15) | (k >> 17);
        k *= c2;
        h ^= k;
        h = (h << 13) | (h >> 19);
        h = h * 5 + 0xe6546b64;
    }
    uint32_t k = 0;
    const uint8_t* tail = data + 4 * blocks;
    // The one to three bytes behind the last full block, lowest byte first. With a length of 7,
    // the loop takes bytes 0 to 3 and case 3 gathers bytes 6, 5 and 4. A multiple of four matches
    // no case and leaves h as it is.
    switch (length & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = (k << 15) | (k >> 17);
        k *= c2;
        h ^= k;
    }
    // Mixing in the length separates inputs that differ only by trailing zeros: with seed 0, one
    // zero byte and two zero bytes both leave h at 0 up to here. The shifts and multiplications
    // after it spread each input bit over the result.
    h ^= static_cast<uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

// A scaled value rounded (half added, then truncated) into the integer range
// [low, high] of its encoding: values outside it are written as the nearest
// end, NaN as the low end, where a plain conversion is undefined and in
// practice keeps the low bits (a gradient key at 1.5 stored as 0.5).
int32_t saturatedRound(float scaled, int32_t low, int32_t high)
{
    // The callers pass 0 as the low end, so truncation after adding a half rounds to nearest:
    // 32767.5 becomes 32768. A position of 1.5 times 65535 exceeds the high end and gives 65535.
    const float rounded = scaled + 0.5f;
    // Written as a negated comparison so that NaN, for which each comparison is false, takes this
    // exit and never reaches the cast.
    if (!(rounded > float(low)))
        return low;
    if (rounded >= float(high))
        return high;
    return static_cast<int32_t>(rounded);
}

uint16_t unitRound(float value, float scale)
{
    return static_cast<uint16_t>(saturatedRound(std::clamp(value, 0.0f, 1.0f) * scale, 0, int32_t(scale)));
}

} // namespace

uint32_t murmurHash3(const void* data, size_t length)
{
    return murmur3(static_cast<const uint8_t*>(data), length);
}

// Members declared after m_sections are not yet initialised while its constructor runs, so that
// constructor may keep the reference to this object but must not reach those members through it.
AssemblyBackEnd::AssemblyBackEnd(HandleImpl& handle)
    : m_handle(handle), m_sections(handle.errors(), *this, handle.assemblyFlags)
{
}

AssemblyBackEnd::~AssemblyBackEnd() = default;

ResolutionStage& AssemblyBackEnd::resolution() const
{
    // A wrong call order ends in an exception here instead of a null dereference deep inside a
    // record writer.
    if (stage() == nullptr)
        throw std::logic_error("Assembly written before the resolution stage");
    return *stage();
}

// Adds the message to the handle's error list and returns. Nothing is thrown, so a caller has to
// settle on a fallback value or skip the item itself.
void AssemblyBackEnd::report(int32_t level, const QString& message)
{
    m_handle.errors().addError(Errors::Entry(level, Errors::Resource, message));
}

// Returns the format as resolved, without the cap at 3 that setNodeFormat puts on the value in the
// record.
int32_t AssemblyBackEnd::inheritedFormat(CompNodeStruct& node)
{
    return resolution().inheritedInt(node, "format");
}

// The same test decides in writeNodeHeader whether a size value is written, except that a record
// with image data keeps its fixed size there.
bool AssemblyBackEnd::outputSizeIsDynamic(CompNodeStruct& node)
{
    return resolution().inheritedIsDynamic(node, "outputsize");
}

// ---- Sections ----

void AssemblyBackEnd::writeNodeBlocks(AsmBuffer&, GraphStruct& graph)
{
    m_fontBlocks.clear();
    // The budget of indexed slots is per graph. Without the reset a second graph would start with
    // the first one's count and lose inputs that fit.
    m_indexedSlots = 0;
    for (const CompNodePtr& node : graph.nodes) {
        if (node->kind == CompNodeStruct::Filter || node->kind == CompNodeStruct::InputBridge)
            writeCompNode(*node);
    }
}

void AssemblyBackEnd::dropUnusedInputs(GraphStruct& graph)
{
    // The uids are gathered while records are written, so this has to run after writeNodeBlocks.
    // Run earlier, it would not know the inputs that the graph's programs read.
    m_sections.pruneInputs(graph, m_handle.usedInputUids());
}

uint32_t AssemblyBackEnd::writeNodeSection(AsmBuffer& buffer, GraphStruct& graph)
{
    return m_sections.writeNodeTable(buffer, graph);
}

uint32_t AssemblyBackEnd::writeOutputSection(AsmBuffer& buffer, GraphStruct& graph)
{
    return m_sections.writeOutputDescriptors(buffer, graph);
}

uint32_t AssemblyBackEnd::writeInputSection(AsmBuffer& buffer, GraphStruct& graph)
{
    return m_sections.writeInputDefaults(buffer, graph);
}

void AssemblyBackEnd::writeOutputTable(AsmStream& descriptor, GraphStruct& graph)
{
    m_sections.writeOutputList(descriptor, graph);
}

void AssemblyBackEnd::writeInputTable(AsmStream& descriptor, GraphStruct& graph)
{
    m_sections.writeInputList(descriptor, graph);
}

uint32_t AssemblyBackEnd::writeHeader(AsmStream& header, uint32_t totalSize)
{
    return m_sections.writeHeader(header, totalSize);
}

void AssemblyBackEnd::addMetadataFiles(HandleImpl& handle, ExternalFiles& files)
{
    handle.addMetadataEntries(files);
}

// ---- Values ----

void AssemblyBackEnd::writeProgramBlock(CompNodeStruct& node, const BytecodeProgram& program, AsmStream& stream)
{
    // The bytes go into a new block and the caller's stream gets only a reference at its current
    // position, so a program of any length takes one fixed field in the record.
    AsmStreamBlock& block = buffer().openStreamBlock();
    stream.writeReference(block.id());
    block.stream().writeBytes(program.bytes.data(), program.bytes.size());
    // Kept on the node until its header is done; writeCompNode then adds the uids to the handle's
    // list.
    node.usedInputs.insert(node.usedInputs.end(), program.dependencies.begin(), program.dependencies.end());
    // This flag makes writeNodeHeader add a seed, so parameter programs must be written before it.
    // The output size and pixel size programs are written inside writeNodeHeader, but ahead of its
    // test.
    if ((program.flags & BytecodeProgram::UsesRandom) != 0)
        node.flags |= CompNodeStruct::kFlagUsesRandom;
}

template <ValueInstance I>
ValueKind AssemblyBackEnd::writeParameter(ParametersBaseStruct& holder, CompNodeStruct& node, int flags, Text name,
                                          AsmStream& stream, typename InstanceTraits<I>::Type* variable)
{
    using Traits = InstanceTraits<I>;
    typename Traits::Type value{};
    std::optional<BytecodeProgram> program;
    // PlainValue is added to the caller's flags so that a constant comes back as a value in either
    // case. Whether it stays one is decided below by the flags as the caller gave them.
    ValueKind kind = resolution().resolveParameter<I>(holder, flags | PlainValue, name, value, &program);
    // A caller without PlainValue, such as writeProcessor, needs a program even for a constant. A
    // one-value program is built for it and the kind turns from Constant to Dynamic, so the caller
    // sees no difference from a real function.
    if (kind == Constant && (flags & PlainValue) == 0) {
        BytecodeGenerator generator(m_handle.context(), m_handle.functionsByUrl(), &holder, &node, false);
        NodeResult constant;
        constant.valid = 1;
        constant.isConstant = 1;
        constant.value = paramValueOf<I>(value);
        constant.type = Traits::wanted;
        generator.emitConstant(constant);
        // The constant's program is built here and so needs its own store instruction. The slot is
        // narrowed to 16 bits without a check; callers set StoreToSlot only when valueSlot is not
        // negative.
        if ((flags & StoreToSlot) != 0)
            generator.emitStoreSlot(static_cast<uint16_t>(node.valueSlot), Traits::wanted);
        program.emplace();
        generator.finish(*program);
        kind = Dynamic;
    }
    if (kind == Constant) {
        // A caller that passes a variable packs the constant itself, and the stream stays
        // untouched. A string without a variable writes nothing, although the kind still says
        // Constant. The variable keeps its earlier content when the kind is None or Dynamic.
        if (variable != nullptr)
            *variable = value;
        else if constexpr (I != ValueInstance::String)
            writePlain(stream, value);
    } else if (kind == Dynamic) {
        writeProgramBlock(node, program ? *program : BytecodeProgram(), stream);
    }
    return kind;
}

// Writes a value the resolution stage left on the node, with the same three outcomes as
// writeParameter: nothing, plain bytes or a program reference. The returned kind must go into the
// header, since nothing in the stream itself tells these cases apart.
template <ValueInstance I>
ValueKind AssemblyBackEnd::writeInheritedValue(CompNodeStruct& node, const char* name, AsmStream& stream)
{
    using T = typename InstanceTraits<I>::Type;
    if (!node.inheritedValues)
        node.inheritedValues = std::make_shared<InheritedParamsRecord>();
    InheritedValue& inherited = (*node.inheritedValues)[name];
    // A program takes precedence over the constant stored next to it.
    if (inherited.program) {
        writeProgramBlock(node, *inherited.program, stream);
        return Dynamic;
    }
    // The variant must hold exactly this type; std::get throws if another one is stored under the
    // name.
    const T value = std::get<T>(inherited.value);
    const auto* common = m_handle.context().commonParameters();
    const T fallback = parameterDefault<I>(common != nullptr ? common->find(QString::fromLatin1(name)) : nullptr);
    // A value equal to the common parameter's default takes no bytes, and None tells the caller to
    // mark it as absent.
    if (value == fallback)
        return None;
    writePlain(stream, value);
    return Constant;
}

// The template bodies are visible only in this source file, so each value type used from another
// one needs an instantiation here or it fails to link. A new ValueInstance needs its own line in
// the list.
#define TEV_WRITERS(I)                                                                                                 \
    template ValueKind AssemblyBackEnd::writeParameter<ValueInstance::I>(                                              \
        ParametersBaseStruct&, CompNodeStruct&, int, Text, AsmStream&, InstanceTraits<ValueInstance::I>::Type*);
TEV_WRITERS(Bool)
TEV_WRITERS(Int)
TEV_WRITERS(Int2)
TEV_WRITERS(Int3)
TEV_WRITERS(Int4)
TEV_WRITERS(Float)
TEV_WRITERS(Float2)
TEV_WRITERS(Float3)
TEV_WRITERS(Float4)
TEV_WRITERS(Colour)
TEV_WRITERS(Grey)
TEV_WRITERS(String)
#undef TEV_WRITERS
template ValueKind AssemblyBackEnd::writeInheritedValue<ValueInstance::Int>(CompNodeStruct&, const char*, AsmStream&);
// Int2 serves the output size, as Int above serves the random seed and Float2 below the pixel
// size. The name passed at run time must belong to a value of the instantiated type.
template ValueKind AssemblyBackEnd::writeInheritedValue<ValueInstance::Int2>(CompNodeStruct&, const char*, AsmStream&);
template ValueKind AssemblyBackEnd::writeInheritedValue<ValueInstance::Float2>(CompNodeStruct&, const char*,
                                                                              AsmStream&);

// ---- Record helpers ----

std::pair<int, int> AssemblyBackEnd::checkedOutputSize(CompNodeStruct& node)
{
    // Sizes are exponents of two, and negative ones count as 0, a side of one pixel.
    const std::array<int32_t, 2> size = resolution().inheritedInt2(node, "outputsize");
    int w = std::max(size[0], 0);
    int h = std::max(size[1], 0);
    // The report shows pixels while the record gets exponents. With a maximum of 12, a size of
    // {13, 4} is reported as 8192x16 and written as {12, 4}. The node is still cooked, at the
    // reduced size.
    if (w > m_maxSizeExponent || h > m_maxSizeExponent) {
        const QString graph = node.owner != nullptr ? node.owner->url : tr("unknown graph");
        report(Errors::Warning, tr("Size out of bounds:") + QStringLiteral("\n   ") + tr("Size:") +
                                    QStringLiteral(" %1x%2").arg(std::ldexp(1.0, w)).arg(std::ldexp(1.0, h)) +
                                    QStringLiteral("\n   ") + tr("From Graph:") + QLatin1Char(' ') + graph);
        w = std::min(w, m_maxSizeExponent);
        h = std::min(h, m_maxSizeExponent);
    }
    return {w, h};
}

void AssemblyBackEnd::setNodeFormat(CompNodeStruct& node, NodeRecordFormat& format, int opcode)
{
    format.opcode = opcode;
    std::tie(format.log2Width, format.log2Height) = checkedOutputSize(node);
    // Tiling and format have two bits each in the header word, at bits 24 and 20. A larger value
    // would spill into the kind stored above it, hence the cap at 3.
    format.tiling = std::min(resolution().inheritedInt(node, "tiling"), 3);
    format.pixelRatio = resolution().inheritedInt(node, "pixelratio");
    format.format = std::min(resolution().inheritedInt(node, "format"), 3);
    // Formats 2 and 3 are also the ones for which writeGradient stores float keys. Flags are only
    // added while records are written, so one such node marks the whole assembly.
    if (format.format > 1)
        m_handle.assemblyFlags |= 4u;
}

// Writes the pixel size scaled by the shape of the output. If both the size and the pixel size are
// constant, the product is computed here; otherwise a program is written that computes it when it
// runs.
ValueKind AssemblyBackEnd::writeRelativePixelSize(CompNodeStruct& node, AsmStream& size, bool doubled,
                                                  const NodeRecordFormat& format)
{
    ResolutionStage& stage = resolution();
    const bool sizeDynamic = stage.inheritedIsDynamic(node, "outputsize");
    const bool pixelDynamic = stage.inheritedIsDynamic(node, "pixelsize");
    // The longer side is scaled down and the shorter one keeps factor 1. For exponents 10 wide and
    // 8 high, ex is -2 and ey is 0, giving the factors {0.25, 1}, or {0.0625, 1} when doubled. A
    // square output gives {1, 1}.
    int ex = std::min(format.log2Height - format.log2Width, 0);
    int ey = std::min(format.log2Width - format.log2Height, 0);
    if (doubled) {
        ex *= 2;
        ey *= 2;
    }
    const std::array<float, 2> factors{std::ldexp(1.0f, ex), std::ldexp(1.0f, ey)};
    if (!node.inheritedValues)
        node.inheritedValues = std::make_shared<InheritedParamsRecord>();
    InheritedValue& pixel = (*node.inheritedValues)["pixelsize"];
    // Stays at {1, 1}, which changes nothing in the product, when the inherited entry holds no
    // pair of floats.
    std::array<float, 2> pixelSize{1.0f, 1.0f};
    if (const auto* constant = std::get_if<std::array<float, 2>>(&pixel.value))
        pixelSize = *constant;
    if (!sizeDynamic && !pixelDynamic) {
        const std::array<float, 2> value{factors[0] * pixelSize[0], factors[1] * pixelSize[1]};
        if (value == std::array<float, 2>{1.0f, 1.0f})
            return None;
        size.writeFloat2(value);
        return Constant;
    }
    BytecodeGenerator generator(m_handle.context(), m_handle.functionsByUrl(), &node, &node, false);
    bool operand = false;
    uint16_t operandRegister = 0;
    if (pixelDynamic && pixel.program) {
        // Continues the pixel size's own program instead of starting an empty one, so its result
        // is already in a register when the ratio is added behind it.
        generator.resume(*pixel.program);
        operand = true;
        operandRegister = generator.resumedResult();
    } else if (pixelSize != std::array<float, 2>{1.0f, 1.0f}) {
        NodeResult constant;
        constant.valid = 1;
        constant.isConstant = 1;
        constant.value = pixelSize;
        constant.type = TypeFloat2;
        operandRegister = generator.emitConstant(constant);
        operand = true;
    }
    // With a fixed size the factors worked out above go in as a constant. With a dynamic size they
    // would be wrong, so the program derives the ratio itself, with the same doubling.
    if (!sizeDynamic) {
        NodeResult constant;
        constant.valid = 1;
        constant.isConstant = 1;
        constant.value = factors;
        constant.type = TypeFloat2;
        generator.emitConstant(constant);
    } else {
        generator.emitSizeRatio(doubled);
    }
    // Joins the earlier register with the value emitted last, which is why the pixel size has to
    // be emitted before the ratio. Without an operand the pixel size counts as {1, 1} and the
    // ratio alone is the result.
    if (operand)
        generator.emitWithLast(20, operandRegister, TypeFloat2);
    BytecodeProgram program;
    generator.finish(program);
    writeProgramBlock(node, program, size);
    return Dynamic;
}

// Returns 0 for an unconnected input, which looks the same as a source with index 0. Where the
// difference matters, use writeInputNodeIndex and its result.
uint32_t AssemblyBackEnd::inputNodeIndex(CompNodeStruct& node, const char* input) const
{
    const CompNodeStruct* source = node.findInputSource(input);
    return source != nullptr ? static_cast<uint32_t>(source->asmIndex) : 0;
}

// An unconnected input takes no space in the stream: the fields behind it move up. A caller with
// optional inputs must use the result, or test the connection, to mark in the record which ones
// are there.
bool AssemblyBackEnd::writeInputNodeIndex(CompNodeStruct& node, const char* input, AsmStream& stream)
{
    const CompNodeStruct* source = node.findInputSource(input);
    if (source == nullptr)
        return false;
    stream.writeUInt32(static_cast<uint32_t>(source->asmIndex));
    return true;
}

// Returns 0 or 1 for a constant, which is then not in the stream, and 2 when the stream got a
// program reference. The result needs two bits in the caller's word.
int AssemblyBackEnd::writeBoolMode(CompNodeStruct& node, const char* name, AsmStream& stream)
{
    uint8_t value = 0;
    const ValueKind kind = writeParameter<ValueInstance::Bool>(node, node, 6, name, stream, &value);
    return kind == Dynamic ? 2 : (value != 0 ? 1 : 0);
}

ValueKind AssemblyBackEnd::writeColorValue(CompNodeStruct& node, int flags, const char* name, AsmStream& stream)
{
    // The node's own output type decides, not the way the parameter was declared. A value type
    // other than exactly TypeGrayscale takes the colour form.
    if (node.valueType == TypeGrayscale)
        return writeParameter<ValueInstance::Grey>(node, node, flags, name, stream);
    return writeParameter<ValueInstance::Colour>(node, node, flags, name, stream);
}

// Fills both lists so that position n describes the input with suffix ":n". Given "inputpattern:2"
// from node 7 and then "inputpattern:0" from node 4, indices becomes {4, 7, 7}, and types has 0 in
// the middle because no connection names slot 1. The lists are expected to be empty on entry.
void AssemblyBackEnd::indexedInputs(CompNodeStruct& node, const char* prefix, bool imagesOnly,
                                    std::vector<uint32_t>& indices, std::vector<uint32_t>& types)
{
    const size_t length = std::strlen(prefix);
    for (const InputConnection& connection : node.inputs) {
        if (connection.name == nullptr || connection.source == nullptr)
            continue;
        // What follows the prefix must be the end of the name or a colon, so "inputpatterns" or
        // "inputpattern2" is not taken for "inputpattern".
        if (prefix[0] != '\0' &&
            (std::strncmp(connection.name, prefix, length) != 0 ||
             (connection.name[length] != '\0' && connection.name[length] != ':')))
            continue;
        const uint32_t mask = connection.source->valueType;
        // Inputs that carry plain values are passed over and neither take a slot nor count against
        // the budget.
        if (imagesOnly && (mask & (TypeColor | TypeGrayscale)) == 0)
            continue;
        // With an empty prefix a connection of any name is accepted, so the last colon is searched
        // for; otherwise it can only stand directly behind the prefix.
        const char* colon = prefix[0] != '\0' ? (connection.name[length] == ':' ? connection.name + length : nullptr)
                                              : std::strrchr(connection.name, ':');
        const unsigned long long number = slotOfSuffix(colon);
        if (number > kMaxIndexedSlot) {
            const QString graph = node.owner != nullptr ? node.owner->url : tr("unknown graph");
            report(Errors::Warning, tr("Input out of bounds:") + QStringLiteral("\n   ") + tr("Input:") +
                                        QLatin1Char(' ') + QString::fromUtf8(connection.name) +
                                        QStringLiteral("\n   ") + tr("From Graph:") + QLatin1Char(' ') + graph);
            continue;
        }
        const auto slot = static_cast<uint32_t>(number);
        // Only growth costs budget: slot + 1 is the size the list would get, and a slot already
        // inside it is free. With 60000 slots spent by earlier nodes, slot 5534 still fits a new
        // list, since the sum is 65535, while slot 5535 is reported and skipped.
        if (slot >= indices.size() && m_indexedSlots + slot + 1 > kMaxIndexedSlotsPerGraph) {
            const QString graph = node.owner != nullptr ? node.owner->url : tr("unknown graph");
            report(Errors::Warning,
                   tr("Input out of bounds:") + QStringLiteral("\n   ") + tr("Input:") + QLatin1Char(' ') +
                       QString::fromUtf8(connection.name) + QStringLiteral("\n   ") + tr("From Graph:") +
                       QLatin1Char(' ') + graph + QStringLiteral("\n   ") +
                       tr("The nodes of the graph list more than %1 inputs by number.")
                           .arg(kMaxIndexedSlotsPerGraph));
            continue;
        }
        const auto index = static_cast<uint32_t>(connection.source->asmIndex);
        // Gaps are filled with the index of the connection that made the list grow, so each entry
        // names an existing node. The type 0 is what shows that the slot itself is not connected.
        if (slot >= indices.size()) {
            indices.resize(slot + 1, index);
            types.resize(slot + 1, 0);
        }
        // When two connections name the same slot, the later one in node.inputs wins.
        indices[slot] = index;
        types[slot] = mask;
    }
    // Charged once, after the loop. Adding to it inside the loop would count this node's slots
    // twice, as the budget test already includes the list's own new size.
    m_indexedSlots += indices.size();
}

// ---- Records ----

bool AssemblyBackEnd::writeCompNode(CompNodeStruct& node)
{
    AsmStreamBlock& record = buffer().openStreamBlock();
    m_sections.setRecordBlock(&node, record.id());
    // The areas are filled in whatever order the values become known and joined at the end. A
    // filter word can therefore hold the kinds of parameters that come after it in the finished
    // record.
    RecordAreas areas;
    NodeRecordFormat format;
    AsmStream& fw = areas.filterWords.stream();
    AsmStream& pa = areas.parameters.stream();
    // An input node has no filter to ask for a type and is written like a bitmap source, type 17.
    const int type = node.kind == CompNodeStruct::InputBridge ? 17
                     : node.filter != nullptr                 ? node.filter->typeNumber()
                                                              : -1;
    // PlainValue keeps constants as plain bytes; without it writeParameter would turn each of them
    // into a program.
    constexpr int kFlags = SkipDefault | PlainValue | KeepDynamic;
    auto kind = [&](ValueKind k) { return static_cast<uint32_t>(k); };

    switch (type) {
    case 0: setNodeFormat(node, format, 0); writeGradient(node, format, areas); break;
    case 1: setNodeFormat(node, format, 2); writeBlend(node, format, areas); break;
    case 2: setNodeFormat(node, format, 4); writeTransformation(node, format, areas); break;
    case 3: {
        setNodeFormat(node, format, 6);
        writeInputNodeIndex(node, "input1", fw);
        // Values land in pa in the order of these calls, and absent ones leave no gap. The kinds
        // in the header are thus needed to tell which values are there, and swapping two calls
        // changes the record's layout.
        const uint32_t weights = kind(writeParameter<ValueInstance::Float4>(node, node, kFlags, "channelsweights", pa));
        const uint32_t matte = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "mattelevel", pa));
        const uint8_t alphaMult = resolution().parameterValue<ValueInstance::Bool>(node, "alphamult");
        format.headerWord |= weights << 24 | matte << 26 | uint32_t(alphaMult != 0) << 28;
        break;
    }
    case 4: setNodeFormat(node, format, 7); format.headerWord |= 1u << 24; writeShuffle(node, areas); break;
    case 5: setNodeFormat(node, format, 8); writeFxMaps(node, areas); break;
    case 6: {
        setNodeFormat(node, format, 10);
        const bool background = node.findInputSource("background") != nullptr;
        writeVectorResource(node, "vectorresourcepath", false, node.valueType == TypeGrayscale, fw);
        // 3 marks a background taken from a node, whose index is then in pa. The other kinds
        // describe the colour written in its place.
        uint32_t backgroundKind = 3;
        if (!writeInputNodeIndex(node, "background", pa) || !background)
            backgroundKind = kind(writeColorValue(node, kFlags, "background", pa));
        format.headerWord |= backgroundKind << 25;
        break;
    }
    case 7:
        setNodeFormat(node, format, 12);
        format.headerWord |= kind(writeColorValue(node, kFlags, "outputcolor", pa)) << 24;
        break;
    case 8:
        setNodeFormat(node, format, 14);
        writeInputNodeIndex(node, "input1", fw);
        writeInputNodeIndex(node, "inputgradient", fw);
        format.headerWord |= kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "intensity", pa)) << 29;
        break;
    case 9: {
        setNodeFormat(node, format, 16);
        const uint32_t k1 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "intensity", pa));
        const uint32_t k2 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "lightangle", pa));
        const uint32_t k3 = kind(writeColorValue(node, kFlags, "highlightcolor", pa));
        const uint32_t k4 = kind(writeColorValue(node, kFlags, "shadowcolor", pa));
        // This word stands before the input indices in fw, so the parameters have to be written
        // first to know their kinds. The kinds start at bit 1, and bit 0 stays clear.
        fw.writeUInt32(k1 << 1 | k2 << 3 | k3 << 5 | k4 << 7);
        writeInputNodeIndex(node, "input1", fw);
        writeInputNodeIndex(node, "inputgradient", fw);
        break;
    }
    case 10: {
        setNodeFormat(node, format, 18);
        const uint32_t k1 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "intensity", pa));
        const uint32_t k2 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "shiftangle", pa));
        fw.writeUInt32(k1 | k2 << 2);
        writeInputNodeIndex(node, "input1", fw);
        writeInputNodeIndex(node, "inputgradient", fw);
        break;
    }
    case 11:
        setNodeFormat(node, format, 20);
        writeInputNodeIndex(node, "input1", fw);
        format.headerWord |= kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "intensity", pa)) << 28;
        break;
    case 12: {
        setNodeFormat(node, format, 22);
        const uint32_t k1 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "intensity", pa));
        const uint32_t k2 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "mblurangle", pa));
        fw.writeUInt32(k1 | k2 << 2);
        writeInputNodeIndex(node, "input1", fw);
        break;
    }
    case 13: {
        setNodeFormat(node, format, 24);
        const uint32_t k1 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "intensity", pa));
        const uint32_t k2 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "warpangle", pa));
        // Starts at bit 1 as in case 9, while cases 10 and 12 start at bit 0; the shifts cannot be
        // shared between them.
        fw.writeUInt32(k1 << 1 | k2 << 3);
        writeInputNodeIndex(node, "input1", fw);
        writeInputNodeIndex(node, "inputintensity", fw);
        break;
    }
    case 14:
        setNodeFormat(node, format, 26);
        writeInputNodeIndex(node, "input1", fw);
        format.headerWord |= kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "intensity", pa)) << 28;
        break;
    case 15: {
        setNodeFormat(node, format, 29);
        writeInputNodeIndex(node, "input1", fw);
        const uint32_t k1 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "hue", pa));
        const uint32_t k2 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "saturation", pa));
        const uint32_t k3 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "luminosity", pa));
        format.headerWord |= k1 << 24 | k2 << 26 | k3 << 28;
        break;
    }
    case 16: {
        setNodeFormat(node, format, 30);
        uint32_t word = 0;
        // The order of the names is part of the format: it sets the order of the values in pa and
        // the place of each kind, so "leveloutlow", number 3, has its kind at bits 6 and 7.
        const char* names[] = {"levelinlow", "levelinhigh", "levelinmid", "leveloutlow", "levelouthigh"};
        for (int i = 0; i < 5; ++i)
            word |= kind(writeColorValue(node, kFlags, names[i], pa)) << (2 * i);
        const uint8_t clamp = resolution().parameterValue<ValueInstance::Bool>(node, "clampinterm");
        // Bit 10 is the first one above the five kinds, which fill bits 0 to 9. It is set when
        // clamping is off, not when it is on.
        if (clamp == 0) {
            word |= 1u << 10;
            m_handle.assemblyFlags |= 4u;
        }
        fw.writeUInt32(word);
        writeInputNodeIndex(node, "input1", fw);
        break;
    }
    case 17: {
        setNodeFormat(node, format, 32);
        const uint32_t code = writeBitmapSource(node, format, fw);
        format.headerWord |= code << 24;
        break;
    }
    case 18: setNodeFormat(node, format, 34); m_handle.assemblyFlags |= 4u; writeText(node, areas); break;
    case 19: {
        setNodeFormat(node, format, 37);
        const uint32_t k1 = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "intensity", pa));
        const int inverse = writeBoolMode(node, "inversedy", pa);
        const int alpha = writeBoolMode(node, "input2alpha", pa);
        // A mode of 2 is decided by a program when it runs and may turn out false, so only a
        // constant true does without the flag.
        if (alpha != 1)
            m_handle.assemblyFlags |= 4u;
        fw.writeUInt32(k1 | uint32_t(inverse) << 2 | uint32_t(alpha) << 4);
        writeInputNodeIndex(node, "input1", fw);
        break;
    }
    case 21: {
        setNodeFormat(node, format, 38);
        m_handle.assemblyFlags |= 2u;
        writeInputNodeIndex(node, "input1", fw);
        writeInputNodeIndex(node, "input2", fw);
        const uint32_t k = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "coordinate", pa));
        const bool repeat = resolution().parameterValue<ValueInstance::Bool>(node, "addressingrepeat") != 0;
        const int32_t uv = resolution().parameterValue<ValueInstance::Int>(node, "uvselector");
        if (repeat)
            m_handle.assemblyFlags |= 4u;
        // uvselector has bit 27 to itself, above the two bits of k, and is therefore clamped to 0
        // or 1.
        format.headerWord |= uint32_t(repeat) << 24 | k << 25 | uint32_t(std::clamp(uv, 0, 1)) << 27;
        break;
    }
    case 22: setNodeFormat(node, format, 40); writeProcessor(node, areas, false); break;
    case 23: {
        setNodeFormat(node, format, 42);
        m_handle.assemblyFlags |= 2u;
        const bool source = node.findInputSource("source") != nullptr;
        const bool combine = resolution().parameterValue<ValueInstance::Bool>(node, "combinedistance") != 0;
        // Bit 1 says that the distance is combined and bit 0 that a source is connected: both
        // together give 3. Bit 0 also announces the source index written behind the mask.
        const uint32_t mode = combine ? (source ? 3 : 2) : (source ? 1 : 0);
        const uint32_t k = kind(writeParameter<ValueInstance::Float>(node, node, kFlags, "distance", pa));
        fw.writeUInt32(mode | k << 2);
        writeInputNodeIndex(node, "mask", fw);
        if (source)
            writeInputNodeIndex(node, "source", fw);
        break;
    }
    case 24: setNodeFormat(node, format, 44); writeCurve(node, format, areas); break;
    case 25:
        // Shares opcode 40 with case 22. The component count in the first filter word differs: at
        // least 1 here, 0 there.
        setNodeFormat(node, format, 40);
        m_handle.assemblyFlags |= 2u | 8u;
        writeProcessor(node, areas, true);
        break;
    // Also reached with -1, for a node without a filter. It returns before the header is written,
    // so the block opened above stays empty.
    default:
        return false;
    }
    writeNodeHeader(node, format, record, areas);
    // Collected after the header, because writeNodeHeader can write programs for size, pixel size
    // and seed that add uids of their own.
    std::vector<uint32_t>& used = m_handle.usedInputUids();
    used.insert(used.end(), node.usedInputs.begin(), node.usedInputs.end());
    return true;
}

void AssemblyBackEnd::writeNodeHeader(CompNodeStruct& node, NodeRecordFormat& format, AsmStreamBlock& record,
                                      RecordAreas& areas)
{
    // Taken from the base opcode, before the colour variant below changes it, since opcodeClass
    // lists base opcodes only.
    const int opcodeClassValue = opcodeClass(format.opcode, node.valueType);
    int opcode = format.opcode;
    // Colour output uses the next opcode, for example 3 for a blend with base 2. The four
    // exceptions have no room for a variant: adding one to 6, 7, 29 or 37 would give 7, 8, 30 or
    // 38, which belong to other filters.
    if (node.valueType == TypeColor && opcode != 6 && opcode != 7 && opcode != 29 && opcode != 37)
        ++opcode;
    format.headerWord |= static_cast<uint32_t>(opcode);

    AsmStream& size = areas.size.stream();
    // Bit 19 is set in both cases; bit 16 is added when the size area starts with an output size
    // value. The fixed exponents are written to the header either way.
    uint32_t sizeFlag = 0x80000;
    if (!format.hasImageData && resolution().inheritedIsDynamic(node, "outputsize")) {
        writeInheritedValue<ValueInstance::Int2>(node, "outputsize", size);
        sizeFlag = 0x90000;
    }
    // The exponents take four bits each, height above width: 10 wide and 8 high gives 0x8A00.
    // Neither may exceed 15, or it would run into the neighbouring field.
    format.headerWord |= uint32_t(format.log2Height << 4 | format.log2Width) << 8 | uint32_t(format.format) << 20 |
                         sizeFlag;
    // In these classes bits 24 to 27 belong to tiling and pixel size. Their filters therefore put
    // their own kinds at bit 28 or higher, as cases 8, 11 and 14 do, while classes 0 and 1 are
    // free to use bits 24 to 27.
    if (opcodeClassValue == 3 || opcodeClassValue == 7 || opcodeClassValue == 15) {
        if (opcodeClassValue != 3) {
            // A pixel ratio of 1 scales the pixel size by the output's shape; otherwise the
            // inherited value is written unchanged. It follows the output size in the same area,
            // so the two must be written in this order.
            const ValueKind k = format.pixelRatio == 1
                                    ? writeRelativePixelSize(node, size, opcodeClassValue == 15, format)
                                    : writeInheritedValue<ValueInstance::Float2>(node, "pixelsize", size);
            format.headerWord |= uint32_t(k) << 26;
        }
        format.headerWord |= uint32_t(format.tiling) << 24;
    }
    // Tested after the size and pixel size programs, as either of them may have just set the flag.
    // Without it the record carries no seed and bits 22 and 23 stay clear.
    if ((node.flags & CompNodeStruct::kFlagUsesRandom) != 0) {
        const ValueKind k = writeInheritedValue<ValueInstance::Int>(node, "randomseed", areas.seed.stream());
        format.headerWord |= uint32_t(k) << 22;
    }
    // Last of all, since the word is complete only now. The order of the areas is the record's
    // layout: filter words, seed, size, parameters.
    record.stream().writeUInt32(format.headerWord);
    record.append(areas.filterWords);
    record.append(areas.seed);
    record.append(areas.size);
    record.append(areas.parameters);
}

// ---- Layouts ----

void AssemblyBackEnd::writeGradient(CompNodeStruct& node, NodeRecordFormat& format, RecordAreas& areas)
{
    AsmStream& fw = areas.filterWords.stream();
    writeInputNodeIndex(node, "input1", fw);
    const GradientStruct* gradient = node.gradient.get();
    // A node without gradient data still gets a valid record: a count of 0 and a reference to an
    // empty block.
    const size_t count = gradient != nullptr ? gradient->keys.size() : 0;
    const bool midpoints = gradient != nullptr && gradient->hasMidpoints != 0;
    // Follows the format as capped by setNodeFormat, so that function has to run first.
    const bool floats = format.format >= 2;
    const bool repeat = resolution().parameterValue<ValueInstance::Bool>(node, "addressingrepeat") != 0;
    if (repeat)
        m_handle.assemblyFlags |= 4u;
    format.headerWord |= uint32_t(midpoints) << 24 | uint32_t(floats) << 25 | uint32_t(repeat) << 26;
    fw.writeUInt16(static_cast<uint16_t>(count & 0xFFFF));
    fw.writeUInt16(0);
    AsmStreamBlock& block = buffer().openStreamBlock();
    fw.writeReference(block.id());
    AsmStream& keys = block.stream();
    const bool grey = node.valueType == TypeGrayscale;
    for (size_t i = 0; i < count; ++i) {
        const GradientKey& key = gradient->keys[i];
        const auto& c = key.colour;
        // The key layout depends on three things: bit 24 for midpoints, bit 25 for floats, and
        // grey or colour output. Floats are stored as they are, without limiting positions or
        // colours to a range.
        if (floats) {
            keys.writeFloat(key.position);
            if (grey)
                keys.writeFloat((c[0] + c[1] + c[2]) / 3.0f);
            else
                keys.writeFloat4(c);
            if (midpoints)
                keys.writeFloat(key.midpoint);
            continue;
        }
        // The integer form cannot say a key past the right end (the import
        // keeps them) nor a colour outside [0, 1]: they are stored at the
        // nearest end of the range.
        keys.writeUInt16(static_cast<uint16_t>(saturatedRound(key.position * 65535.0f, 0, 65535)));
        if (grey) {
            // The grey value is the mean of the first three components; the fourth is not used. A
            // sum of 1.5 gives 32767.5, stored as 32768.
            const float scaled = (c[0] + c[1] + c[2]) * 65535.0f / 3.0f;
            keys.writeUInt16(static_cast<uint16_t>(saturatedRound(scaled, 0, 65535)));
        } else {
            for (float component : c)
                keys.writeUInt8(static_cast<uint8_t>(saturatedRound(component * 255.0f, 0, 255)));
        }
        if (midpoints) {
            // Midpoints from 0 to 1 become -32767 to 32767, so 0.5 is stored as 0. That leaves
            // -32768 free to stand for a negative midpoint, which the float form stores as it is.
            const int32_t mid =
                key.midpoint < 0.0f ? -32768 : saturatedRound(key.midpoint * 65534.0f, 0, 65534) - 32767;
            keys.writeUInt16(static_cast<uint16_t>(static_cast<int16_t>(mid)));
        }
    }
}

void AssemblyBackEnd::writeBlend(CompNodeStruct& node, NodeRecordFormat&, RecordAreas& areas)
{
    constexpr int kFlags = SkipDefault | PlainValue | KeepDynamic;
    AsmStream& fw = areas.filterWords.stream();
    AsmStream& pa = areas.parameters.stream();
    ResolutionStage& stage = resolution();
    // The clamp keeps the mode inside bits 0 to 3. Above it come opacity at 4, mask at 6, alpha
    // blending at 8, the multiplier's kind at 9 and colour blending at 11.
    uint32_t word = static_cast<uint32_t>(std::clamp(stage.parameterValue<ValueInstance::Int>(node, "blendingmode"), 0, 11));
    const bool opacityInput = writeInputNodeIndex(node, "opacity", pa);
    const uint32_t opacityKind = static_cast<uint32_t>(writeParameter<ValueInstance::Float>(node, node, kFlags,
                                                                                            "opacitymult", pa));
    // With an opacity input these bits read 3, and the multiplier's kind moves to bits 9 and 10.
    // Both may then be present: pa holds the node index first and the multiplier behind it.
    word |= (opacityInput ? 3u : opacityKind) << 4;
    if (opacityInput)
        word |= opacityKind << 9;

    // At most one mask is written. A blob on the node comes first, then a vector mask parameter,
    // and a rectangle counts only when neither is there.
    uint32_t maskKind = 0;
    const ParamPtr* vectorMask = node.parameters.find("maskvectorresourcepath");
    if (node.blob != nullptr) {
        // The mask a blend rebuilt from a precompiled assembly carries.
        maskKind = 2;
        writeVectorResource(node, nullptr, true, false, pa);
    } else if (vectorMask != nullptr && *vectorMask && (*vectorMask)->kind != KindFunctionGraph) {
        maskKind = 2;
        writeVectorResource(node, "maskvectorresourcepath", true, false, pa);
    } else if (vectorMask != nullptr && *vectorMask) {
        maskKind = 2;
        writeVectorResource(node, nullptr, true, false, pa);
    } else if (node.parameters.find("maskrectangle") != nullptr) {
        const auto r = stage.parameterValue<ValueInstance::Float4>(node, "maskrectangle");
        // The parameter lists both limits of one axis and then both of the other, while the record
        // wants one corner and then the opposite one. {0.25, 0.75, 0, 1} is stored as 8192, 0,
        // 24576, 32768.
        const uint16_t v[4] = {unitRound(r[0], 32768.0f), unitRound(r[2], 32768.0f), unitRound(r[1], 32768.0f),
                               unitRound(r[3], 32768.0f)};
        // Tested after rounding, so a rectangle too thin for the 1/32768 steps counts as empty
        // too. The blend is then written without a mask, and nothing has been added to pa.
        if (v[0] >= v[2] || v[1] >= v[3]) {
            const QString graph = node.owner != nullptr ? node.owner->url : tr("unknown graph");
            report(Errors::Warning, tr("Invalid rectangle mask parameter:") + QStringLiteral("\n   ") +
                                        tr("From Graph:") + QLatin1Char(' ') + graph);
        } else {
            maskKind = 1;
            for (uint16_t component : v)
                pa.writeUInt16(component);
        }
    }
    word |= maskKind << 6;
    word |= uint32_t(stage.parameterValue<ValueInstance::Bool>(node, "alphablending") != 0) << 8;
    word |= static_cast<uint32_t>(std::clamp(stage.parameterValue<ValueInstance::Int>(node, "colorblending"), 0, 3))
            << 11;
    fw.writeUInt32(word);
    writeInputNodeIndex(node, "destination", fw);
    writeInputNodeIndex(node, "source", fw);
}

void AssemblyBackEnd::writeTransformation(CompNodeStruct& node, NodeRecordFormat& format, RecordAreas& areas)
{
    constexpr int kFlags = SkipDefault | PlainValue | KeepDynamic;
    AsmStream& fw = areas.filterWords.stream();
    AsmStream& pa = areas.parameters.stream();
    ResolutionStage& stage = resolution();
    // The five low bits hold a fixed level from 0 to 29, 30 for a level computed by a program in
    // pa, or 31 when mipmapmode is 0. The clamp below keeps a constant level clear of the two
    // special values.
    uint32_t mip = 31;
    if (stage.parameterValue<ValueInstance::Int>(node, "mipmapmode") != 0) {
        int32_t level = 0;
        const ValueKind k = writeParameter<ValueInstance::Int>(node, node, 6, "manualmiplevel", pa, &level);
        mip = k == Dynamic ? 30 : static_cast<uint32_t>(std::clamp(level, 0, 29));
    }
    uint32_t word = mip;
    word |= uint32_t(stage.parameterValue<ValueInstance::Int>(node, "filtering") == 0) << 5;
    word |= static_cast<uint32_t>(writeParameter<ValueInstance::Float4>(node, node, kFlags, "matrix22", pa)) << 6;
    word |= static_cast<uint32_t>(writeParameter<ValueInstance::Float2>(node, node, kFlags, "offset", pa)) << 25;
    // With tiling 3 the matte colour is neither written nor flagged, so bits 28 and 29 stay clear.
    if (format.tiling != 3)
        word |= static_cast<uint32_t>(writeColorValue(node, kFlags, "mattecolor", pa)) << 28;
    fw.writeUInt32(word);
    writeInputNodeIndex(node, "input1", fw);
}

void AssemblyBackEnd::writeShuffle(CompNodeStruct& node, RecordAreas& areas)
{
    AsmStream& fw = areas.filterWords.stream();
    const CompNodeStruct* first = node.findInputSource("input1");
    const CompNodeStruct* second = node.findInputSource("input2");
    const bool firstGrey = first != nullptr && first->valueType == TypeGrayscale;
    const bool secondGrey = second != nullptr && second->valueType == TypeGrayscale;
    // One byte per output channel, in the order red, green, blue, alpha. Selectors below 4 pick
    // from input1, those from 4 up from input2.
    for (const char* name : {"channelred", "channelgreen", "channelblue", "channelalpha"}) {
        int32_t selector = resolution().parameterValue<ValueInstance::Int>(node, name);
        // A grey input has a single channel, so selectors into it collapse to its first: with a
        // grey input2, 6 becomes 4. An unconnected input does not count as grey, and its selectors
        // are kept.
        if (selector < 4 && firstGrey)
            selector = 0;
        else if (selector > 4 && secondGrey)
            selector = 4;
        fw.writeUInt8(static_cast<uint8_t>(selector));
    }
    writeInputNodeIndex(node, "input1", fw);
    writeInputNodeIndex(node, "input2", fw);
}

void AssemblyBackEnd::writeFxMaps(CompNodeStruct& node, RecordAreas& areas)
{
    constexpr int kFlags = SkipDefault | PlainValue | KeepDynamic;
    AsmStream& fw = areas.filterWords.stream();
    AsmStream& pa = areas.parameters.stream();
    // Set whether or not a program asks for random numbers, so the record carries the seed field
    // in either case.
    node.flags |= CompNodeStruct::kFlagUsesRandom;
    std::vector<uint32_t> patterns;
    std::vector<uint32_t> patternTypes;
    indexedInputs(node, "inputpattern", false, patterns, patternTypes);

    const bool background = writeInputNodeIndex(node, "background", pa);
    uint32_t word = background ? 3u : static_cast<uint32_t>(writeColorValue(node, kFlags, "background", pa));
    word |= static_cast<uint32_t>(writeParameter<ValueInstance::Float>(node, node, kFlags, "hurst", pa)) << 2;
    word |= static_cast<uint32_t>(writeParameter<ValueInstance::Float>(node, node, kFlags, "opacitymult", pa)) << 4;
    word |= static_cast<uint32_t>(writeParameter<ValueInstance::Float4>(node, node, kFlags, "renderroi", pa)) << 6;
    word |= static_cast<uint32_t>(writeParameter<ValueInstance::Float4>(node, node, kFlags, "tilingroi", pa)) << 8;
    // The count fills bits 10 to 25, right below the culling bit; a larger one would change that
    // bit, hence the cap at 65535.
    word |= static_cast<uint32_t>(std::min<size_t>(patterns.size(), 65535)) << 10;
    if (resolution().parameterValue<ValueInstance::Bool>(node, "culling") != 0) {
        word |= 1u << 26;
        m_handle.assemblyFlags |= 4u;
    }
    fw.writeUInt32(word);
    std::optional<uint32_t> root;
    if (!node.fxMap.empty() && node.fxMap.front()->root != nullptr) {
        // Emptied before each tree, so that entries left from another node's tree are not seen
        // while this one is written.
        m_writtenFxNodes.clear();
        root = writeFxMapNode(*node.fxMap.front()->root, patternTypes, node, &node, false);
    }
    // A node without a tree writes 0 in place of the reference, which keeps the field there and
    // the pattern indices behind it.
    if (root)
        fw.writeReference(*root);
    else
        fw.writeUInt32(0);
    for (uint32_t index : patterns)
        fw.writeUInt32(index);
}

void AssemblyBackEnd::writeCurve(CompNodeStruct& node, NodeRecordFormat& format, RecordAreas& areas)
{
    AsmStream& fw = areas.filterWords.stream();
    writeInputNodeIndex(node, "input1", fw);
    const bool repeat = resolution().parameterValue<ValueInstance::Bool>(node, "addressingrepeat") != 0;
    if (repeat) {
        format.headerWord |= 1u << 24;
        m_handle.assemblyFlags |= 4u;
    }
    const CurveStruct* curve = node.curve.get();
    // Grey output has a single curve; otherwise all channels are written, also those without keys.
    const size_t curves = node.valueType == TypeGrayscale ? 1 : CurveStruct::ChannelCount;
    AsmStreamBlock& block = buffer().openStreamBlock();
    uint32_t total = 0;
    for (size_t c = 0; c < curves; ++c) {
        // An empty list to refer to when the node has no curve data: each curve then writes a
        // count of 0. It is static, so binding the reference copies nothing.
        static const std::vector<CurveKey> none;
        const std::vector<CurveKey>& keys = curve != nullptr ? curve->curves[c] : none;
        // Each curve starts with its own key count, which is needed to find the start of the next
        // one. The record itself only has the sum: curves of 2 and 3 keys give a total of 5.
        block.stream().writeUInt32(static_cast<uint32_t>(keys.size()));
        total += static_cast<uint32_t>(keys.size());
        for (const CurveKey& key : keys)
            block.stream().writeFloat2(key.position).writeFloat2(key.left).writeFloat2(key.right);
    }
    fw.writeUInt32(total);
    fw.writeReference(block.id());
}

void AssemblyBackEnd::writeProcessor(CompNodeStruct& node, RecordAreas& areas, bool valueProcessor)
{
    AsmStream& fw = areas.filterWords.stream();
    AsmStream& pa = areas.parameters.stream();
    node.flags |= CompNodeStruct::kFlagUsesRandom;
    std::vector<uint32_t> inputs;
    std::vector<uint32_t> types;
    // The empty prefix accepts connections of any name, and only image inputs are listed. The
    // number behind the colon is the position in the list.
    indexedInputs(node, "", true, inputs, types);
    uint32_t components = 0;
    if (valueProcessor) {
        // Without PlainValue a constant result is also written as a program. A negative valueSlot
        // means the node has no slot to store to, so no store is asked for.
        const int flags = node.valueSlot >= 0 ? KeepDynamic | StoreToSlot : KeepDynamic;
        switch (node.valueType) {
        case TypeBoolean: writeParameter<ValueInstance::Bool>(node, node, flags, "function", pa); break;
        case TypeInteger1: writeParameter<ValueInstance::Int>(node, node, flags, "function", pa); break;
        case TypeInteger2: writeParameter<ValueInstance::Int2>(node, node, flags, "function", pa); break;
        case TypeInteger3: writeParameter<ValueInstance::Int3>(node, node, flags, "function", pa); break;
        case TypeInteger4: writeParameter<ValueInstance::Int4>(node, node, flags, "function", pa); break;
        case TypeFloat2: writeParameter<ValueInstance::Float2>(node, node, flags, "function", pa); break;
        case TypeFloat3: writeParameter<ValueInstance::Float3>(node, node, flags, "function", pa); break;
        case TypeFloat4: writeParameter<ValueInstance::Float4>(node, node, flags, "function", pa); break;
        default: writeParameter<ValueInstance::Float>(node, node, flags, "function", pa); break;
        }
        // At least 1, so that the word below differs from that of a pixel processor, which leaves
        // the count at 0.
        components = std::max<uint32_t>(componentCount(node.valueType), 1);
    } else {
        writeColorValue(node, KeepDynamic, "perpixel", pa);
    }
    // The input count takes the low 16 bits and the components start at bit 16: two inputs and
    // three components give 0x30002. The indices follow in slot order.
    fw.writeUInt32(static_cast<uint32_t>(std::min<size_t>(inputs.size(), 0xFFFF)) | std::min(components, 4u) << 16);
    for (uint32_t index : inputs)
        fw.writeUInt32(index);
}

} // namespace Tev::Cooker::Detail
