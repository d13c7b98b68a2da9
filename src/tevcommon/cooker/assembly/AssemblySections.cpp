#include "cooker/assembly/AssemblySections.h"

#include "cooker/HandleImpl.h"
#include "qmx/cooker/errors.h"

#include <QCoreApplication>

#include <algorithm>

namespace Tev::Cooker::Detail {

namespace {

// The zero word that opens the data area.
constexpr uint32_t kZeroWordBlock = 1;

QString tooMany(const char* text, size_t count)
{
    return QCoreApplication::translate("QObject", text).arg(count).arg(kMaxListCount);
}

uint32_t componentsOf(uint32_t valueType)
{
    switch (valueType) {
    case TypeBoolean: case TypeInteger1: case TypeFloat1: return 1;
    case TypeInteger2: case TypeFloat2: return 2;
    case TypeInteger3: case TypeFloat3: return 3;
    case TypeInteger4: case TypeFloat4: return 4;
    default: return 0;
    }
}

bool isImageInput(const ParamInputStruct& input)
{
    return input.ioType == 5 || input.ioType == 255;
}

void writeDefaultValue(AsmStream& stream, const ParamStruct& value)
{
    switch (value.kind) {
    case TypeBoolean: stream.writeUInt32(std::get<int32_t>(value.value) != 0 ? 1 : 0); break;
    case TypeInteger1: stream.writeUInt32(static_cast<uint32_t>(std::get<int32_t>(value.value))); break;
    case TypeInteger2: stream.writeInt2(std::get<std::array<int32_t, 2>>(value.value)); break;
    case TypeInteger3: stream.writeInt3(std::get<std::array<int32_t, 3>>(value.value)); break;
    case TypeInteger4: stream.writeInt4(std::get<std::array<int32_t, 4>>(value.value)); break;
    case TypeFloat1: stream.writeFloat(std::get<float>(value.value)); break;
    case TypeFloat2: stream.writeFloat2(std::get<std::array<float, 2>>(value.value)); break;
    case TypeFloat3: stream.writeFloat3(std::get<std::array<float, 3>>(value.value)); break;
    case TypeFloat4: stream.writeFloat4(std::get<std::array<float, 4>>(value.value)); break;
    default: break;
    }
}

} // namespace

uint32_t assemblyVersion(uint32_t features)
{
    if (features & 8u)
        return 0x00060000;
    if (features & 4u)
        return 0x00050000;
    if (features & 2u)
        return 0x00040000;
    return (features & 1u) ? 0x00030000 : 0x00020000;
}

uint32_t outputKindCode(uint32_t valueType)
{
    switch (valueType) {
    case TypeBoolean: case TypeInteger1: return 4;
    case TypeInteger2: return 8;
    case TypeInteger3: return 9;
    case TypeInteger4: return 10;
    case TypeFloat2: return 1;
    case TypeFloat3: return 2;
    case TypeFloat4: return 3;
    default: return 0;
    }
}

uint32_t inputKindCode(uint32_t ioType)
{
    return ioType == 255 ? 5 : ioType;
}

uint32_t outputPixelFormat(int32_t inheritedFormat, bool colour)
{
    switch (inheritedFormat) {
    case 0: return colour ? 1 : 2;
    case 1: return colour ? 3 : 4;
    case 2: return colour ? 16 : 14;
    case 3: return colour ? 17 : 15;
    default: return 0;
    }
}

uint32_t enginePixelFormat(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case 2: return 12;
    case 3: return 16;
    case 4: return 28;
    case 5: return 1;
    case 6: return 5;
    case 7: return 9;
    case 8: return 13;
    case 9: return 17;
    case 11: return 25;
    case 12: return 21;
    case 14: return 92;
    case 15: return 76;
    case 16: return 80;
    case 17: return 64;
    default: return 0;
    }
}

void AssemblySections::pruneInputs(GraphStruct& graph, std::vector<uint32_t>& usedUids)
{
    std::sort(usedUids.begin(), usedUids.end());
    std::vector<std::pair<uint32_t, ParamInputPtr>> kept;
    auto used = usedUids.begin();
    for (const auto& entry : graph.inputs) {
        used = std::lower_bound(used, usedUids.end(), entry.first);
        if (used == usedUids.end())
            break;
        if (*used == entry.first)
            kept.push_back(entry);
    }
    if (kept.size() > kMaxListCount) {
        // The lowest uids go, so the default values written after this agree
        // with the list.
        m_errors.addError(Errors::Entry(Errors::Error, Errors::Resource,
                                        tooMany("Too many inputs in graph: %1. (The maximum is %2)", kept.size())));
        kept.erase(kept.begin(), kept.end() - kMaxListCount);
    }
    if (kept.size() == graph.inputs.size())
        return;
    decltype(graph.inputs) inputs;
    for (auto& entry : kept)
        inputs.insert(entry.first, std::move(entry.second));
    graph.inputs = std::move(inputs);
}

uint32_t AssemblySections::nodeIndex(const GraphStruct& graph, const CompNodeStruct* node) const
{
    for (size_t i = 0; i < graph.nodes.size(); ++i) {
        if (graph.nodes[i].get() == node)
            return static_cast<uint32_t>(i);
    }
    return 0xFFFFFFFFu;
}

uint32_t AssemblySections::writeNodeTable(AsmBuffer& buffer, const GraphStruct& graph)
{
    const AsmBlock block = buffer.reserveBlock(static_cast<uint32_t>(4 * graph.nodes.size()));
    AsmStream stream(buffer, block);
    for (const CompNodePtr& node : graph.nodes) {
        auto found = m_recordBlocks.find(node.get());
        stream.writeReference(found != m_recordBlocks.end() ? found->second : kZeroWordBlock);
    }
    return block.id;
}

uint32_t AssemblySections::writeOutputDescriptors(AsmBuffer& buffer, GraphStruct& graph)
{
    const AsmBlock block = buffer.reserveBlock(static_cast<uint32_t>(8 * graph.outputs.size()));
    AsmStream stream(buffer, block);
    for (const GraphOutputPtr& output : graph.outputs) {
        CompNodeStruct* node = nullptr;
        for (const GraphOutputEntry& entry : graph.outputNodes) {
            if (entry.output == output) {
                node = entry.node.get();
                break;
            }
        }
        uint32_t index = node != nullptr ? nodeIndex(graph, node) : 0xFFFFFFFFu;
        // An output bridge that stayed in front of its source stands for it.
        if (node != nullptr && index == 0xFFFFFFFFu && !node->inputs.empty() && node->inputs.front().source) {
            node = node->inputs.front().source;
            index = nodeIndex(graph, node);
        }
        const uint32_t mask = node != nullptr ? node->valueType : 0;
        uint32_t word = 0;
        if (mask & (TypeColor | TypeGrayscale)) {
            uint32_t pixelFormat = output->requestedFormat;
            if (pixelFormat == 0)
                pixelFormat = outputPixelFormat(m_formats.inheritedFormat(*node), (mask & TypeColor) != 0);
            const uint32_t code = enginePixelFormat(pixelFormat);
            if (code & 0x40u)
                m_features |= 4u;
            const uint32_t mipmaps = std::min<uint32_t>(output->mipmaps, 15);
            word = (m_formats.outputSizeIsDynamic(*node) ? 0x10000u : 0u) | code << 4 | mipmaps;
            output->format = code;
            output->ioType = 5;
            output->valueType = mask;
            output->mipmaps = mipmaps;
        } else {
            const uint32_t kind = outputKindCode(mask);
            word = 0x20000u + kind;
            output->valueType = mask;
            output->ioType = kind;
            output->format = 0;
            output->mipmaps = 0;
        }
        stream.writeUInt32(word).writeUInt32(index);
    }
    return block.id;
}

uint32_t AssemblySections::writeInputDefaults(AsmBuffer& buffer, const GraphStruct& graph)
{
    AsmStreamBlock& block = buffer.openStreamBlock();
    AsmStream& stream = block.stream();
    for (const auto& entry : graph.inputs) {
        const ParamInputStruct& input = *entry.second;
        if (isImageInput(input))
            continue;
        if (input.defaultValue) {
            writeDefaultValue(stream, *input.defaultValue);
            continue;
        }
        for (uint32_t i = componentsOf(input.valueType); i > 0; --i)
            stream.writeUInt32(0);
    }
    return block.id();
}

void AssemblySections::writeOutputList(AsmStream& stream, GraphStruct& graph)
{
    if (graph.outputs.size() > kMaxListCount) {
        m_errors.addError(Errors::Entry(Errors::Error, Errors::Resource,
                                        tooMany("Too many outputs in graph: %1. (The maximum is %2)",
                                                graph.outputs.size())));
        graph.outputs.resize(kMaxListCount);
    }
    for (const GraphOutputPtr& output : graph.outputs)
        stream.writeUInt32(output->uid);
}

void AssemblySections::writeInputList(AsmStream& stream, const GraphStruct& graph)
{
    for (const auto& entry : graph.inputs)
        stream.writeUInt32(inputKindCode(entry.second->ioType)).writeUInt32(entry.first);
}

uint32_t AssemblySections::writeHeader(AsmStream& header, uint32_t totalSize) const
{
    for (char letter : {'V', 'G', 'A', 'M'})
        header.writeUInt8(static_cast<uint8_t>(letter));
    const uint32_t uid = nextAssemblyUid();
    header.writeUInt32(assemblyVersion(m_features));
    header.writeUInt32(kAssemblyTag);
    header.writeUInt32(uid);
    header.writeUInt32(totalSize);
    header.writeUInt32(28);
    header.writeUInt32(0);
    return uid;
}

} // namespace Tev::Cooker::Detail
