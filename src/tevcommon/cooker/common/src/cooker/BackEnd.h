// What the handle implementation asks of the back end: the resolution passes
// that build and check the merged root graph, and the sections, tables and
// header bytes of the assembly, written through the handle's block buffer.
#pragma once

#include "cooker/blocks/AsmBuffer.h"
#include "cooker/describe/ExternalFile.h"

#include <cstdint>
#include <memory>

namespace Tev::Cooker::Detail {

class GraphStruct;
class HandleImpl;

class BackEnd {
public:
    virtual ~BackEnd() = default;

    // The merged graph of every loaded graph that exports its outputs, its
    // url "static", with the inputs of the exposed parameter names.
    virtual std::unique_ptr<GraphStruct> buildRootGraph(HandleImpl& handle) = 0;
    // The passes that follow the root graph builder, in their order.
    virtual void runResolutionPasses(HandleImpl& handle) = 0;

    // The stream blocks of the graph's nodes.
    virtual void writeNodeBlocks(AsmBuffer& buffer, GraphStruct& graph) = 0;
    virtual void dropUnusedInputs(GraphStruct& graph) = 0;
    // Each returns the id of the block it opened.
    virtual uint32_t writeNodeSection(AsmBuffer& buffer, GraphStruct& graph) = 0;
    virtual uint32_t writeOutputSection(AsmBuffer& buffer, GraphStruct& graph) = 0;
    virtual uint32_t writeInputSection(AsmBuffer& buffer, GraphStruct& graph) = 0;
    virtual void writeOutputTable(AsmStream& descriptor, GraphStruct& graph) = 0;
    virtual void writeInputTable(AsmStream& descriptor, GraphStruct& graph) = 0;
    // Fills bytes 0 to 27 of the header; returns the assembly uid.
    virtual uint32_t writeHeader(AsmStream& header, uint32_t totalSize) = 0;

    // Files of the handle's current package that travel beside the assembly
    // (its metadata and the files the metadata names). A back end that keeps
    // no package metadata adds none.
    virtual void addMetadataFiles(HandleImpl& handle, ExternalFiles& files);
};

} // namespace Tev::Cooker::Detail
