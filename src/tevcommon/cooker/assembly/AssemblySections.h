// The parts of a binary assembly around the node records: the header words,
// the node offset table, the output descriptors, the input default values,
// the output and input lists of the graph block, and which graph inputs stay.
#pragma once

#include "cooker/blocks/AsmBuffer.h"
#include "cooker/IntermStructs.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Tev::Cooker {
class Errors;
}

namespace Tev::Cooker::Detail {

// The inherited values of a node that its output descriptor depends on.
class NodeFormatSource {
public:
    virtual ~NodeFormatSource() = default;
    // 0 8 bits, 1 16 bits, 2 half float, 3 float.
    virtual int32_t inheritedFormat(CompNodeStruct& node) = 0;
    // The node's "outputsize" is computed by a program.
    virtual bool outputSizeIsDynamic(CompNodeStruct& node) = 0;
};

constexpr uint32_t kAssemblyTag = 0x1EE36727;
constexpr uint32_t kMaxListCount = 65535;

// Feature word bits of the assembly -> format version word.
uint32_t assemblyVersion(uint32_t features);
// Value kind code of a value type (outputs) and of an engine input type.
uint32_t outputKindCode(uint32_t valueType);
uint32_t inputKindCode(uint32_t ioType);
// Pixel format code of an image output from its node's inherited format.
uint32_t outputPixelFormat(int32_t inheritedFormat, bool colour);
// Engine pixel-format code of a pixel format code.
uint32_t enginePixelFormat(uint32_t pixelFormat);

class AssemblySections {
public:
    AssemblySections(Errors& errors, NodeFormatSource& formats, uint32_t& features)
        : m_errors(errors), m_formats(formats), m_features(features)
    {
    }

    // The record block of each node, by node; nodes without one refer to the
    // zero word.
    void setRecordBlock(const CompNodeStruct* node, uint32_t blockId) { m_recordBlocks[node] = blockId; }

    // Keeps the inputs whose uid `usedUids` holds (sorted here), then at most
    // 65535 of them, those of the highest uids, with a message when more were
    // left.
    void pruneInputs(GraphStruct& graph, std::vector<uint32_t>& usedUids);
    uint32_t writeNodeTable(AsmBuffer& buffer, const GraphStruct& graph);
    // Also stores type, format and mipmaps into the graph's output records.
    uint32_t writeOutputDescriptors(AsmBuffer& buffer, GraphStruct& graph);
    uint32_t writeInputDefaults(AsmBuffer& buffer, const GraphStruct& graph);
    // Shortens the output list to 65535 entries, with a message, and writes it.
    void writeOutputList(AsmStream& stream, GraphStruct& graph);
    void writeInputList(AsmStream& stream, const GraphStruct& graph);
    // Bytes 0 to 27 of the header; returns the assembly's uid.
    uint32_t writeHeader(AsmStream& header, uint32_t totalSize) const;

private:
    uint32_t nodeIndex(const GraphStruct& graph, const CompNodeStruct* node) const;

    Errors& m_errors;
    NodeFormatSource& m_formats;
    uint32_t& m_features;
    std::unordered_map<const CompNodeStruct*, uint32_t> m_recordBlocks;
};

} // namespace Tev::Cooker::Detail
